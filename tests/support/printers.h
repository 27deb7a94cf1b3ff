// How failures print the framework's geometry and the panel's state, instead of as raw bytes.
#pragma once

#include <ostream>

#include "core/player_state.h"
#include "framework/win_types.h"

// Google Test finds PrintTo through argument-dependent lookup, so each overload must stay in its
// type's namespace and be included wherever the type is compared.
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

inline void PrintTo(const Size& s, std::ostream* os) {
    *os << s.cx << " x " << s.cy;
}

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{left " << r.left << ", top " << r.top << ", right " << r.right << ", bottom "
        << r.bottom << "}";
}

// Prints a selection, starting for example "{track 3/12". The LCD elements and shownTrack are left
// out, so two states can differ and print alike.
inline void PrintTo(const PlayerState& s, std::ostream* os) {
    *os << "{track " << s.currentTrack << "/" << s.trackCount << ", disc kind " << s.discKind
        << ", play " << s.playingIndicator << ", pause " << s.pausedIndicator << ", rep "
        << s.repeatOn << ", single " << s.singleOn << ", entered " << s.enteredTrack << ", scan "
        << s.fastForwardActive << "/" << s.fastBackwardActive << ", volume " << s.volumeLeft << "/"
        << s.volumeRight << ", mute " << s.muteOn << "}";
}
