/*
 * Checks how a scaler turns the screen size into one factor per axis and applies these to
 * coordinates and sizes. ComputeScaleFactors divides the screen by a chosen base resolution and
 * rounds to quarters; the scale and unscale calls then use the stored factors while stretching is
 * on. Snapping to a grid works separately from stretching. The factors, grid steps and stretch
 * switch are public fields, so several tests set them directly and skip the screen.
 */
#include "display/scaler.h"

#include <gtest/gtest.h>

#include "support/headless_desktop.h"

namespace {

struct ScreenCase {
    int width, height;
    float scaleX, scaleY;
};

// Index 0 stands for a base of 640 by 480, and the axes are rounded separately. For 1280 x 1024
// that is 2.0 and 2.133, which becomes 2.25; for 1440 x 900 it is 2.25 and 1.875, which becomes
// 2.0.
TEST(ScalerTest, FactorsFollowTheScreenInQuarters) {
    const ScreenCase cases[] = {
        {640, 480, 1.0f, 1.0f},    {800, 600, 1.25f, 1.25f},  {1024, 768, 1.5f, 1.5f},
        {1152, 864, 1.75f, 1.75f}, {1280, 1024, 2.0f, 2.25f}, {1440, 900, 2.25f, 2.0f},
        {1680, 1050, 2.5f, 2.25f}, {1920, 1080, 3.0f, 2.25f}, {720, 480, 1.25f, 1.0f},
        {3840, 2160, 6.0f, 4.5f},
    };
    for (const auto& c : cases) {
        HeadlessDesktop desktop;
        desktop.screenWidth = c.width;
        desktop.screenHeight = c.height;
        Scaler scaler(desktop);
        EXPECT_EQ(scaler.ComputeScaleFactors(0), 1);
        // Exact comparison works because quarters have an exact float representation.
        EXPECT_EQ(scaler.scaleX, c.scaleX) << c.width << " x " << c.height;
        EXPECT_EQ(scaler.scaleY, c.scaleY) << c.width << " x " << c.height;
    }
}

TEST(ScalerTest, OtherBaseResolutionsAndABadIndex) {
    HeadlessDesktop desktop;
    desktop.screenWidth = 1600;
    desktop.screenHeight = 1200;
    Scaler scaler(desktop);
    EXPECT_EQ(scaler.ComputeScaleFactors(1), 1);  // 800 x 600
    EXPECT_EQ(scaler.scaleX, 2.0f);
    EXPECT_EQ(scaler.ComputeScaleFactors(3), 1);  // 1280 x 1024: 1.25, 1.171875
    EXPECT_EQ(scaler.scaleX, 1.25f);
    EXPECT_EQ(scaler.scaleY, 1.25f);
    // An index outside the table returns 0 and must leave the factors of the last good call in
    // place.
    EXPECT_EQ(scaler.ComputeScaleFactors(4), 0);
    EXPECT_EQ(scaler.scaleX, 1.25f);
    EXPECT_EQ(scaler.scaleY, 1.25f);
}

// Switching stretching off is not an error: the call still returns 1, but the factors stay as they
// are.
TEST(ScalerTest, StretchOffKeepsFactorsAndValues) {
    HeadlessDesktop desktop;
    desktop.screenWidth = 1920;
    Scaler scaler(desktop);
    scaler.stretchOn = 0;
    EXPECT_EQ(scaler.ComputeScaleFactors(0), 1);
    EXPECT_EQ(scaler.scaleX, 1.0f);
    scaler.scaleX = 2.5f;  // never consulted while stretching is off
    scaler.scaleY = 2.5f;
    EXPECT_EQ(scaler.ScaleX(7), 7);
    EXPECT_EQ(scaler.UnscaleX(7), 7);
    EXPECT_EQ(scaler.ScaleY(-3), -3);
    EXPECT_EQ(scaler.UnscaleY(9), 9);
}

// The steps are not evenly spaced. Fractions from .125 go to .25 and from .375 to .5, but .625 and
// .674 still go down to .5 while .676 goes up to .75. That is why a width of 1680, a ratio of
// 2.625, gets the factor 2.5.
TEST(ScalerTest, RoundToQuarterThresholdsGoUp) {
    const std::pair<float, float> cases[] = {
        {1.0f, 1.0f},    {1.124f, 1.0f}, {1.125f, 1.25f}, {1.374f, 1.25f},
        {1.375f, 1.5f},  {1.625f, 1.5f}, {1.674f, 1.5f},  {1.676f, 1.75f},
        {1.874f, 1.75f}, {1.875f, 2.0f}, {0.1f, 0.0f},    {2.99f, 3.0f},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Scaler::RoundToQuarter(in), out) << in;
}

// Positive results round to the nearest integer with halves going up, but a negative fraction goes
// to the next lower integer: -5 / 1.5 is -3.33 and gives -4, where the nearest would be -3.
TEST(ScalerTest, ScaleAndUnscaleRoundHalfUpAndNegativesDown) {
    HeadlessDesktop desktop;
    Scaler scaler(desktop);
    scaler.scaleX = 1.25f;
    scaler.scaleY = 1.5f;
    EXPECT_EQ(scaler.ScaleX(6), 8);    // 7.5
    EXPECT_EQ(scaler.ScaleX(7), 9);    // 8.75
    EXPECT_EQ(scaler.ScaleX(-3), -4);  // -3.75
    EXPECT_EQ(scaler.ScaleX(-2), -3);  // -2.5
    EXPECT_EQ(scaler.ScaleX(0), 0);
    EXPECT_EQ(scaler.UnscaleY(4), 3);  // 2.67
    EXPECT_EQ(scaler.UnscaleY(3), 2);
    EXPECT_EQ(scaler.UnscaleY(-5), -4);  // -3.33
    EXPECT_EQ(scaler.ScaleY(3), 5);      // 4.5
    EXPECT_EQ(scaler.UnscaleX(scaler.ScaleX(200)), 200);
}

TEST(ScalerTest, SnapGoesTowardsZeroOnTheGrid) {
    HeadlessDesktop desktop;
    Scaler scaler(desktop);
    // A grid of 1 or less means no snapping, which also keeps zero from being used as a divisor.
    for (int grid : {1, 0, -5}) {
        scaler.limitPosX = grid;
        EXPECT_EQ(scaler.SnapX(10), 10) << grid;
        EXPECT_EQ(scaler.SnapX(-7), -7) << grid;
    }
    scaler.limitPosX = 4;
    scaler.limitPosY = 3;
    scaler.stretchOn = 0;  // snapping does not depend on stretching
    EXPECT_EQ(scaler.SnapX(10), 8);
    EXPECT_EQ(scaler.SnapX(8), 8);
    // Towards zero gives -8; rounding down would give -12.
    EXPECT_EQ(scaler.SnapX(-10), -8);
    EXPECT_EQ(scaler.SnapY(10), 9);
    EXPECT_EQ(scaler.SnapY(2), 0);
}

// Sizes differ from positions in one way: when snapping would leave nothing, the size is kept. 10
// on a grid of 4 becomes 8, but on a grid of 16 it stays 10 instead of becoming 0. Zero and
// negative sizes pass unchanged.
TEST(ScalerTest, SizesSnapButNeverByAWholeStep) {
    HeadlessDesktop desktop;
    Scaler scaler(desktop);
    struct Case {
        int grid;
        float scale;
        int size;
        int expected;
    };
    const Case cases[] = {
        {4, 1.0f, 10, 8},  // on the grid as positions are
        {8, 1.0f, 8, 8},
        {1, 1.0f, 7, 7},               // no grid
        {16, 1.0f, 10, 10},            // a grid coarser than the size leaves it
        {2147483647, 1.0f, 140, 140},  // the largest grid the settings can hold
        {2147483647, 3.0f, 1, 3},      // one skin pixel, scaled
        {4, 1.0f, 0, 0},               // no logo stays no logo
        {4, 1.0f, -3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("grid " + std::to_string(c.grid) + ", size " + std::to_string(c.size));
        scaler.limitPosX = scaler.limitPosY = c.grid;
        scaler.scaleX = scaler.scaleY = c.scale;
        EXPECT_EQ(scaler.SnapWidth(c.size), c.expected);
        EXPECT_EQ(scaler.SnapHeight(c.size), c.expected);
    }
    scaler.scaleX = scaler.scaleY = 1.0f;
    scaler.limitPosY = 2147483647;
    EXPECT_EQ(scaler.SnapY(140), 0) << "positions still snap as before";
}

// Unscaling divides by the factor, and converting the infinite result to int would be undefined,
// so a zero factor has to be caught first.
TEST(ScalerTest, AZeroFactorGivesZeroNotUndefinedValues) {
    HeadlessDesktop desktop;
    desktop.screenWidth = 50;  // 0.078 rounds to 0
    Scaler scaler(desktop);
    scaler.ComputeScaleFactors(0);
    EXPECT_EQ(scaler.scaleX, 0.0f);
    EXPECT_EQ(scaler.ScaleX(100), 0);
    EXPECT_EQ(scaler.UnscaleX(100), 0);
}

}  // namespace
