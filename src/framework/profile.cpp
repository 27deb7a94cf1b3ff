// Profile files: a line-level parser that remembers where each line lies in the file's bytes, so
// that a write changes only the line it concerns and copies every other byte unchanged.
#include "framework/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Every opening of a profile file for reading, for the tests of the cache below.
std::atomic<std::uint64_t> fileReads{0};

// Dropped from both ends of every line: control characters 9 to 13, the blank, the old DOS
// end-of-file mark, and NUL, which some writers leave after the last line.
bool IsLineSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a' || c == '\0';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsLineSpace(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsLineSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string_view StripQuotes(std::string_view s) {
    if (s.size() > 1 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

enum class LineKind { Blank, Header, Entry };

// Offsets are byte positions in the file's text.
struct Line {
    std::size_t start = 0;       // first byte of the line
    std::size_t trimmedEnd = 0;  // end of the line's text without trailing blanks
    std::size_t contentEnd = 0;  // first byte of the line break, or the end of the file
    std::size_t next = 0;        // first byte of the following line
    LineKind kind = LineKind::Blank;
    std::string_view name;       // section name (headers) or key name (entries), trimmed
    bool hasValue = false;       // entries: the line holds an "="
    std::size_t valueStart = 0;  // entries with a value: where the value's text begins
    std::string_view value;      // entries with a value: trimmed
};

class Profile {
public:
    explicit Profile(std::string text) : text_(std::move(text)) { Parse(); }
    Profile(const Profile&) = delete;  // the lines point into text_
    Profile& operator=(const Profile&) = delete;

    const std::string& Text() const { return text_; }

    // Lines before the first header belong to no section and are never found.
    std::size_t FindSection(std::string_view name) const {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].kind == LineKind::Header && SameName(lines_[i].name, name)) return i;
        }
        return npos;
    }

    // Index of the next header after the header at index header, or the line count.
    std::size_t SectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines_.size() && lines_[i].kind != LineKind::Header) ++i;
        return i;
    }

    std::size_t FindKey(std::size_t header, std::string_view key) const {
        for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
            if (lines_[i].kind == LineKind::Entry && SameName(lines_[i].name, key)) return i;
        }
        return npos;
    }

    const Line& At(std::size_t i) const { return lines_[i]; }

    // The file's text after the change WritePrivateProfileStringA asks for.
    std::string Edited(std::string_view section, const char* key, const char* text) const;

private:
    void Parse();
    void Classify(Line& line) const;

    std::string text_;
    std::vector<Line> lines_;
};

void Profile::Parse() {
    const std::size_t size = text_.size();
    std::size_t pos = 0;
    while (pos < size) {
        Line line;
        line.start = pos;
        std::size_t end = pos;
        while (end < size && text_[end] != '\r' && text_[end] != '\n') ++end;
        line.contentEnd = end;
        if (end < size)
            end += (text_[end] == '\r' && end + 1 < size && text_[end + 1] == '\n') ? 2 : 1;
        line.next = end;
        Classify(line);
        lines_.push_back(line);
        pos = end;
    }
}

void Profile::Classify(Line& line) const {
    const std::string_view all(text_);
    const std::string_view raw = all.substr(line.start, line.contentEnd - line.start);
    const std::string_view text = Trim(raw);
    const std::size_t textStart = line.start + static_cast<std::size_t>(text.data() - raw.data());
    line.trimmedEnd = textStart + text.size();
    if (text.empty()) return;

    const std::size_t close = text.rfind(']');
    if (text.front() == '[' && close != npos) {
        line.kind = LineKind::Header;
        line.name = Trim(text.substr(1, close - 1));
        return;
    }
    line.kind = LineKind::Entry;
    const std::size_t equals = text.find('=');
    if (equals == npos) {
        line.name = text;
        return;
    }
    line.name = TrimRight(text.substr(0, equals));
    line.hasValue = true;
    line.value = TrimLeft(text.substr(equals + 1));
    line.valueStart = line.trimmedEnd - line.value.size();
}

