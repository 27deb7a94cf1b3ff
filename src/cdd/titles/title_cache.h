// The titles found for each disc ID, kept in the user's cache folder: one small file per disc,
// written atomically, so a disc seen once has its titles at once next time, also offline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/cdaudio/disc_titles.h"

// $XDG_CACHE_HOME/spindle, else ~/.cache/spindle; empty when neither is known.
std::string TitleCacheFolder();

struct CachedTitles {
    bool found = false;         // false: the service had nothing for this disc
    std::int64_t storedAt = 0;  // seconds since the epoch
    DiscTitles titles;
};

class TitleCache {
public:
    explicit TitleCache(std::string folder) : folder_(std::move(folder)) {}

    // What is kept for `discId`; nothing for an unknown ID, an unreadable or damaged file, a name
    // that is not a regular file (a link, a pipe; never waited on), or a "nothing found" older
    // than a day (`now` in seconds since the epoch).
    std::optional<CachedTitles> Read(const std::string& discId, std::int64_t now) const;
    // Replaces the file of `discId` in one step. False when it cannot be written.
    bool Write(const std::string& discId, const CachedTitles& entry) const;

    static constexpr std::int64_t NOT_FOUND_SECONDS = 24 * 60 * 60;

private:
    std::string PathOf(const std::string& discId) const;
    std::string folder_;
};

// A disc ID as the service forms them (28 characters of its alphabet), so it is safe as a name.
bool IsDiscId(const std::string& text);
