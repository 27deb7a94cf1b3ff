// The front cover of a disc's release: fetched from the cover archive once the titles are known,
// kept beside them in the cache folder, and offered as a file URL to desktop media widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cdd/titles/http_get.h"

enum class ImageKind { NONE, JPEG, PNG };
// By the first bytes: what the cache keeps, whatever the server claimed the body to be.
ImageKind ImageKindOf(std::string_view bytes);

// A release's id as the metadata service forms them (a lower-case UUID), so it is safe in a URL.
bool IsReleaseId(const std::string& text);

// "file://" and the path, with every byte but letters, digits, "-._~" and "/" escaped.
std::string FileUrlOf(const std::string& path);

// What is known of a disc's cover before its image is kept: the release it belongs to (empty:
// none), and whether the archive had no front cover for it.
struct ArtRecord {
    std::string release;
    bool none = false;
};

class CoverArtCache {
public:
    explicit CoverArtCache(std::string folder) : folder_(std::move(folder)) {}

    // The path of the image kept for `discId`; empty when there is none, or what is there is not
    // a regular file holding an image of at most MAX_ART_BYTES. Never follows a link.
    std::string ImagePath(const std::string& discId) const;
    // Keeps `bytes` as the disc's image in one step, readable by the user only. False for
    // anything that is not a JPEG or PNG image of at most MAX_ART_BYTES, or not written.
    bool WriteImage(const std::string& discId, const std::string& bytes) const;

    // The disc's record; a "none" older than NOT_FOUND_SECONDS (`now` in seconds since the
    // epoch) is forgotten: the release is asked for its cover again, and a disc without a
    // known release is looked up again.
    std::optional<ArtRecord> ReadRecord(const std::string& discId, std::int64_t now) const;
    bool WriteRecord(const std::string& discId, const ArtRecord& record, std::int64_t now) const;

    static constexpr std::int64_t NOT_FOUND_SECONDS = 24 * 60 * 60;

private:
    std::string folder_;
};

constexpr std::size_t MAX_ART_BYTES = 1u << 20;
constexpr int MAX_ART_REDIRECTS = 3;

enum class ArtAnswer { FOUND, NONE, FAILED };
// Asks `<base>/release/<release>/front-250`, following the archive's redirects to the image.
// FOUND with *image set for an image; NONE when the archive has no front cover; FAILED for no
// answer, another status or a body that is not an image. `request` brings the User-Agent,
// timeout and cancel flag; its URL and limits are set here.
ArtAnswer FetchCoverArt(HttpRequest request, const std::string& base, const std::string& release,
                        std::string* image);
