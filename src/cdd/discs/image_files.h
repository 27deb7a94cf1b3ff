// Opening the files a CD image is made of: its sheet and the files the sheet names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Sheets and tables no real disc needs more of; anything larger is refused unread.
constexpr std::uint64_t MAX_SHEET_BYTES = 1u << 20;
constexpr std::size_t MAX_TRACKS = 99;

// A regular file open for reading. Devices, FIFOs and sockets (also behind a link) are refused
// before they are opened for reading, so that a sheet can never make the service block on them.
class ImageFile {
public:
    // nullptr with *error set to the reason ("missing", "not a regular file (a FIFO)", ...).
    static std::unique_ptr<ImageFile> Open(const std::string& path, std::string* error);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    const std::string& Path() const { return path_; }
    std::uint64_t Size() const { return size_; }
    // Exactly `n` bytes from `offset`; false on an error or a short file. Keeps no file
    // position, so any thread may read.
    bool ReadAt(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
    // Whether a regular file is still there under the path. Cheap; any thread.
    bool Present() const;

private:
    ImageFile(std::string path, int fd, std::uint64_t size);
    std::string path_;
    int fd_;
    std::uint64_t size_;
};

// The whole text of a sheet of at most MAX_SHEET_BYTES; false with *error set otherwise.
bool ReadSheet(const std::string& path, std::string* text, std::string* error);

// Where the file `named` by the sheet at `sheet` is: relative names are taken from the sheet's
// folder (subfolders and ".." included), absolute ones as they are; backslashes separate
// folders. Tried as written, then as Latin-1 turned into UTF-8 (a sheet written on Windows for
// files copied to Linux), then ignoring case within its folder. With `onlyFile`, a missing
// name falls back to <sheet name>.bin. Empty with *error set when nothing is found.
std::string ResolveImageFile(const std::string& sheet, const std::string& named, bool onlyFile,
                             std::string* error);

// Bytes that are not valid UTF-8 read as Windows-1252 (Latin-1 with its printable 0x80..0x9F);
// valid UTF-8 comes back unchanged.
std::string Latin1ToUtf8(const std::string& text);
