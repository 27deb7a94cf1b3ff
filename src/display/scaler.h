// Skin coordinates to window coordinates: the per-axis scale factors worked out from the
// screen size once at window creation, and the position grid.
#pragma once

#include <cstdint>

#include "framework/win_types.h"

class Desktop;

class Scaler {
public:
    explicit Scaler(Desktop& desktop) : desktop_(desktop) {}

    // Sets scaleX and scaleY from the screen size for base resolution `baseIndex` (0: 640 x 480,
    // 1: 800 x 600, 2: 1024 x 768, 3: 1280 x 1024). Returns 1, or 0 for an index above 3;
    // with stretching off or on failure the factors are left as they are.
    int ComputeScaleFactors(std::uint16_t baseIndex);
    // x rounded to a quarter; fractions from 0.375 up to 0.675 give the half.
    static float RoundToQuarter(float x);

    // Skin value to window value (and back), rounded half up; a negative product rounds down.
    int ScaleX(int v) const;
    int ScaleY(int v) const;
    int UnscaleX(int v) const;
    int UnscaleY(int v) const;
    // Towards zero onto the grid of limitPosX / limitPosY; a step below 2 changes nothing.
    int SnapX(int v) const;
    int SnapY(int v) const;
    // A stretched element's place on the window: position and size each scaled and snapped, so
    // that it meets the stretched background exactly.
    Rect PlaceStretched(const Rect& skin) const;
    // A size onto the same grid, but never by a whole step or more: a size smaller than one
    // step stays as it is, and a size never ends below one skin pixel scaled (nor below 1).
    // No size (0 or less) stays as it is.
    int SnapWidth(int v) const;
    int SnapHeight(int v) const;

    int stretchOn = 1;  // "Stretch"
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int limitPosX = 1;  // "LimitPosX"
    int limitPosY = 1;  // "LimitPosY"

private:
    Desktop& desktop_;
};
