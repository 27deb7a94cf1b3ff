// Dragging by the move rectangle, its cursor, and the close, minimize and restore actions.
#include "panel/window_interaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/panel_fixture.h"
#include "display/resources.h"

namespace {

// Drives a WindowInteraction against a window on a headless desktop and checks the cursor, the
// number of system moves and the window state it leaves behind. The tests call the handlers
// directly, and the callback given to the constructor records the messages passed on for default
// handling before the fixture's window gets them. The expected values rest on the setup: a 100 by
// 40 window at screen (200, 100) with a move rectangle from (10, 5) to (60, 30) in client
// coordinates.
class WindowInteractionTest : public ::testing::Test {
protected:
    WindowInteractionTest()
        : f(files), interaction(f.window, f.skin, [this](UINT msg, WPARAM w, LPARAM l) {
              defaults.push_back(msg);
              return f.window.SendMessage(msg, w,
                                          l);  // the fixture's window passes it to its default
          }) {
        f.window.SetWindowPos(200, 100, 100, 40);
        f.skin.moveRect = {10, 5, 60, 30};
        f.skin.moveCursor = LoadCursorA(IDC_MOVE_HAND);
        f.window.ShowWindow(SW_SHOW);
        f.desktop.RunPending();
    }
    HeadlessBackend& Backend() { return *f.desktop.BackendOf(f.window); }
    // OnSetCursor gets no position, so the point goes through the desktop's cursor position, which
    // is in screen coordinates: client (10, 5) becomes (210, 105).
    BOOL CursorAt(int clientX, int clientY, HWND under = nullptr) {
        f.desktop.cursorPos = {200 + clientX, 100 + clientY};
        return interaction.OnSetCursor(under ? under : f.window.GetSafeHwnd(), 1, WM_MOUSEMOVE);
    }

    // Declaration order matters: f is built from files, and interaction refers to f and, through
    // its callback, to defaults, so it comes last and is destroyed first.
    FixtureSkin files;
    PanelFixture f;
    std::vector<UINT> defaults;
    WindowInteraction interaction;
};

TEST_F(WindowInteractionTest, GrabHandInsideTheMoveRectangleOnly) {
    EXPECT_EQ(CursorAt(10, 5), 1);
    EXPECT_EQ(Backend().cursor, f.skin.moveCursor);
    // When the hand is set the message is consumed; passing it on would let the default handling
    // put the arrow back.
    EXPECT_TRUE(defaults.empty());

    const Point outside[] = {
        {60, 10}, {20, 30}, {9, 10}, {0, 0}};  // right and bottom edges are outside
    for (const Point p : outside) {
        // Starting from the hand makes the null below prove that the cursor was really replaced.
        Backend().cursor = f.skin.moveCursor;
        CursorAt(p.x, p.y);
        EXPECT_EQ(Backend().cursor, nullptr) << p.x << "," << p.y;  // the default arrow
    }
    // One entry for each outside point; the accepted point at (10, 5) added none.
    EXPECT_EQ(defaults, std::vector<UINT>(4, WM_SETCURSOR));

    // Over another window (a skin button) the panel's rectangle does not matter.
    Backend().cursor = nullptr;
    // Its address merely serves as a handle that differs from the panel's. The point (20, 10) lies
    // inside the rectangle, so the handle alone decides the outcome.
    int otherWindow = 0;
    CursorAt(20, 10, reinterpret_cast<HWND>(&otherWindow));
    EXPECT_EQ(Backend().cursor, nullptr);
    EXPECT_EQ(defaults.size(), 5u);
}

TEST_F(WindowInteractionTest, PressInsideStartsTheSystemMoveThenTheDefault) {
    interaction.OnLButtonDown(1, {10, 5});
    EXPECT_EQ(Backend().systemMoves, 1);
    interaction.OnLButtonDown(1, {60, 10});
    interaction.OnLButtonDown(1, {59, 30});
    EXPECT_EQ(Backend().systemMoves, 1);
    // Unlike the cursor message, a press reaches the default whether or not it started a move,
    // hence three entries for one move.
    EXPECT_EQ(defaults, std::vector<UINT>(3, WM_LBUTTONDOWN));

    // Left equals right, so no x satisfies 10 <= x < 10, not even the left edge itself.
    f.skin.moveRect = {10, 5, 10, 30};  // empty: no drag, no grab hand
    interaction.OnLButtonDown(1, {10, 10});
    EXPECT_EQ(Backend().systemMoves, 1);
    CursorAt(10, 10);
    EXPECT_EQ(Backend().cursor, nullptr);
}

TEST_F(WindowInteractionTest, CloseIsPostedMinimizeAndRestoreAct) {
    EXPECT_EQ(interaction.PostClose(), 1);
    EXPECT_TRUE(f.window.IsCreated());  // the caller's handling finishes first
    interaction.MinimizePanel();
    EXPECT_TRUE(f.window.IsIconic());
    interaction.RestorePanel();
    EXPECT_FALSE(f.window.IsIconic());
    EXPECT_EQ(f.window.GetWindowRect(), (Rect{200, 100, 300, 140}));
    // The close posted at the start is still queued; running the queue delivers it and destroys
    // the window.
    f.desktop.RunPending();
    EXPECT_FALSE(f.window.IsCreated());
    EXPECT_EQ(interaction.PostClose(), 0);  // no window left to post to
}

TEST(ResourcesTest, CursorsAreMonochromeHandsWithTheirHotSpots) {
    const std::pair<int, Point> cursors[] = {{IDC_MOVE_HAND, {14, 5}}, {IDC_BUTTON_HAND, {11, 4}}};
    for (const auto& [id, hotSpot] : cursors) {
        const HCURSOR cursor = LoadCursorA(id);
        ASSERT_TRUE(cursor) << id;
        EXPECT_EQ(cursor->hotSpot, hotSpot) << id;
        const QImage& image = cursor->image.Image();
        ASSERT_EQ(image.size(), QSize(32, 32)) << id;
        int black = 0, white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb p = image.pixel(x, y);
                // Transparent pixels may hold any colour, so the checks below cover just the
                // visible part.
                if (qAlpha(p) == 0) continue;
                ASSERT_EQ(qAlpha(p), 255) << id;
                // The mask drops the alpha byte, leaving pure black or pure white as the two
                // accepted colours.
                ASSERT_TRUE((p & 0xFFFFFF) == 0 || (p & 0xFFFFFF) == 0xFFFFFF) << id;
                ((p & 0xFFFFFF) == 0 ? black : white)++;
            }
        }
        EXPECT_GT(white, 100) << id;
        EXPECT_GT(black, 50) << id;
        // The hot spot sits on the hand, not in the transparent area around it.
        EXPECT_NE(qAlpha(image.pixel(hotSpot.x, hotSpot.y)), 0) << id;
    }
    EXPECT_NE(LoadCursorA(IDC_MOVE_HAND)->image.Image(),
              LoadCursorA(IDC_BUTTON_HAND)->image.Image());
    // An id without a cursor gives null.
    EXPECT_EQ(LoadCursorA(129), nullptr);

    const HICON icon = LoadIconA(IDI_PANEL_ICON);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image.GetSize(), (Size{32, 32}));
    EXPECT_EQ(qAlpha(icon->image.Image().pixel(0, 0)), 0);     // round: the corners are clear
    EXPECT_EQ(qAlpha(icon->image.Image().pixel(16, 16)), 0);   // the spindle hole
    EXPECT_EQ(qAlpha(icon->image.Image().pixel(16, 4)), 255);  // the disc
    EXPECT_EQ(LoadIconA(130), nullptr);
}

}  // namespace
