#include "framework/registry/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the folder when missing; accepts it only when nobody else could have planted it or
// can look into it.
bool MakePrivateFolder(const std::string& path, uid_t uid) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& tmpRoot, uid_t uid) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        struct stat st {};
        const std::string base = xdgRuntimeDir;
        if (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
            const std::string folder = base + (base.back() == '/' ? "" : "/") + "spindle";
            if (MakePrivateFolder(folder, uid)) return folder;
        }
    }
    const std::string folder = tmpRoot + "/spindle-" + std::to_string(uid);
    return MakePrivateFolder(folder, uid) ? folder : std::string();
}

std::string SpindleRuntimeFolder() {
    return ResolveRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid());
}
