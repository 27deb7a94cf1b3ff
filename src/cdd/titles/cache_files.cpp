// Files of the user's cache folder: made in one step, read only when they are what they claim.
#include "cdd/titles/cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Tries each prefix that ends at a slash or at the end: "/a/b" makes "/a", then "/a/b". EEXIST is
// also returned for a plain file, so the final stat decides; an empty path fails there.
bool EnsureFolder(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* bytes,
                     std::size_t prefix) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= limit;
    // One byte beyond the reported size exposes a file that grew: at size and limit 256 it asks
    // for 257, and getting them all fails the last check.
    std::size_t want = ok ? std::size_t(st.st_size) + 1 : 0;
    if (prefix != 0 && want > prefix) want = prefix;
    bytes->assign(want, '\0');
    std::size_t done = 0;
    while (ok && done < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    bytes->resize(done);
    return ok && done <= limit;
}

bool WriteInOneStep(const std::string& folder, const std::string& name, std::string_view bytes) {
    if (!EnsureFolder(folder)) return false;
    // In the same folder, so the rename stays within one file system and replaces the name
    // atomically.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // Synced before the rename, so the name does not point at data still unwritten after a crash.
    // On failure the previous file stays.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
