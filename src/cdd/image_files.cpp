// Looking up an image's files beside its sheet.
#include "cdd/image_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a folder does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ResolveImageFile(const std::string& sheet, const std::string& named, bool onlyFile) {
    std::string leaf = named;
    // Either separator cuts: C:\rips\a.bin gives a.bin, and a name ending in one leaves nothing to
    // look up.
    auto cut = leaf.find_last_of("/\\");
    if (cut != std::string::npos) leaf = leaf.substr(cut + 1);
    auto slash = sheet.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : sheet.substr(0, slash);
    if (!leaf.empty() && leaf != "." && leaf != "..") {
        // The exact spelling goes first, so a file differing only in case cannot win by directory
        // order.
        if (IsFile(folder + "/" + leaf)) return folder + "/" + leaf;
        if (DIR* dir = ::opendir(folder.c_str())) {
            std::string found;
            while (dirent* e = ::readdir(dir)) {
                if (::strcasecmp(e->d_name, leaf.c_str()) == 0) {
                    found = folder + "/" + e->d_name;
                    break;
                }
            }
            ::closedir(dir);
            if (!found.empty() && IsFile(found)) return found;
        }
    }
    if (onlyFile) {
        auto dot = sheet.rfind('.');
        // Without a slash, npos + 1 wraps to 0 and any dot counts. In /a.b/disc the dot at 2 is
        // below 5, so the whole path is the stem.
        std::string stem =
            dot == std::string::npos || dot < slash + 1 ? sheet : sheet.substr(0, dot);
        for (const char* ext : {".bin", ".BIN"}) {
            if (IsFile(stem + ext)) return stem + ext;
        }
    }
    return {};
}
