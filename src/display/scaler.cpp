#include "scaler.h"

#include <algorithm>
#include <cmath>

#include "framework/desktop.h"

namespace {

struct BaseResolution {
    int width;
    int height;
};
constexpr BaseResolution BASE_RESOLUTIONS[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

int RoundProduct(double p) {
    // A zero factor (a screen far below the base size) must not turn into undefined behaviour.
    if (!std::isfinite(p) || p >= 2147483647.0 || p <= -2147483648.0) return 0;
    return static_cast<int>(std::floor(p)) + (std::fmod(p, 1.0) >= 0.5 ? 1 : 0);
}

int Snap(int v, int grid) {
    return grid < 2 ? v : v - v % grid;
}

// A grid coarser than the size would round it to nothing and leave an invisible window.
int SnapSize(int v, int grid, int onePixel) {
    if (v <= 0) return v;
    const int snapped = v < grid ? v : Snap(v, grid);
    return std::max({snapped, onePixel, 1});
}

}  // namespace

int Scaler::ComputeScaleFactors(std::uint16_t baseIndex) {
    if (stretchOn == 0) return 1;
    if (baseIndex > 3) return 0;
    const BaseResolution& base = BASE_RESOLUTIONS[baseIndex];
    const float qx =
        static_cast<float>(desktop_.GetSystemMetrics(SM_CXSCREEN)) / static_cast<float>(base.width);
    const float qy = static_cast<float>(desktop_.GetSystemMetrics(SM_CYSCREEN)) /
                     static_cast<float>(base.height);
    scaleX = RoundToQuarter(qx);
    scaleY = RoundToQuarter(qy);
    return 1;
}

float Scaler::RoundToQuarter(float x) {
    const double f = std::fmod(static_cast<double>(x), 1.0);
    const double i = std::floor(static_cast<double>(x));
    double q;
    // The half reaches up to 0.675, past the midpoint 0.625 on purpose: 1680 / 640 = 2.625 stays
    // 2.5, so a panel on such a screen keeps the size its skin was laid out for.
    if (f < 0.125) {
        q = 0.0;
    } else if (f < 0.375) {
        q = 0.25;
    } else if (f < 0.675) {
        q = 0.5;
    } else if (f < 0.875) {
        q = 0.75;
    } else {
        q = 1.0;
    }
    return static_cast<float>(i + q);
}

int Scaler::ScaleX(int v) const {
    return stretchOn ? RoundProduct(static_cast<double>(scaleX) * v) : v;
}
int Scaler::ScaleY(int v) const {
    return stretchOn ? RoundProduct(static_cast<double>(scaleY) * v) : v;
}
int Scaler::UnscaleX(int v) const {
    return stretchOn ? RoundProduct(v / static_cast<double>(scaleX)) : v;
}
int Scaler::UnscaleY(int v) const {
    return stretchOn ? RoundProduct(v / static_cast<double>(scaleY)) : v;
}
int Scaler::SnapX(int v) const {
    return Snap(v, limitPosX);
}
int Scaler::SnapY(int v) const {
    return Snap(v, limitPosY);
}
Rect Scaler::PlaceStretched(const Rect& skin) const {
    const int left = SnapX(ScaleX(skin.left));
    const int top = SnapY(ScaleY(skin.top));
    return {left, top, left + SnapWidth(ScaleX(skin.Width())),
            top + SnapHeight(ScaleY(skin.Height()))};
}
int Scaler::SnapWidth(int v) const {
    return SnapSize(v, limitPosX, ScaleX(1));
}
int Scaler::SnapHeight(int v) const {
    return SnapSize(v, limitPosY, ScaleY(1));
}
