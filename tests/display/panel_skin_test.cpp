// Loading the main skin: its failure messages and the corrections of out-of-range values.
#include "display/panel_skin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "display/panel_fixture.h"
#include "display/resources.h"

namespace {

// Google Test builds a new fixture object for each test, so skin edits in one test do not reach
// the next. SetUp writes the standard skin first; a test that changes entries afterwards must call
// Write() before it builds a PanelFixture and loads.
class PanelSkinTest : public ::testing::Test {
protected:
    void SetUp() override { files.WriteStandardSkin(); }
    FixtureSkin files;
};

// A failed load returns 0, shows one box owned by the panel window and leaves the window as it was
// created. A good load returns 1 and shows no box. Cases that need an unprotected logo write "0"
// themselves; the others keep the protection of the standard skin, under which a missing or plain
// logo fails the whole load.
TEST_F(PanelSkinTest, FailuresShowTheirMessageOwnedByThePanel) {
    struct Case {
        const char* name;
        // Runs after WriteStandardSkin() and before Write(), so a case states just its difference
        // from a skin that loads.
        std::function<void(FixtureSkin&)> change;
        const char* message;  // nullptr: loads without a message
    } cases[] = {
        {"no Background", [](FixtureSkin& s) { s.Erase("Main", "Background"); },
         "Resource File Missed : Main"},
        {"empty Background", [](FixtureSkin& s) { s.Set("Main", "Background", ""); },
         "Resource File Missed : Main"},
        {"background missing", [](FixtureSkin& s) { s.Set("Main", "Background", "gone.bmp"); },
         "Resource File Damaged : Main"},
        {"background not an image", [](FixtureSkin& s) { s.Set("Main", "Background", "logo.qsb"); },
         "Resource File Damaged : Main"},
        {"protected logo missing", [](FixtureSkin& s) { s.Set("Main", "Logo", "gone.qsb"); },
         "Resource File Damaged : Logo"},
        {"no logo at all, protected by default", [](FixtureSkin& s) { s.Erase("Main", "Logo"); },
         "Resource File Damaged : Logo"},
        {"plain logo where a protected one is due",
         [](FixtureSkin& s) { s.Set("Main", "Logo", "bg.bmp"); }, "Resource File Damaged : Logo"},
        {"unprotected logo missing",
         [](FixtureSkin& s) {
             s.Set("Main", "Logo Protected", "0");
             s.Erase("Main", "Logo");
         },
         nullptr},
        {"unprotected plain logo",
         [](FixtureSkin& s) {
             s.Set("Main", "Logo Protected", "0");
             s.Set("Main", "Logo", "bg.bmp");
         },
         nullptr},

        {"background wider than a skin image may be",
         [](FixtureSkin& s) {
             // One pixel high, so the width alone is what gets the image refused.
             s.SolidBitmap("wide.bmp", 8193, 1, 0x112233);
             s.Set("Main", "Background", "wide.bmp");
         },
         "Resource File Damaged : Main"},
    };
    for (const auto& c : cases) {
        // A fresh skin per case, apart from the fixture's files: an entry erased by the first case
        // would otherwise make later ones fail with the wrong message.
        FixtureSkin skin;
        skin.WriteStandardSkin();
        c.change(skin);
        skin.Write();
        PanelFixture f(skin);
        // Called directly because Load() would go on to the LCD and a full paint even after a
        // failure.
        const int result = f.skin.LoadMainSkin();
        if (!c.message) {
            EXPECT_EQ(result, 1) << c.name;
            EXPECT_TRUE(f.desktop.messageBoxes.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(result, 0) << c.name;
        // ASSERT rather than EXPECT, since element 0 is read next and an empty list has none.
        ASSERT_EQ(f.desktop.messageBoxes.size(), 1u) << c.name;
        const auto& box = f.desktop.messageBoxes[0];
        EXPECT_EQ(box.text, c.message) << c.name;
        EXPECT_EQ(box.caption, "Spindle Test") << c.name;
        EXPECT_EQ(box.owner, f.window.GetSafeHwnd()) << c.name;
        EXPECT_EQ(box.type, MB_OK) << c.name;
        // This is the rectangle PanelFixture creates the window with; a successful load would have
        // resized it to the background.
        EXPECT_EQ(f.window.GetWindowRect(), (Rect{0, 0, 10, 10})) << c.name;  // not placed
    }
}

TEST_F(PanelSkinTest, AnUnprotectedLogoThatDoesNotLoadIsNotDrawn) {
    files.Set("Main", "Logo Protected", "0");
    files.Set("Main", "Logo", "gone.bmp");
    files.Write();
    PanelFixture f(files);
    EXPECT_EQ(f.Load(), 1);
    EXPECT_TRUE(f.skin.logoBitmap.IsNull());
    // (85, 32) lies inside the 10 by 5 logo area at (80, 30), so the background colour there shows
    // that nothing was drawn.
    EXPECT_EQ(f.Pixel(85, 32), BG);
}

// No Stretch() call here, so the sizes stay those of the bitmaps: 100 by 40 for the background, 10
// by 5 for the logo.
TEST_F(PanelSkinTest, SizesCursorsAndWindowPlacement) {
    PanelFixture f(files);
    ASSERT_EQ(f.Load(), 1);
    EXPECT_EQ(f.skin.backgroundSize, (Size{100, 40}));
    EXPECT_EQ(f.skin.logoSize, (Size{10, 5}));
    EXPECT_EQ(f.skin.windowSize, (Size{100, 40}));
    EXPECT_EQ(f.skin.logoPos, (Point{80, 30}));
    // Without its own settings the move rectangle covers the whole background.
    EXPECT_EQ(f.skin.moveRect, (Rect{0, 0, 100, 40}));  // no [Move Rectangle]
    EXPECT_EQ(f.skin.moveCursor, LoadCursorA(IDC_MOVE_HAND));
    EXPECT_EQ(f.skin.buttonCursor, LoadCursorA(IDC_BUTTON_HAND));
    EXPECT_EQ(f.window.GetWindowRect(), (Rect{0, 0, 100, 40}));
    EXPECT_EQ(f.Pixel(85, 32), LOGO);
    f.skin.DeleteSkinBitmaps();
    EXPECT_TRUE(f.skin.backgroundBitmap.IsNull());
    EXPECT_TRUE(f.skin.logoBitmap.IsNull());
}

// Skin entries may use backslashes while the files lie in folders made with forward slashes, so
// the loader side has to translate them for both panel and LCD bitmaps.
TEST_F(PanelSkinTest, BitmapNamesWrittenWithBackslashesAreFoundInTheirFolders) {
    std::filesystem::create_directories(files.BitmapFolder() + "main/lcd");
    // 120 by 50 differs from the standard 100 by 40, so the size checked below proves that this
    // nested file was loaded.
    files.SolidBitmap("main/bg.bmp", 120, 50, BG);
    files.SolidBitmap("main/lcd/play.bmp", 8, 4, LOGO);
    files.Set("Main", "Background", "main\\bg.bmp");
    files.Set("LCD CDA Play", "Bitmap", "main\\lcd\\play.bmp");
    files.Write();
    PanelFixture f(files);
    ASSERT_EQ(f.Load(), 1);
    EXPECT_TRUE(f.desktop.messageBoxes.empty());
    EXPECT_EQ(f.skin.backgroundSize, (Size{120, 50}));
    EXPECT_FALSE(f.state.lcdElements[LCD_PLAY].bitmap.IsNull());
}

// 1024 / 640 and 768 / 480 are both 1.6, which gives a factor of 1.5. The 200 by 100 background
// becomes 300 by 150, the position (100, 33) becomes (150, 50), and the 10 by 5 logo becomes 15 by
// 8 because 7.5 rounds up.
TEST_F(PanelSkinTest, ScaledAndSnappedWindow) {
    files.SolidBitmap("bg.bmp", 200, 100, BG);
    files.SetSetting("Panel Position", "X", "100");
    files.SetSetting("Panel Position", "Y", "33");
    files.Write();
    PanelFixture f(files);
    f.Stretch(1024, 768);
    ASSERT_EQ(f.skin.LoadMainSkin(), 1);
    EXPECT_EQ(f.skin.windowSize, (Size{300, 150}));
    EXPECT_EQ(f.window.GetWindowRect(), (Rect{150, 50, 450, 200}));  // 49.5 rounds up
    EXPECT_EQ(f.skin.logoPos, (Point{120, 45}));
    EXPECT_EQ(f.skin.logoScaledSize, (Size{15, 8}));

    // The same skin on a grid of 8: the scaled size 300 by 150 drops to 296 by 144 and the
    // position (150, 50) to (144, 48). Right and bottom follow from these, 144 + 296 = 440 and 48
    // + 144 = 192. The grid is set before loading because loading applies it.
    PanelFixture g(files);
    g.Stretch(1024, 768);
    g.scaler.limitPosX = 8;
    g.scaler.limitPosY = 8;
    ASSERT_EQ(g.skin.LoadMainSkin(), 1);
    EXPECT_EQ(g.skin.windowSize, (Size{296, 144}));
    EXPECT_EQ(g.window.GetWindowRect(), (Rect{144, 48, 440, 192}));
    EXPECT_EQ(g.skin.logoScaledSize, (Size{8, 8}));

    // A grid larger than the panel must not leave a window nobody can see.
    PanelFixture h(files);
    h.Stretch(1024, 768);
    h.scaler.limitPosY = 2147483647;
    ASSERT_EQ(h.skin.LoadMainSkin(), 1);
    EXPECT_EQ(h.skin.windowSize, (Size{300, 150}));
    // The scaled Y of 50 snaps to 0 on this grid, but the height of 150 is kept because snapping
    // would make it 0. X has no grid and stays at 150.
    EXPECT_EQ(h.window.GetWindowRect(), (Rect{150, 0, 450, 150}));
}

// Corrections are made in skin pixels against the 100 by 40 background, then scaled. A right edge
// before the left one moves to the background's edge: 10 to 5 becomes 10 to 100, scaled 15 to 150.
// Equal edges are left alone and give an empty rectangle. Negative left and top become 0, and
// edges beyond the background are cut back to it.
TEST_F(PanelSkinTest, MoveRectangleCorrections) {
    struct Case {
        const char* name;
        int left, top, right, bottom;  // -1: key not written
        Rect expected;                 // window coordinates, scale 1.5
    } cases[] = {
        {"none", -1, -1, -1, -1, {0, 0, 150, 60}},
        {"inside", 10, 4, 30, 20, {15, 6, 45, 30}},
        {"right before left", 10, 0, 5, 20, {15, 0, 150, 30}},
        {"right equal to left: empty", 10, 0, 10, 20, {15, 0, 15, 30}},
        {"beyond the background", 0, 0, 500, 41, {0, 0, 150, 60}},
        {"negative left and top", -20, -3, 20, 20, {0, 0, 30, 30}},
        {"bottom before top", 0, 30, 20, 10, {0, 45, 30, 60}},
    };
    for (const auto& c : cases) {
        FixtureSkin skin;
        skin.WriteStandardSkin();
        const std::pair<const char*, int> keys[] = {
            {"Left", c.left}, {"Top", c.top}, {"Right", c.right}, {"Bottom", c.bottom}};
        for (const auto& [key, value] : keys) {
            // -1 marks a missing key in the table, so it cannot also be tested as a value; the
            // negative case uses -20 and -3 instead.
            if (value != -1) skin.SetSetting("Move Rectangle", key, std::to_string(value));
        }
        skin.Write();
        PanelFixture f(skin);
        f.Stretch(1024, 768);
        // A grid of 4 would turn 15 into 12 and 150 into 148, so the expected values show whether
        // snapping has crept in.
        f.scaler.limitPosX = f.scaler.limitPosY = 4;  // the move rectangle is never snapped
        ASSERT_EQ(f.skin.LoadMainSkin(), 1) << c.name;
        EXPECT_EQ(f.skin.moveRect, c.expected) << c.name;
    }
}

// A coordinate out of range falls back to 0 instead of moving to the nearest edge, and the axes
// are judged separately: (20, -1) gives (20, 0). The limits 640 and 480 are themselves accepted;
// 641 and 481 are not.
TEST_F(PanelSkinTest, PanelPositionIsLimitedToTheScreen) {
    struct Case {
        int x, y;
        Point expected;
    } cases[] = {
        {-5, 10, {0, 10}},
        {640, 480, {640, 480}},
        {641, 481, {0, 0}},
        {20, -1, {20, 0}},
    };
    for (const auto& c : cases) {
        // Both keys are overwritten in every round, so one skin can serve all cases.
        files.SetSetting("Panel Position", "X", std::to_string(c.x));
        files.SetSetting("Panel Position", "Y", std::to_string(c.y));
        files.Write();
        PanelFixture f(files);
        ASSERT_EQ(f.skin.LoadMainSkin(), 1);
        const Rect r = f.window.GetWindowRect();
        EXPECT_EQ((Point{r.left, r.top}), c.expected) << c.x << "," << c.y;
    }
}

// The largest position is the window size less the logo size: 100 - 10 = 90 and 40 - 5 = 35. One
// pixel more, or a negative value, puts that axis at 0 and leaves the other as written.
TEST_F(PanelSkinTest, LogoIsKeptInsideTheWindow) {
    struct Case {
        int x, y;
        Point expected;
    } cases[] = {
        {80, 30, {80, 30}}, {90, 35, {90, 35}}, {91, 36, {0, 0}},
        {-1, 10, {0, 10}},  {10, -4, {10, 0}},
    };
    for (const auto& c : cases) {
        files.Set("Main", "Logo X", std::to_string(c.x));
        files.Set("Main", "Logo Y", std::to_string(c.y));
        files.Write();
        PanelFixture f(files);
        ASSERT_EQ(f.Load(), 1);
        EXPECT_EQ(f.skin.logoPos, c.expected) << c.x << "," << c.y;
        // One pixel in from the logo's top left corner, so the corrected position is checked in
        // the painted picture as well.
        EXPECT_EQ(f.Pixel(c.expected.x + 1, c.expected.y + 1), LOGO) << c.x << "," << c.y;
    }
}

}  // namespace
