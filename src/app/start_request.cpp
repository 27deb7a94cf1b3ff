/*
 * Sorts a command line into command text and an image, and checks that an image can be opened.
 * ParseStartRequest goes by the name's ending alone and does not look at the image file.
 * ReadableImagePath is the step that touches the disk, turning the name into an absolute path or a
 * reason for failure.
 */
#include "app/start_request.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/panel_app.h"

namespace {

constexpr const char* IMAGE_EXTENSIONS[] = {".cue", ".toc", ".nrg"};

}  // namespace

bool IsImageName(const std::string& path) {
    for (const char* extension : IMAGE_EXTENSIONS) {
        const std::size_t n = std::strlen(extension);
        // "disc.CUE" passes; ".cue" is too short and "/music/.cue" has a slash before the ending,
        // so a bare extension is no image.
        if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0 &&
            path[path.size() - n - 1] != '/') {
            return true;
        }
    }
    return false;
}

StartRequest ParseStartRequest(int argc, char** argv,
                               const std::function<bool(const std::string&)>& isFolder) {
    if (argc == 2 && IsImageName(argv[1])) return {"", argv[1]};
    if (argc == 3 && IsCommandWord(argv[1], "PLAY")) {
        if (IsImageName(argv[2])) return {argv[1], argv[2]};
        // The folder's name is dropped and the word alone goes on.
        if (isFolder && isFolder(argv[2])) return {argv[1], ""};
    }
    return {CommandTextFromArgs(argc, argv), ""};
}

std::string ReadableImagePath(const std::string& path, std::string* error) {
    // Opened as the service will open it: a name that leads nowhere readable fails here, in the
    // words of the system, rather than as a disc that is not there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = std::strerror(errno);
        return {};
    }
    struct stat info {};
    // Asks the open descriptor, so the kind tested is that of the file just opened. If fstat
    // fails, the zeroed info gives the "not a regular file" answer.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        *error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return {};
    }
    char absolute[PATH_MAX];
    if (!::realpath(path.c_str(), absolute)) {
        *error = std::strerror(errno);
        return {};
    }
    return absolute;
}
