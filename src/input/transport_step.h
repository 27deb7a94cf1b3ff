// What a combined transport command (PLAY/PAUSE, PLAY/STOP, STOP/EJECT) chose to do, and the
// on-screen-display code that announces the choice.
#pragma once

#include <cstdint>

// The one operation a combined command runs, or none.
enum class TransportStep { NONE, PLAY, TOGGLE_PAUSE, STOP, EJECT };

// What PLAY/STOP chooses when no disc could be opened.
enum class WithoutDisc { NOTHING, PLAY };

// The OSD code that announces the step, 0 when it has none: EJECT has none here because
// EjectDisc announces the tray movement itself.
std::uint32_t OsdCodeOf(TransportStep step);
