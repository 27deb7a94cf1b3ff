// Choosing the per-user runtime folder and opening lock files in it.
#include "framework/registry/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int ALTERNATIVE_FOLDERS = 8;

enum class Claim { Ours, Taken, Failed };

// Creates the folder when missing; accepts it only when nobody else could have planted it or
// can look into it.
Claim ClaimPrivateFolder(const std::string& path, uid_t uid) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Claim::Failed;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return Claim::Failed;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return Claim::Taken;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return Claim::Failed;
    return Claim::Ours;
}

}  // namespace

std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& tmpRoot, uid_t uid,
                                 std::string* note) {
    if (note) note->clear();
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        struct stat st {};
        const std::string base = xdgRuntimeDir;
        if (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
            const std::string folder = base + (base.back() == '/' ? "" : "/") + "spindle";
            if (ClaimPrivateFolder(folder, uid) == Claim::Ours) return folder;
        }
    }
    // A shared folder: anyone may have made the expected name first. The alternatives come in
    // a fixed order, so that all of this user's processes still settle on the same one.
    const std::string expected = tmpRoot + "/spindle-" + std::to_string(uid);
    for (int i = 0; i <= ALTERNATIVE_FOLDERS; ++i) {
        const std::string folder = i == 0 ? expected : expected + "-" + std::to_string(i);
        const Claim claim = ClaimPrivateFolder(folder, uid);
        if (claim == Claim::Ours) {
            if (i > 0 && note) {
                *note = expected + " is not a private folder of this user; using " + folder;
            }
            return folder;
        }
        if (claim == Claim::Failed) break;
    }
    if (note) *note = expected + " and its alternatives are taken; no runtime folder";
    return {};
}

std::string SpindleRuntimeFolder() {
    std::string note;
    std::string folder =
        ResolveRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid(), &note);
    static std::once_flag told;
    if (!note.empty()) {
        std::call_once(told, [&note] { std::fprintf(stderr, "spindle: %s\n", note.c_str()); });
    }
    return folder;
}

int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) return fd;
            close(fd);
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES) {
            // Anything else is no reason to take away a lock someone may hold.
            return -1;
        }
        // Not a lock file of ours: a link, a folder, a device or another user's file.
        if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0) return -1;
    }
    return -1;
}