std::string Profile::Edited(std::string_view section, const char* key, const char* text) const {
    std::string out = text_;
    const std::size_t header = FindSection(section);

    if (key == nullptr) {  // delete the section: its header and every line up to the next one
        if (header == npos) return out;
        const std::size_t end = SectionEnd(header);
        const std::size_t to = end < lines_.size() ? lines_[end].start : text_.size();
        out.erase(lines_[header].start, to - lines_[header].start);
        return out;
    }
    const std::string keyName(Trim(key));

    if (text == nullptr) {  // delete the key's line
        const std::size_t index = header == npos ? npos : FindKey(header, keyName);
        if (index != npos) out.erase(lines_[index].start, lines_[index].next - lines_[index].start);
        return out;
    }
    const std::string entry = keyName + "=" + text;

    if (header == npos) {
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
        out.append("[").append(section).append("]\r\n").append(entry).append("\r\n");
        return out;
    }
    const std::size_t index = FindKey(header, keyName);
    if (index !=
        npos) {  // keep the line's own spelling of the key and of the blanks before the value
        const Line& line = lines_[index];
        if (line.hasValue) {
            out.replace(line.valueStart, line.contentEnd - line.valueStart, text);
        } else {
            out.replace(line.trimmedEnd, line.contentEnd - line.trimmedEnd,
                        std::string("=") + text);
        }
        return out;
    }
    // A new key goes after the section's last line that is not blank, so that blank lines
    // separating it from the next section stay where they are.
    std::size_t last = header;
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
        if (lines_[i].kind != LineKind::Blank) last = i;
    }
    const Line& after = lines_[last];
    std::string insert = after.next == after.contentEnd ? "\r\n" : "";
    insert += entry + "\r\n";
    out.insert(after.next, insert);
    return out;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now so that a failing close (a late write error) is seen.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Unreadable };

// Reads the whole file; info receives the file's status as it was when the reading ended, so that
// a change made while it was read shows in it.
ReadResult ReadWholeFile(const std::string& path, std::string& out, struct stat* info) {
    out.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    fileReads.fetch_add(1, std::memory_order_relaxed);
    struct stat before {};
    if (::fstat(file.Get(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return ReadResult::Unreadable;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got > 0) {
            out.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            if (info != nullptr && ::fstat(file.Get(), info) != 0) return ReadResult::Unreadable;
            return ReadResult::Ok;
        } else if (errno != EINTR) {
            return ReadResult::Unreadable;
        }
    }
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Writes bytes to a new file beside path and renames it over path: readers see the old or the
// new content, never a part. keepMode carries the replaced file's permissions over.
bool ReplaceFile(const std::string& path, const std::string& bytes,
                 std::optional<mode_t> keepMode) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(serial.fetch_add(1)) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    FileDescriptor file(fd);
    if (keepMode) ::fchmod(file.Get(), *keepMode & 07777);
    const bool written = WriteAll(file.Get(), bytes) && ::fsync(file.Get()) == 0 && file.Close();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; the new content is already complete either way.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return true;
}

// The file a write has to replace: path itself, or, when path is a symbolic link (a chain of
// them, a dangling one included), the file the links end at. Renaming over the link would turn
// it into a plain file and leave the file it points to as it was. Empty when the chain is too
// long or unreadable.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                           '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return {};
}

// What tells one version of a file from another without reading it. The change time is there
// too: it moves on every change, also when a writer puts the modification time back.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileIdentity(const struct stat& info)
        : device(info.st_dev),
          inode(info.st_ino),
          size(info.st_size),
          modified(info.st_mtim),
          changed(info.st_ctim) {}

    bool operator==(const FileIdentity& other) const {
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
};

// A file modified this close to the moment it was read may be written again within the same
// tick of the file system's clock (two seconds on some), and an in-place rewrite of the same size
// would then leave every field of its identity as it was. Such a parse serves only the lookup
// that read it.
constexpr long long RACY_WINDOW_NS = 2'000'000'000;
// More files than the panel reads: past this the cache starts afresh rather than growing.
constexpr std::size_t MAX_CACHED_FILES = 16;

