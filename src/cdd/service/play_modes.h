// The repeat and single modes as the service applies them while no panel is there to do it.
#pragma once

#include <cstdint>

struct PlayModes {
    bool repeat = false;
    bool single = false;
    bool operator==(const PlayModes&) const = default;
};

enum class TrackEnd {
    PlayOn,        // the next track follows by itself
    RestartTrack,  // the same track plays again
    StopAtTrack,   // stopped at the start of the track that ended
    StopAtFirst,   // the disc ended: stopped at the first track
    RestartDisc,   // the disc starts over from the first track
};

// What follows the end of `track` of `tracks` under `modes`.
TrackEnd AtTrackEnd(PlayModes modes, std::uint32_t track, std::uint32_t tracks);
