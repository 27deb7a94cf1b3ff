// The LCD: element loading, digit rectangles, invalidation, and what the composed panel shows.
#include "display/lcd.h"

#include <gtest/gtest.h>

#include "display/panel_fixture.h"

namespace {

// Fill colour of the digit drawn at skin position (x, y), or -1 when no digit colour is there.
int DigitAt(const PanelFixture& f, int x, int y) {
    // The fixture's digits are told apart by colour alone, so one sampled pixel is enough to
    // identify a digit.
    const std::uint32_t pixel = f.Pixel(x, y);
    for (int n = 0; n < 10; ++n) {
        if (pixel == DigitColor(n)) return n;
    }
    return -1;
}

// Samples one pixel inside each digit. The layout is hour, GAP2, two minute digits with GAP1
// between them, GAP2, two second digits with GAP1 between them. A digit that is not there appears
// as -1 in the text, so the comparison fails visibly.
std::string TimeShown(const PanelFixture& f) {
    const int y = TIME_Y + 1;
    const int hx = TIME_X + 1;
    const int mx = TIME_X + DIGIT_W + GAP2 + 1;
    const int sx = mx + 2 * DIGIT_W + GAP1 + GAP2;
    return std::to_string(DigitAt(f, hx, y)) + ":" + std::to_string(DigitAt(f, mx, y)) +
           std::to_string(DigitAt(f, mx + DIGIT_W + GAP1, y)) + ":" +
           std::to_string(DigitAt(f, sx, y)) + std::to_string(DigitAt(f, sx + DIGIT_W + GAP1, y));
}

std::string TrackShown(const PanelFixture& f) {
    return std::to_string(DigitAt(f, TRACK_X + 1, TRACK_Y + 1)) +
           std::to_string(DigitAt(f, TRACK_X + DIGIT_W + GAP1 + 1, TRACK_Y + 1));
}

// Holds the skin files only. Each test changes them first and then builds its own PanelFixture,
// because the elements are read from the files at load time.
class LcdTest : public ::testing::Test {
protected:
    void SetUp() override { files.WriteStandardSkin(); }
    FixtureSkin files;
};

TEST_F(LcdTest, ElementRectsComeFromPositionAndFrameWidth) {
    files.SolidBitmap("wide.bmp", 95, 7, 0x00FF00);
    files.SolidBitmap("rep.bmp", 40, 12, 0x00FF00);
    files.Set("LCD CDA Track Number", "Bitmap", "wide.bmp");
    files.Set("LCD CDA Rep", "X", "100");
    files.Set("LCD CDA Rep", "Y", "20");
    files.Set("LCD CDA Rep", "Bitmap", "rep.bmp");
    files.Write();
    PanelFixture f(files);
    f.lcd.LoadLcdElements();
    // Ten digits share the strip, and the division drops the remainder: 95 / 10 is 9, so the
    // element runs from 2 to 11.
    EXPECT_EQ(f.state.lcdElements[LCD_TRACK_NUMBER].rect, (Rect{2, 2, 11, 9}));  // 95 / 10
    // An indicator strip holds two frames, so 40 pixels give a width of 20.
    EXPECT_EQ(f.state.lcdElements[LCD_REP].rect, (Rect{100, 20, 120, 32}));
    // The volume strip is a single frame and keeps its whole width of 40.
    EXPECT_EQ(f.state.lcdElements[LCD_VOLUME_NUMBER].rect, (Rect{50, 20, 90, 30}));
    EXPECT_EQ(f.lcd.offset1Width, GAP1);
    EXPECT_EQ(f.lcd.offset2Width, GAP2);
    f.lcd.ReleaseLcdElements();
    for (const auto& e : f.state.lcdElements) EXPECT_TRUE(e.bitmap.IsNull());
}

// Covers three ways for an element to be absent: a file that does not exist, an empty name and a
// missing section. The gaps between digits must still be read although the time digits themselves
// are gone.
TEST_F(LcdTest, MissingElementsAreAbsentAndOffsetsStillRead) {
    files.Set("LCD CDA Time Number", "Bitmap", "no-such-file.bmp");
    files.Set("LCD CDA Mute", "Bitmap", "");
    files.Erase("LCD CDA Play");
    files.Write();
    PanelFixture f(files);
    f.lcd.LoadLcdElements();
    for (int i : {LCD_TIME_NUMBER, LCD_MUTE, LCD_PLAY, LCD_LOGO}) {
        EXPECT_TRUE(f.state.lcdElements[i].bitmap.IsNull()) << i;
        EXPECT_EQ(f.state.lcdElements[i].rect, Rect{}) << i;
    }
    EXPECT_EQ(f.lcd.offset1Width, GAP1);
    EXPECT_EQ(f.lcd.offset2Width, GAP2);
}

TEST(LcdNoSkinTest, NoLcdSectionsGiveDefaultsAndZeroRects) {
    FixtureSkin files;
    files.Set("Main", "Background", "bg.bmp");
    files.Write();
    PanelFixture f(files);
    f.lcd.LoadLcdElements();
    f.lcd.ComputeDigitRects();
    for (const auto& e : f.state.lcdElements) EXPECT_TRUE(e.bitmap.IsNull());
    EXPECT_EQ(f.lcd.offset1Width, 4);
    EXPECT_EQ(f.lcd.offset2Width, 10);
    // With zero-sized digits only the default gap of 4 and the margin remain: 4 + 2 wide and 0 + 1
    // high.
    EXPECT_EQ(f.lcd.trackDigitsRect, (Rect{0, 0, 6, 1}));
    Bitmap target = Bitmap::Create(20, 20);
    DC dc(target);
    // Without bitmaps the drawing calls report 0, and so does a null target or a null strip.
    EXPECT_EQ(f.lcd.DrawTime(&dc), 0);
    EXPECT_EQ(f.lcd.DrawVolume(&dc), 0);
    EXPECT_EQ(f.lcd.DrawMute(&dc), 0);
    EXPECT_EQ(f.lcd.DrawStripFrame(nullptr, Bitmap::Create(2, 2), 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(f.lcd.DrawStripFrame(&dc, Bitmap(), 0, 0, 0, 1, 1), 0);
}

// One layout with its expected groups. The element rects are in skin coordinates, the four results
// in window coordinates.
struct DigitRectCase {
    const char* name;
    float scale;
    int grid;
    Rect time;  // the time-number element's rect
    Rect track;
    Rect hours, minutes, seconds, trackDigits;
};

// The gaps are the defaults of 4 and 10, as no skin is loaded. Unscaled, the minutes start at 10 +
// 8 + 10 = 28 and end at 28 + 8 + 4 + 8 + 2 = 50. The margin of 2 right and 1 below is added after
// scaling: at 1.5 the hours' right edge 18 becomes 27, snaps down to 24 and ends at 26.
TEST(LcdDigitRectsTest, GroupsSpanTheirDigits) {
    const DigitRectCase cases[] = {
        {"unscaled",
         1.0f,
         1,
         {10, 5, 18, 17},
         {0, 0, 8, 12},
         {10, 5, 20, 18},
         {28, 5, 50, 18},
         {58, 5, 80, 18},
         {0, 0, 22, 13}},
        // Lefts, tops and the time rights snap to the grid of 4; the track right does not.
        {"scaled 1.5 on a grid of 4",
         1.5f,
         4,
         {10, 5, 18, 17},
         {3, 3, 11, 15},
         {12, 8, 26, 27},
         {40, 8, 74, 27},
         {84, 8, 118, 27},
         {4, 4, 37, 24}},
    };
    for (const auto& c : cases) {
        HeadlessDesktop desktop;
        FrameWindow window(desktop);
        PlayerState state;
        Scaler scaler(desktop);
        // The factors are set by hand, so the case does not depend on a screen size.
        scaler.scaleX = scaler.scaleY = c.scale;
        scaler.limitPosX = scaler.limitPosY = c.grid;
        FileBitmapLoader loader;
        Lcd lcd(state, scaler, window, loader, "", "");
        state.lcdElements[LCD_TIME_NUMBER].rect = c.time;
        state.lcdElements[LCD_TRACK_NUMBER].rect = c.track;
        lcd.ComputeDigitRects();
        EXPECT_EQ(lcd.hoursRect, c.hours) << c.name;
        EXPECT_EQ(lcd.minutesRect, c.minutes) << c.name;
        EXPECT_EQ(lcd.secondsRect, c.seconds) << c.name;
        EXPECT_EQ(lcd.trackDigitsRect, c.trackDigits) << c.name;
    }
}

// Unlike the digit groups, the extra pixel is added before scaling: a right edge of 20 becomes 21
// x 1.5 = 31.5, rounded to 32. Left and top snap down to the grid, so 15 becomes 12, while right
// and bottom do not.
TEST_F(LcdTest, InvalidateElementCoversTheElementPlusOnePixel) {
    struct Case {
        float scale;
        int grid;
        Rect skin, window;
    } cases[] = {
        {1.0f, 1, {100, 20, 120, 32}, {100, 20, 121, 33}},
        {1.5f, 4, {10, 5, 20, 9}, {12, 8, 32, 15}},
    };
    for (const auto& c : cases) {
        PanelFixture f(files);
        f.window.SetWindowPos(0, 0, 640, 480);
        // Clears the update area left by the resize, so that only the element's rectangle is
        // measured.
        f.window.UpdateWindow();
        f.scaler.scaleX = f.scaler.scaleY = c.scale;
        f.scaler.limitPosX = f.scaler.limitPosY = c.grid;
        f.lcd.InvalidateElement(c.skin);
        EXPECT_EQ(f.window.GetUpdateRect(), c.window);
        EXPECT_EQ(f.window.paints, 1);  // the resize paint only: nothing drawn yet
    }
}

TEST_F(LcdTest, ShowTimeInvalidatesOnlyTheGroupsThatChange) {
    PanelFixture f(files);
    f.Load();
    // Zero is what a freshly loaded panel already shows, so no group differs.
    f.lcd.ShowTime(0, false);
    EXPECT_TRUE(f.window.GetUpdateRect().IsEmpty());

    f.lcd.ShowTime((3600 + 2 * 60 + 3) * 1000, false);
    EXPECT_EQ(f.window.GetUpdateRect(),
              f.lcd.hoursRect.United(f.lcd.minutesRect).United(f.lcd.secondsRect));
    f.window.UpdateWindow();
    EXPECT_EQ(TimeShown(f), "1:02:03");

    // Milliseconds are dropped: the extra 999 do not carry the display on to second 5.
    f.lcd.ShowTime((3600 + 2 * 60 + 4) * 1000 + 999, false);
    EXPECT_EQ(f.window.GetUpdateRect(), f.lcd.secondsRect);
    f.window.UpdateWindow();

    // Already shown, with updateNow: nothing to invalidate, and the window is up to date at once.
    const int paints = f.window.paints;
    f.lcd.ShowTime((3600 + 2 * 60 + 4) * 1000, true);
    EXPECT_TRUE(f.window.GetUpdateRect().IsEmpty());
    f.lcd.ShowTime((3600 + 2 * 60 + 5) * 1000, true);
    // One paint for the two calls together, so the call that changed nothing did not paint.
    EXPECT_EQ(f.window.paints, paints + 1);
    EXPECT_TRUE(f.window.GetUpdateRect().IsEmpty());
    EXPECT_EQ(TimeShown(f), "1:02:05");

    f.lcd.ShowTime(10u * 3600 * 1000 + 59 * 60 * 1000 + 59 * 1000, true);  // hours modulo 10
    EXPECT_EQ(TimeShown(f), "0:59:59");
    // The largest count is 4294967 whole seconds, or 1193 hours, 2 minutes and 47 seconds; the
    // single hour digit keeps the 3.
    f.lcd.ShowTime(0xFFFFFFFFu, true);  // 1193:02:47
    EXPECT_EQ(TimeShown(f), "3:02:47");
}

// Only the last two digits are shown, so 123 reads 23. Unlike the time, the number is not compared
// with what is on screen before invalidating.
TEST_F(LcdTest, TrackNumberShowsTwoDigitsAndInvalidatesEveryTime) {
    PanelFixture f(files);
    f.Load();
    const std::pair<int, const char*> cases[] = {{7, "07"}, {123, "23"}, {0, "00"}, {45, "45"}};
    for (const auto& [track, shown] : cases) {
        f.lcd.ShowTrackNumber(track, false);
        EXPECT_EQ(f.window.GetUpdateRect(), f.lcd.trackDigitsRect);
        f.window.UpdateWindow();
        EXPECT_EQ(TrackShown(f), shown) << track;
        f.lcd.ShowTrackNumber(track, false);  // the same number again still invalidates
        EXPECT_EQ(f.window.GetUpdateRect(), f.lcd.trackDigitsRect);
        f.window.UpdateWindow();
    }
}

TEST_F(LcdTest, HiddenTrackDigitsShowTheBackgroundButTheLabelStays) {
    PanelFixture f(files);
    f.Load();
    f.lcd.ShowTrackNumber(12, true);
    f.state.trackDigitsHidden = 1;
    f.PaintAll();
    // Runs over both digits and the gap between them, so a leftover pixel of either digit is
    // found.
    for (int x = TRACK_X; x < TRACK_X + 2 * DIGIT_W + GAP1; ++x) {
        EXPECT_EQ(f.Pixel(x, TRACK_Y + 2), BG) << x;
    }
    EXPECT_EQ(f.Pixel(3, 31), TRACK_LABEL);
    f.state.trackDigitsHidden = 0;
    f.PaintAll();
    EXPECT_EQ(TrackShown(f), "12");
}

// A bar grows by an eighth of the strip's width, rounded down: level 3 of a 40-pixel strip is 15
// wide. At 42 pixels a step is 5, so level 7 gives 35, but level 8 jumps to the full 42 instead of
// 40.
TEST_F(LcdTest, VolumeBarsGrowInEighthsFromTheStripTop) {
    struct Case {
        int stripWidth;
        std::uint32_t left, right;
        int leftWidth, rightWidth;
    } cases[] = {
        {40, 3, 8, 15, 40},
        {40, 0, 1, 0, 5},
        {40, 7, 9, 35, 40},
        // Level 8 and above show the whole width, more than eight steps of 42 / 8.
        {42, 8, 7, 42, 35},
        {42, 0xFFFFFFFFu, 2, 42, 10},
    };
    for (const auto& c : cases) {
        QImage strip(c.stripWidth, VOLUME_H, QImage::Format_RGB32);
        // The lower half gets a different colour that must not appear on the panel: both bars are
        // cut from the strip's upper half.
        strip.fill(QColor::fromRgb(VOLUME_BOTTOM));
        for (int y = 0; y < VOLUME_H / 2; ++y) {
            for (int x = 0; x < c.stripWidth; ++x) strip.setPixel(x, y, 0xFF000000u | VOLUME_TOP);
        }
        files.Bitmap("volume.bmp", strip);
        PanelFixture f(files);
        f.Load();
        f.state.volumeLeft = c.left;
        f.state.volumeRight = c.right;
        f.PaintAll();
        for (int row = 0; row < VOLUME_H; ++row) {
            // The upper half of the area shows the left channel, the lower half the right one.
            const int width = row < VOLUME_H / 2 ? c.leftWidth : c.rightWidth;
            // Goes two columns beyond the strip to catch a bar drawn too wide.
            for (int x = 0; x < c.stripWidth + 2; ++x) {
                const std::uint32_t expected = x < width ? VOLUME_TOP : BG;
                ASSERT_EQ(f.Pixel(VOLUME_X + x, VOLUME_Y + row), expected)
                    << "width " << c.stripWidth << ", levels " << c.left << "/" << c.right << " at "
                    << x << "," << row;
            }
        }
    }
}

TEST_F(LcdTest, IndicatorsShowTheirOnFrameOnlyWhileTheirFlagIsSet) {
    PanelFixture f(files);
    f.Load();
    // The order matches the indicators' places from left to right, 8 pixels apart, so flag i
    // belongs to the pixel at 2 + 8 * i + 1.
    int* flags[] = {&f.state.muteOn, &f.state.repeatOn, &f.state.pausedIndicator,
                    &f.state.playingIndicator, &f.state.singleOn};
    // Lighting one flag at a time shows that no indicator reacts to another's flag.
    for (int lit = 0; lit < 5; ++lit) {
        for (int i = 0; i < 5; ++i) *flags[i] = (i == lit) ? 5 : 0;  // any non-zero is on
        f.PaintAll();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(f.Pixel(2 + 8 * i + 1, 13), i == lit ? ON : OFF)
                << "lit " << lit << ", indicator " << i;
        }
    }
}

TEST_F(LcdTest, TimeLabelsAreAllOrNone) {
    {
        PanelFixture f(files);
        f.Load();
        EXPECT_EQ(f.Pixel(61, 3), HOUR_LABEL);
        EXPECT_EQ(f.Pixel(67, 3), MIN_LABEL);
        EXPECT_EQ(f.Pixel(73, 3), SEC_LABEL);
    }
    // Removing one of the three labels must hide the other two as well, while the digits stay
    // visible.
    files.Erase("LCD Time Min");
    files.Write();
    PanelFixture f(files);
    f.Load();
    EXPECT_EQ(f.Pixel(61, 3), BG);
    EXPECT_EQ(f.Pixel(67, 3), BG);
    EXPECT_EQ(f.Pixel(73, 3), BG);
    EXPECT_EQ(TimeShown(f), "0:00:00");
}

TEST_F(LcdTest, ScaledPanelPlacesDigitsOnScaledPositions) {
    PanelFixture f(files);
    f.Stretch(1024, 768);  // 1.5 x 1.5
    f.Load();
    // The 100 x 40 panel at 1.5 in each direction.
    EXPECT_EQ(f.window.Surface().GetSize(), (Size{150, 60}));
    f.lcd.ShowTime(9 * 1000, true);
    // Seconds units at skin x 42 (window 63), 4 pixels wide (window 6).
    const int left = f.scaler.ScaleX(TIME_X + 4 * DIGIT_W + 2 * GAP2 + 2 * GAP1);
    EXPECT_EQ(f.Pixel(left, 5), DigitColor(9));
    EXPECT_EQ(f.Pixel(left + 5, 5), DigitColor(9));
    // The first pixel after the digit is background again, so the digit was neither stretched too
    // far nor drawn twice.
    EXPECT_EQ(f.Pixel(left + 6, 5), BG);
    EXPECT_EQ(f.Pixel(f.scaler.ScaleX(80), f.scaler.ScaleY(30)), LOGO);
    EXPECT_EQ(f.Pixel(149, 59), BG);
}

TEST_F(LcdTest, APaintOfTheSecondsChangesOnlyThatAreaOfTheWindow) {
    PanelFixture f(files);
    f.Load();
    // A copy with pixels of its own, so the paint below cannot change the picture it is compared
    // with.
    const QImage before = f.window.Surface().Image().copy();
    // A change nobody invalidated must not reach the screen with the seconds' paint.
    f.state.playingIndicator = 1;
    f.lcd.ShowTime(7000, true);
    const QImage after = f.window.Surface().Image();
    const Rect seconds = f.lcd.secondsRect;
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            ++changed;
            // The indicator's new state is still missing from the window here, because its area
            // lies outside the seconds.
            ASSERT_TRUE(seconds.Contains({x, y})) << x << "," << y;
        }
    }
    // Without this the test would also pass if nothing had been painted.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(TimeShown(f), "0:00:07");
}

}  // namespace