long long Nanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The parses of the files looked up so far, each with the identity of the file it came from.
// Every lookup stats the file once and reuses the parse while the identity is unchanged.
class ProfileCache {
public:
    std::shared_ptr<const Profile> Load(const std::string& path) {
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
            Forget(path);
            return nullptr;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto found = entries_.find(path);
            if (found != entries_.end() && found->second.identity == FileIdentity(now)) {
                return found->second.profile;
            }
        }
        timespec readAt{};
        ::clock_gettime(CLOCK_REALTIME, &readAt);
        std::string text;
        struct stat read {};
        if (ReadWholeFile(path, text, &read) != ReadResult::Ok) {
            Forget(path);
            return nullptr;
        }
        auto profile = std::make_shared<const Profile>(std::move(text));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (Nanoseconds(read.st_mtim) + RACY_WINDOW_NS < Nanoseconds(readAt)) {
            if (entries_.size() >= MAX_CACHED_FILES && entries_.count(path) == 0) entries_.clear();
            entries_.insert_or_assign(path, Entry{FileIdentity(read), profile});
        } else {
            entries_.erase(path);
        }
        return profile;
    }

    void Forget(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(path);
    }

private:
    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const Profile> profile;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

ProfileCache& Cache() {
    static ProfileCache cache;
    return cache;
}

// The value's text, or nothing when the file, section or key is missing or the key's line has
// no "=".
std::optional<std::string> LookupValue(const char* section, const char* key,
                                       const std::string& path) {
    if (section == nullptr || key == nullptr) return std::nullopt;
    const std::shared_ptr<const Profile> profile = Cache().Load(path);
    if (!profile) return std::nullopt;
    const std::size_t header = profile->FindSection(Trim(section));
    if (header == npos) return std::nullopt;
    const std::size_t index = profile->FindKey(header, Trim(key));
    if (index == npos || !profile->At(index).hasValue) return std::nullopt;
    return std::string(profile->At(index).value);
}

int ParseProfileInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(s[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace

int GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                             char* buffer, int capacity, const std::string& path) {
    if (buffer == nullptr || capacity < 1) return 0;
    std::string result;
    if (const auto value = LookupValue(section, key, path)) {
        result = StripQuotes(*value);
    } else {
        std::string_view fallback = defaultText != nullptr ? defaultText : "";
        while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
        result = StripQuotes(fallback);
    }
    const std::size_t count = std::min(result.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, result.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const std::string& path) {
    const auto value = LookupValue(section, key, path);
    if (!value) return defaultValue;
    const std::string_view text = StripQuotes(*value);
    return text.empty() ? defaultValue : ParseProfileInt(text);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                const std::string& givenPath) {
    if (section == nullptr || givenPath.empty()) return 0;
    const std::string path = FollowLinks(givenPath);
    if (path.empty()) return 0;
    std::string old;
    struct stat info {};
    const ReadResult read = ReadWholeFile(path, old, &info);
    const mode_t mode = info.st_mode;
    // Rewriting a file we could not read would throw its content away.
    if (read == ReadResult::Unreadable) return 0;
    const bool exists = read == ReadResult::Ok;
    // The rename would succeed over a read-only file in a writable folder; honour the file's mark.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return 0;

    const Profile profile(std::move(old));
    const std::string updated = profile.Edited(Trim(section), key, text);
    if (exists && updated == profile.Text()) return 1;
    if (!ReplaceFile(path, updated, exists ? std::optional<mode_t>(mode) : std::nullopt)) return 0;
    // The new file has an identity of its own, so no stale parse could be used; dropping them
    // just frees them.
    Cache().Forget(givenPath);
    Cache().Forget(path);
    return 1;
}

std::uint64_t ProfileFileReads() {
    return fileReads.load(std::memory_order_relaxed);
}
