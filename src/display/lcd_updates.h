// How the rest of the panel asks the LCD to change; the drawing happens at the next paint.
#pragma once

#include <cstdint>

#include "framework/win_types.h"

class LcdUpdates {
public:
    virtual ~LcdUpdates() = default;
    // Marks an element's area (skin coordinates, as a rule an element's rect) for repainting.
    virtual void InvalidateElement(const Rect& skinRect) = 0;
    // Records the track number to show and invalidates the track digits; with updateNow the
    // window is painted at once.
    virtual void ShowTrackNumber(int track, bool updateNow) = 0;
    // Records the time to show (ms, shown as h:mm:ss) and invalidates the digit groups that change.
    virtual void ShowTime(std::uint32_t ms, bool updateNow) = 0;
};
