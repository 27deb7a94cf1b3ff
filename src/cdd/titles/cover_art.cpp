// A disc's cover in the cache folder: "<disc ID>-front.jpg" (or ".png") for the image and
// "<disc ID>.art" for its record, each replaced in one step and read only as regular files.
#include "cdd/titles/cover_art.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cdd/titles/cache_files.h"
#include "cdd/titles/title_cache.h"

namespace {

constexpr const char* RECORD_HEADER = "spindle-art 1";
constexpr std::size_t MAX_RECORD_BYTES = 256;
constexpr std::string_view JPEG_MAGIC = "\xFF\xD8\xFF";
constexpr std::string_view PNG_MAGIC = "\x89PNG\r\n\x1A\n";

const char* ExtensionOf(ImageKind kind) {
    return kind == ImageKind::PNG ? ".png" : ".jpg";
}

}  // namespace

// Judged by the leading bytes alone; input shorter than a signature cannot match it and gives
// NONE.
ImageKind ImageKindOf(std::string_view bytes) {
    if (bytes.substr(0, JPEG_MAGIC.size()) == JPEG_MAGIC) return ImageKind::JPEG;
    if (bytes.substr(0, PNG_MAGIC.size()) == PNG_MAGIC) return ImageKind::PNG;
    return ImageKind::NONE;
}

// Accepts only 36 characters, dashes at the four fixed places and lower-case hex elsewhere, so an
// accepted ID can go into a URL or a space-separated record unescaped.
bool IsReleaseId(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string FileUrlOf(const std::string& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url.push_back(char(c));
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

// Returns a path only when the content matches the extension, trying JPEG first; empty when there
// is none.
std::string CoverArtCache::ImagePath(const std::string& discId) const {
    if (folder_.empty() || !IsDiscId(discId)) return {};
    for (ImageKind kind : {ImageKind::JPEG, ImageKind::PNG}) {
        const std::string path = folder_ + "/" + discId + "-front" + ExtensionOf(kind);
        std::string bytes;
        // Eight bytes, the longer signature, are enough for either kind; the size limit still
        // applies to the whole file.
        if (ReadRegularFile(path, MAX_ART_BYTES, &bytes, PNG_MAGIC.size()) &&
            ImageKindOf(bytes) == kind)
            return path;
    }
    return {};
}

// The extension follows from the bytes, which is what ImagePath checks later.
bool CoverArtCache::WriteImage(const std::string& discId, const std::string& bytes) const {
    const ImageKind kind = ImageKindOf(bytes);
    if (folder_.empty() || !IsDiscId(discId) || kind == ImageKind::NONE ||
        bytes.size() > MAX_ART_BYTES)
        return false;
    const std::string stem = discId + "-front";
    // The new image is written before the other kind is removed, so a failed write leaves the old
    // cover in place.
    if (!WriteInOneStep(folder_, stem + ExtensionOf(kind), bytes)) return false;
    // An image of the other kind from before would otherwise be found first.
    const ImageKind other = kind == ImageKind::JPEG ? ImageKind::PNG : ImageKind::JPEG;
    ::unlink((folder_ + "/" + stem + ExtensionOf(other)).c_str());
    return true;
}

// Reads what WriteRecord wrote, for example "- 1000 none" under the header: no release known, no
// cover, stored at 1000. Anything malformed gives nullopt, as if there were no record.
std::optional<ArtRecord> CoverArtCache::ReadRecord(const std::string& discId,
                                                   std::int64_t now) const {
    std::string text;
    if (folder_.empty() || !IsDiscId(discId) ||
        !ReadRegularFile(folder_ + "/" + discId + ".art", MAX_RECORD_BYTES, &text))
        return std::nullopt;
    // The header, then "<release or -> <stored at> <found or none>".
    const std::string head = std::string(RECORD_HEADER) + "\n";
    // An empty file fails the header comparison first, so back() is not called on an empty string.
    if (text.compare(0, head.size(), head) != 0 || text.back() != '\n') return std::nullopt;
    const std::string line = text.substr(head.size(), text.size() - head.size() - 1);
    const auto space1 = line.find(' ');
    const auto space2 = space1 == std::string::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string::npos) return std::nullopt;
    ArtRecord record;
    record.release = line.substr(0, space1);
    const std::string stored = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string state = line.substr(space2 + 1);
    char* end = nullptr;
    const long long at = std::strtoll(stored.c_str(), &end, 10);
    // `*end` refuses anything after the digits, so "12x" is rejected instead of read as 12.
    if (stored.empty() || *end || (state != "found" && state != "none")) return std::nullopt;
    if (record.release == "-") record.release.clear();
    if (!record.release.empty() && !IsReleaseId(record.release)) return std::nullopt;
    record.none = state == "none";
    // A "none" expires after NOT_FOUND_SECONDS, and one stored in the future, as after the clock
    // was set back, does not count either. A known release is still worth keeping, so the record
    // is returned without its "none"; with no release nothing is left to return.
    if (record.none && (now - at >= NOT_FOUND_SECONDS || at > now)) {
        if (record.release.empty()) return std::nullopt;
        record.none = false;
    }
    return record;
}

// Refuses a release that ReadRecord would reject. The "-" for an empty one keeps the line at three
// words.
bool CoverArtCache::WriteRecord(const std::string& discId, const ArtRecord& record,
                                std::int64_t now) const {
    if (folder_.empty() || !IsDiscId(discId) ||
        (!record.release.empty() && !IsReleaseId(record.release)))
        return false;
    const std::string text = std::string(RECORD_HEADER) + "\n" +
                             (record.release.empty() ? "-" : record.release) + " " +
                             std::to_string(now) + (record.none ? " none\n" : " found\n");
    return WriteInOneStep(folder_, discId + ".art", text);
}

// The caller's other request settings are kept; URL, accepted types and limits are set here. NONE
// means the server answered 404, so it can be told apart from a FAILED that says nothing about the
// cover. `image` is written only on FOUND.
ArtAnswer FetchCoverArt(HttpRequest request, const std::string& base, const std::string& release,
                        std::string* image) {
    if (!IsReleaseId(release)) return ArtAnswer::FAILED;
    request.url = base + "/release/" + release + "/front-250";
    request.accept = "image/jpeg, image/png";
    request.maxBytes = MAX_ART_BYTES;
    request.maxRedirects = MAX_ART_REDIRECTS;
    HttpReply reply = HttpGet(request);
    if (!reply.transferred) return ArtAnswer::FAILED;
    if (reply.status == 404) return ArtAnswer::NONE;
    // A 200 whose body is not a JPEG or PNG, such as an HTML page, counts as a failure.
    if (reply.status != 200 || ImageKindOf(reply.body) == ImageKind::NONE) return ArtAnswer::FAILED;
    *image = std::move(reply.body);
    return ArtAnswer::FOUND;
}
