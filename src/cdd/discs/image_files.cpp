// Opening an image's files safely and finding the ones its sheet names.
#include "cdd/discs/image_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Words the refusal in ImageFile::Open, which calls it once a mode has failed S_ISREG. stat
// follows symbolic links, so a link is described by its target.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// False for any failed stat, such as a dangling link or a folder that may not be searched, not
// just for a name that is absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Tests the pattern of lead and continuation bytes, not the code points they spell. Plain ASCII
// and empty text pass; a lone Latin-1 0xE9 before an ASCII letter fails, which sends the text to
// conversion.
bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t more = 0;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0)
                more = 1;
            else if ((c & 0xF0) == 0xE0)
                more = 2;
            else if ((c & 0xF8) == 0xF0)
                more = 3;
            else
                return false;
        }
        // The sequence must fit in what is left: a lead byte 0xC3 as the last byte leaves 1, needs
        // 1 more, and fails. This also keeps s[i + k] below within the string.
        if (s.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// Three bytes at most, so cp must stay below 0x10000, as Latin1ToUtf8's values do. 0x20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Folder and last component of a path, '/' separated.
std::pair<std::string, std::string> Split(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    // "/x.bin" gives "/" and "x.bin"; a path ending in a slash gives an empty last part, which
    // callers must expect.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The entry of `folder` whose name equals `leaf` but for ASCII case; empty if none.
std::string FindIgnoringCase(const std::string& folder, const std::string& leaf) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return {};
    while (dirent* e = ::readdir(dir.get())) {
        if (::strcasecmp(e->d_name, leaf.c_str()) == 0) return folder + "/" + e->d_name;
    }
    return {};
}

}  // namespace

// Takes over fd, which the destructor closes.
ImageFile::ImageFile(std::string path, int fd, std::uint64_t size)
    : path_(std::move(path)), fd_(fd), size_(size) {}

ImageFile::~ImageFile() {
    ::close(fd_);
}

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string* error) {
    struct stat st {};
    // Asked before opening, because merely opening a device can act on it.
    if (::stat(path.c_str(), &st) != 0) {
        *error =
            errno == ENOENT ? "missing" : std::string("cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = std::string("not a regular file (") + KindOf(st.st_mode) + ")";
        return nullptr;
    }
    // Non-blocking, and checked again once open: it may have been swapped for a FIFO meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // Refills st from the descriptor, so the size kept below is that of the file actually opened,
    // whatever the path names by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = "not a regular file";
        return nullptr;
    }
    return std::unique_ptr<ImageFile>(new ImageFile(path, fd, std::uint64_t(st.st_size)));
}

// All n bytes or false; on failure part of `out` may already be written. pread leaves the
// descriptor's position alone, so reads do not depend on each other's order.
bool ImageFile::ReadAt(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    while (n > 0) {
        ssize_t got = ::pread(fd_, out, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        // 0 is the end of the file: a range running past it fails instead of coming back short.
        if (got <= 0) return false;
        out += got;
        n -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

// Looks at the path again, not at the open descriptor, which would stay readable after the file
// was deleted.
bool ImageFile::Present() const {
    return IsRegular(path_);
}

bool ReadSheet(const std::string& path, std::string* text, std::string* error) {
    auto file = ImageFile::Open(path, error);
    if (!file) return false;
    // Checked before the text is allocated, so a huge file named as a sheet costs no memory.
    if (file->Size() > MAX_SHEET_BYTES) {
        *error = "too large for a cue sheet or table of contents (over 1 MiB)";
        return false;
    }
    text->assign(std::size_t(file->Size()), '\0');
    if (!file->ReadAt(0, text->size(), reinterpret_cast<std::uint8_t*>(text->data()))) {
        *error = "cannot be read";
        return false;
    }
    return true;
}

std::string Latin1ToUtf8(const std::string& text) {
    if (IsUtf8(text)) return text;
    // Windows-1252's characters at 0x80..0x9F; 0 where it has none (kept as Latin-1 controls).
    static const std::uint16_t k1252[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // 0x92 maps to 0x2019 and is written as E2 80 99; 0x81 has no entry and stays 0x81,
        // written as C2 81.
        const std::uint32_t mapped = c >= 0x80 && c < 0xA0 && k1252[c - 0x80] ? k1252[c - 0x80] : c;
        AppendUtf8(out, mapped);
    }
    return out;
}

std::string ResolveImageFile(const std::string& sheet, const std::string& named, bool onlyFile,
                             std::string* error) {
    std::string name = named;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    // "C:/Music/x.wav" from a Windows rip: only its last part can be beside the sheet.
    if (name.size() > 2 && name[1] == ':' && name[2] == '/') name = Split(name).second;
    const std::string sheetFolder = Split(sheet).first;
    // As written, as Latin-1, and, for a path from another machine, its last part beside the
    // sheet.
    std::string candidates[4] = {name, Latin1ToUtf8(name), Split(name).second,
                                 Latin1ToUtf8(Split(name).second)};
    // Relative names hang off the sheet's folder, not the working directory: for "/m/a.cue",
    // "D\X.BIN" is tried as "/m/D/X.BIN", then "/m/X.BIN".
    for (auto& c : candidates) {
        if (!c.empty() && c[0] != '/') c = sheetFolder + "/" + c;
    }
    if (!name.empty()) {
        for (const auto& c : candidates) {
            // A name that is there but is no regular file is refused, not looked past.
            if (Exists(c)) return c;
        }
        // Runs after every exact spelling has failed, so an exact match of a later candidate beats
        // a case variant of an earlier one. Case is ignored in the last part alone; the folder
        // must match as written.
        for (const auto& c : candidates) {
            auto [folder, leaf] = Split(c);
            // readdir lists "." and ".." too, so without this such a name would resolve to a
            // folder.
            if (leaf.empty() || leaf == "." || leaf == "..") continue;
            std::string found = FindIgnoringCase(folder, leaf);
            if (!found.empty()) return found;
        }
    }
    if (onlyFile) {
        auto dot = sheet.rfind('.');
        auto slash = sheet.rfind('/');
        // A dot before the last slash belongs to a folder: "/m/a.b/disc" keeps its whole name,
        // while "/m/disc.cue" becomes "/m/disc" and leads to "/m/disc.bin".
        std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? sheet
                               : sheet.substr(0, dot);
        for (const char* ext : {".bin", ".BIN"}) {
            if (IsRegular(stem + ext)) return stem + ext;
        }
    }
    *error = "file \"" + named + "\" is missing";
    return {};
}
