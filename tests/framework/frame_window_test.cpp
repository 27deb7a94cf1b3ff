/*
 * Drives a frame window on the headless desktop and checks which messages reach its handler, in
 * what order and with what effect. A recording subclass writes each message it handles to a log,
 * and the tests compare that log or the painted surface with what they expect. Sent messages run
 * at once, while posted messages, timers and delayed paints need the test to call RunPending or
 * RunFor. Time moves by those calls, so no test waits for a real clock.
 */
#include "framework/frame_window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/headless_desktop.h"

namespace {

// Messages without a case here go on to FrameWindow, so minimizing and closing still get their
// default handling. createResult and paintColor let a test steer the answers to WM_CREATE and
// WM_PAINT.
class RecordingWindow : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    std::vector<std::string> log;
    LRESULT createResult = 0;
    std::uint32_t paintColor = 0x112233;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_CREATE:
                log.push_back("create");
                return createResult;
            case WM_DESTROY:
                log.push_back("destroy");
                return 0;
            case WM_TIMER:
                log.push_back("timer " + std::to_string(w));
                return 0;
            case WM_PAINT:
                log.push_back("paint");
                // Far larger than the test window, so the clipping of the paint context decides
                // which pixels change.
                PaintDC()->FillRect({0, 0, 1000, 1000}, paintColor);
                return 0;
            case WM_USER:
                log.push_back("user " + std::to_string(w));
                if (w == 1) {
                    // The log entry after the post shows the order: "user 1 done" must come before
                    // "user 2", as a posted message waits until this handler has returned.
                    PostMessage(WM_USER, 2, 0);
                    log.push_back("user 1 done");
                }
                return 0;
            default:
                return FrameWindow::WindowProc(msg, w, l);
        }
    }
};

struct WindowFixture : ::testing::Test {
    HeadlessDesktop desktop;
    // Declared after the desktop it is built on, so it is constructed later and destroyed earlier.
    RecordingWindow window{desktop};
    // The rectangle holds edges, not a size: the window is 100 wide and 50 high.
    void Create() { ASSERT_TRUE(window.Create("", "Panel", 0, {10, 20, 110, 70})); }
};

// A result of -1 from WM_CREATE refuses the window. It already exists by then, so it still gets
// WM_DESTROY and Create reports failure.
TEST_F(WindowFixture, CreationRefusedByTheHandlerDestroysTheWindowAgain) {
    window.createResult = -1;
    EXPECT_FALSE(window.Create("", "Panel", 0, {0, 0, 10, 10}));
    EXPECT_EQ(window.log, (std::vector<std::string>{"create", "destroy"}));
    EXPECT_FALSE(window.IsCreated());
}

TEST_F(WindowFixture, PostedMessagesRunAfterTheCurrentHandler) {
    Create();
    window.SendMessage(WM_USER, 1, 0);
    desktop.RunPending();
    EXPECT_EQ(window.log, (std::vector<std::string>{"create", "user 1", "user 1 done", "user 2"}));
}

TEST_F(WindowFixture, TimersArriveAsWmTimerAndEndWithTheWindow) {
    Create();
    window.SetTimer(111, 2000);
    // A period of 2000 ticks at 2000 and 4000, as the end of the span counts. The second run would
    // add two more ticks if the timer outlived its window.
    desktop.RunFor(4000);
    window.DestroyWindow();
    desktop.RunFor(4000);
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"create", "timer 111", "timer 111", "destroy"}));
}

TEST_F(WindowFixture, PaintingChangesOnlyTheInvalidArea) {
    Create();
    window.ShowWindow(SW_SHOWNORMAL);
    desktop.RunPending();
    EXPECT_EQ(window.Surface().Pixel(50, 25), 0x112233u);
    // The new colour marks what the second paint touches; the rest must keep the colour of the
    // first.
    window.paintColor = 0xFF0000;
    Rect small{5, 5, 10, 10};
    window.InvalidateRect(&small, false);
    window.UpdateWindow();
    EXPECT_EQ(window.Surface().Pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(window.Surface().Pixel(9, 9), 0xFF0000u);
    // Right and bottom edges are exclusive: (9, 9) is inside the rectangle and (10, 10) is not.
    EXPECT_EQ(window.Surface().Pixel(10, 10), 0x112233u);
    EXPECT_EQ(desktop.BackendOf(window)->presented.back(), small);
}

TEST_F(WindowFixture, InvalidationWithoutUpdatePaintsOnceLater) {
    Create();
    Rect a{0, 0, 5, 5}, b{20, 20, 30, 30};
    window.InvalidateRect(&a, false);
    window.InvalidateRect(&b, false);
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "paint"), 0);
    desktop.RunPending();
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "paint"), 1);
    // The two invalid areas are merged into the smallest rectangle that holds both, and one paint
    // covers it.
    EXPECT_EQ(desktop.BackendOf(window)->presented.back(), (Rect{0, 0, 30, 30}));
}

TEST_F(WindowFixture, PostsFromOtherThreadsReachTheWindowAndStaleHandlesAreRefused) {
    Create();
    HWND hwnd = window.GetSafeHwnd();
    // Joined before RunPending, so the message is surely queued by then.
    std::thread([hwnd] { EXPECT_EQ(SpindlePostMessage(hwnd, WM_USER, 7, 0), 1); }).join();
    desktop.RunPending();
    EXPECT_EQ(window.log.back(), "user 7");
    window.DestroyWindow();
    // The handle value is still held here, but its window is gone, so the post is refused with 0
    // and nothing is queued.
    EXPECT_EQ(SpindlePostMessage(hwnd, WM_USER, 8, 0), 0);
}

TEST_F(WindowFixture, CloseDestroysAndMinimizeRestoreGoThroughTheBackend) {
    Create();
    window.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(window.IsIconic());
    window.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(window.IsIconic());
    // Posted, so the window is destroyed during RunPending and not inside this call.
    window.PostMessage(WM_CLOSE, 0, 0);
    desktop.RunPending();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(window.log.back(), "destroy");
}

// A null class or title leaves that property out of the search, so either one alone finds the
// window.
TEST_F(WindowFixture, FindsWindowsOfThisProcessByClassAndTitle) {
    Create();
    EXPECT_EQ(desktop.FindWindowA(nullptr, "Panel"), window.GetSafeHwnd());
    EXPECT_EQ(desktop.FindWindowA("SpindleFrame", nullptr), window.GetSafeHwnd());
    EXPECT_EQ(desktop.FindWindowA(nullptr, "Other"), nullptr);
}

}  // namespace
