// The cache files' form: a header line, "found" or "none", then one line per disc or track
// number with its three texts in the service's wire coding.
#include "cdd/titles/title_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "cdd/titles/cache_files.h"
#include "protocol/service_protocol.h"
#include "protocol/titles_wire.h"

namespace {

// Turns a disc's titles into a small text file and back. Write and Read share the header line, the
// suffix and the limit of 99 tracks, so a change to the form has to be made in both. Both check
// the folder and the ID before they build a path from them. Read gives up on the whole entry at
// the first line it cannot parse, and its caller then gets the same empty result as for a disc
// never stored.
constexpr const char* CACHE_HEADER = "spindle-titles 1";
constexpr std::size_t MAX_FILE_BYTES = 256 * 1024;
constexpr const char* FILE_SUFFIX = ".titles";

}  // namespace

std::string TitleCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path counts: a relative or empty value falls through to HOME, and a cache
    // given the empty folder neither reads nor writes.
    if (xdg && *xdg == '/') return std::string(xdg) + "/spindle";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache/spindle";
    return {};
}

// The alphabet has no slash and the length is fixed, so an accepted ID names a file directly in
// the folder and can't be "..".
bool IsDiscId(const std::string& text) {
    if (text.size() != 28) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string TitleCache::PathOf(const std::string& discId) const {
    return folder_ + "/" + discId + FILE_SUFFIX;
}

std::optional<CachedTitles> TitleCache::Read(const std::string& discId, std::int64_t now) const {
    if (folder_.empty() || !IsDiscId(discId)) return std::nullopt;
    std::string text;
    if (!ReadRegularFile(PathOf(discId), MAX_FILE_BYTES, &text)) return std::nullopt;

    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != CACHE_HEADER || !std::getline(lines, line))
        return std::nullopt;
    CachedTitles entry;
    const auto head = cdservice::SplitWords(line);
    char* end = nullptr;
    if (head.size() != 2 || (head[0] != "found" && head[0] != "none")) return std::nullopt;
    entry.found = head[0] == "found";
    entry.storedAt = std::strtoll(head[1].c_str(), &end, 10);
    if (!end || *end) return std::nullopt;
    // Only a "none" entry ages: stored at 1000, it still counts at 87399 and lapses at 87400. One
    // stamped later than now is dropped too, since its age can't be told.
    if (!entry.found && (now - entry.storedAt >= NOT_FOUND_SECONDS || entry.storedAt > now))
        return std::nullopt;
    while (std::getline(lines, line)) {
        auto words = cdservice::SplitWords(line);
        if (words.size() != 4) return std::nullopt;
        const unsigned long n = std::strtoul(words[0].c_str(), &end, 10);
        if (!end || *end || n > 99) return std::nullopt;
        TrackTitle title;
        if (!cdservice::ParseTitleWords({words[1], words[2], words[3]}, &title))
            return std::nullopt;
        if (n == 0) {
            entry.titles.disc = title;
        } else {
            // Gaps are allowed: if the line for track 5 comes first, it makes five tracks, and the
            // first four stay blank until their own lines come.
            if (entry.titles.tracks.size() < n) entry.titles.tracks.resize(n);
            entry.titles.tracks[n - 1] = title;
        }
    }
    return entry;
}

bool TitleCache::Write(const std::string& discId, const CachedTitles& entry) const {
    if (folder_.empty() || !IsDiscId(discId)) return false;
    std::string text = std::string(CACHE_HEADER) + "\n" + (entry.found ? "found " : "none ") +
                       std::to_string(entry.storedAt) + "\n";
    text += "0 " + cdservice::TitleWords(entry.titles.disc) + "\n";
    for (std::size_t i = 0; i < entry.titles.tracks.size() && i < 99; ++i)
        text += std::to_string(i + 1) + " " + cdservice::TitleWords(entry.titles.tracks[i]) + "\n";

    return WriteInOneStep(folder_, discId + FILE_SUFFIX, text);
}
