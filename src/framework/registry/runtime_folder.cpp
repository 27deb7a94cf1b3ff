// Choosing the per-user runtime folder and opening lock files in it.
#include "framework/registry/runtime_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int ALTERNATIVE_FOLDERS = 8;
// The longest name a process puts in the folder for a local socket: "/.win-<pid>.tmp" with a
// pid of up to 7 digits (the kernel's largest). The whole path has to fit a socket address.
constexpr std::size_t LONGEST_ENTRY = 17;

bool FitsSocketAddress(const std::string& folder) {
    return folder.size() + LONGEST_ENTRY < sizeof(sockaddr_un{}.sun_path);
}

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

// <stateRoot>/spindle/run, made as needed. Only the user can create folders in their own state
// folder, so nobody else can take the name first; each part made here is still checked to be
// a folder of the user's, not a link.
std::string ClaimStateFolder(const std::string& stateRoot, uid_t uid) {
    if (stateRoot.empty() || stateRoot[0] != '/') return {};
    std::vector<std::string> missing;
    for (std::string part = stateRoot; !part.empty(); part = part.substr(0, part.rfind('/'))) {
        struct stat st {};
        if (lstat(part.c_str(), &st) == 0) break;
        if (errno != ENOENT) return {};
        missing.push_back(part);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    const std::string base = stateRoot + (stateRoot.back() == '/' ? "" : "/") + "spindle";
    const std::string folder = base + "/run";
    if (ClaimPrivateFolder(base, uid) != Claim::Ours) return {};
    if (ClaimPrivateFolder(folder, uid) != Claim::Ours) return {};
    return folder;
}

}  // namespace

std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& stateRoot,
                                 const std::string& tmpRoot, uid_t uid, std::string* note) {
    if (note) note->clear();
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        struct stat st {};
        const std::string base = xdgRuntimeDir;
        const std::string folder = base + (base.back() == '/' ? "" : "/") + "spindle";
        if (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
            if (ClaimPrivateFolder(folder, uid) == Claim::Ours) return folder;
        }
    }
    std::string why = "no usable XDG_RUNTIME_DIR";
    if (!stateRoot.empty()) {
        const std::string planned = stateRoot + "/spindle/run";
        if (!FitsSocketAddress(planned)) {
            why = planned + " is too long a path for local sockets";
        } else {
            const std::string folder = ClaimStateFolder(stateRoot, uid);
            if (!folder.empty()) return folder;
            why = planned + " is not a private folder of this user";
        }
    }
    // The last resort, a shared folder: anyone may have made the expected name first. The
    // alternatives come in a fixed order, so that all of this user's processes still settle on
    // the same one.
    const std::string expected = tmpRoot + "/spindle-" + std::to_string(uid);
    for (int i = 0; i <= ALTERNATIVE_FOLDERS; ++i) {
        const std::string folder = i == 0 ? expected : expected + "-" + std::to_string(i);
        const Claim claim = ClaimPrivateFolder(folder, uid);
        if (claim == Claim::Ours) {
            if (note) {
                *note = why + "; using " + folder + ", which other users can block";
                if (i > 0) *note += " (" + expected + " is not a private folder of this user)";
            }
            return folder;
        }
        if (claim == Claim::Failed) break;
    }
    if (note)
        *note = why + ", and " + expected + " and its alternatives are taken; no runtime folder";
    return {};
}

std::string UserStateRoot() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        // No HOME in the environment: the password database still knows it.
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            h = found->pw_dir;
    }
    return h.empty() ? std::string() : h + (h.back() == '/' ? "" : "/") + ".local/state";
}

std::string SpindleRuntimeFolder() {
    std::string note;
    std::string folder = ResolveRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), UserStateRoot(),
                                              "/tmp", geteuid(), &note);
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
