// What a disc's titles are, as the playback service hands them to its clients.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// UTF-8 texts; an empty text is one the disc and the lookups know nothing of.
struct TrackTitle {
    std::string title;
    std::string performer;
    std::string songwriter;

    bool Empty() const { return title.empty() && performer.empty() && songwriter.empty(); }
    bool operator==(const TrackTitle&) const = default;
};

struct DiscTitles {
    // Changes whenever the service's titles change (a disc is loaded, a lookup completes); 0
    // means no disc.
    std::uint32_t generation = 0;
    TrackTitle disc;                 // the album and its artist
    std::vector<TrackTitle> tracks;  // [0] is track 1, as the panel numbers them

    // nullptr for a track the titles do not cover.
    const TrackTitle* Track(std::uint16_t number) const {
        return number >= 1 && number <= tracks.size() ? &tracks[number - 1u] : nullptr;
    }
    bool Empty() const {
        if (!disc.Empty()) return false;
        for (const auto& t : tracks) {
            if (!t.Empty()) return false;
        }
        return true;
    }
};
