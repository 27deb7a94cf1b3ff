/*
 * Checks which player operations and on-screen display notices the keyboard triggers. Key-downs
 * and key-ups are fed straight into the map, which acts through one recording player and logs
 * everything in order. Most keys act on release, while Escape, Ctrl+F1 and the volume keys act
 * when they go down. A Windows key arms a guard, kept by a one-second timer on the panel, which
 * swallows the next release of E, M or P; the tests move the simulated clock to see when it ends.
 */
#include "input/keyboard_map.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "core/timer_ids.h"
#include "framework/key_codes.h"
#include "platform/remote/osd_codes.h"
#include "support/headless_desktop.h"
#include "support/recording_player.h"
#include "support/test_panel.h"

namespace {

struct KeyboardTest : ::testing::Test {
    HeadlessDesktop desktop;
    TestPanel window{desktop};
    PlayerState state;
    PanelSettings settings;
    CallLog log;
    RecordingPlayer player{state, log};
    // The same recording player stands behind four roles, so display notices and operations share
    // one log and their order is visible.
    KeyboardMap keys{state, settings, window, desktop, player, player, player, player};

    void SetUp() override {
        ASSERT_TRUE(window.Create("CTestPanel", "panel", 0, {0, 0, 100, 50}));
        window.ShowWindow(SW_SHOW);
        // Passes the guard timer's ticks to the map; without it the guard would never run out by
        // itself.
        window.timers[TIMER_WIN_GUARD] = [this] { keys.OnWinGuardTimer(); };
        state.trackCount = 5;
    }
    void Down(UINT vk) { keys.OnKeyDown(vk, 1, 0); }
    // The key data is what Windows sends with a key-up: a repeat count of 1 and the top two bits
    // set, for a key that was down and is being released.
    void Up(UINT vk) { keys.OnKeyUp(vk, 1, 0xC0000001u); }
    void Press(UINT vk) {
        Down(vk);
        Up(vk);
    }
};

TEST_F(KeyboardTest, KeyUpMap) {
    // The notice for M depends on the mute state before the toggle: 1 when sound is on, 4 when it
    // is already muted. P and F6 make the same choice, but only P sends a notice. F7 stops with
    // its notice when there are tracks and the status is not 0, and otherwise ejects without one.
    const struct {
        UINT vk;
        std::uint16_t tracks;
        std::uint32_t status;
        int muteOn;
        Calls calls;
    } cases[] = {
        {VK_RETURN, 5, 2, 0, {"CommitEnteredTrack"}},
        {VK_PRIOR, 5, 2, 0, {"StepTrack(previous)"}},
        {VK_NEXT, 5, 2, 0, {"StepTrack(next)"}},
        {VK_END, 5, 2, 0, {"ToggleMute"}},
        {'0', 5, 2, 0, {"EnterDigit(0)"}},
        {'7', 5, 2, 0, {"EnterDigit(7)"}},
        {'9', 5, 2, 0, {"EnterDigit(9)"}},
        {VK_NUMPAD0, 5, 2, 0, {"EnterDigit(0)"}},
        {VK_NUMPAD0 + 4, 5, 2, 0, {"EnterDigit(4)"}},
        {VK_NUMPAD9, 5, 2, 0, {"EnterDigit(9)"}},
        {'E', 5, 2, 0, {"EjectDisc"}},
        {'M', 5, 2, 0, {"NotifyOsd(1)", "ToggleMute"}},
        {'M', 5, 2, 1, {"NotifyOsd(4)", "ToggleMute"}},
        {'P', 5, 2, 0, {"EnsureDiscOpen", "NotifyOsd(257)", "TogglePause"}},
        {'P', 5, 1, 0, {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {'P', 5, 0, 0, {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {'P', 0, 2, 0, {"EnsureDiscOpen"}},
        {VK_F5, 5, 2, 0, {"SeekStep(backward)"}},
        {VK_F6, 5, 2, 0, {"EnsureDiscOpen", "TogglePause"}},
        {VK_F6, 5, 1, 0, {"EnsureDiscOpen", "PlayDisc"}},
        {VK_F6, 0, 0, 0, {"EnsureDiscOpen"}},
        {VK_F7, 5, 2, 0, {"NotifyOsd(258)", "StopDisc"}},
        {VK_F7, 5, 1, 0, {"NotifyOsd(258)", "StopDisc"}},
        {VK_F7, 5, 0, 0, {"EjectDisc"}},
        {VK_F7, 0, 2, 0, {"EjectDisc"}},
        {VK_F8, 5, 2, 0, {"SeekStep(forward)"}},
        {VK_F9, 5, 2, 0, {"NotifyOsd(261)", "StepTrack(previous)"}},
        {VK_F11, 5, 2, 0, {"NotifyOsd(262)", "StepTrack(next)"}},
        // Keys without a release action.
        {VK_F10, 5, 2, 0, {}},
        {VK_F12, 5, 2, 0, {}},
        {VK_F1, 5, 2, 0, {}},
        {VK_ADD, 5, 2, 0, {}},
        {VK_SUBTRACT, 5, 2, 0, {}},
        {VK_ESCAPE, 5, 2, 0, {}},
        {'A', 5, 2, 0, {}},
        {0x24, 5, 2, 0, {}},
    };
    // Set so that the Escape row means something: even with closing by Escape allowed, its release
    // does nothing.
    settings.escapeClose = 1;
    for (const auto& c : cases) {
        log.Clear();
        state.trackCount = c.tracks;
        player.status = c.status;
        state.muteOn = c.muteOn;
        Up(c.vk);
        EXPECT_EQ(log.calls, c.calls)
            << "vk " << c.vk << " tracks " << c.tracks << " status " << c.status;
    }
}

TEST_F(KeyboardTest, KeyDownMap) {
    // F1 closes only with Ctrl held and whatever escapeClose says; Escape closes only with
    // escapeClose set.
    const struct {
        UINT vk;
        int escapeClose;
        bool ctrl;
        Calls calls;
    } cases[] = {
        {VK_ESCAPE, 0, false, {}},
        {VK_ESCAPE, 1, false, {"PostClose"}},
        {VK_ADD, 0, false, {"VolumeUp"}},
        {VK_SUBTRACT, 0, false, {"VolumeDown"}},
        {VK_F1, 0, false, {}},
        {VK_F1, 0, true, {"PostClose"}},
        {VK_F1, 1, true, {"PostClose"}},
        // Release-only keys do nothing when they go down.
        {VK_F8, 0, false, {}},
        {'E', 0, false, {}},
        {'5', 0, false, {}},
        {VK_RETURN, 0, false, {}},
    };
    for (const auto& c : cases) {
        log.Clear();
        settings.escapeClose = c.escapeClose;
        // The desktop reports the keys listed here as held, which stands in for a real Ctrl key.
        // It is set anew for each row so Ctrl does not stay down.
        desktop.keysDown = c.ctrl ? std::vector<int>{VK_CONTROL} : std::vector<int>{};
        Down(c.vk);
        EXPECT_EQ(log.calls, c.calls) << "vk " << c.vk << " ctrl " << c.ctrl;
    }
}

TEST_F(KeyboardTest, AutoRepeatedVolumeKeyStepsEachTime) {
    // A held key repeats its key-down. The volume key acts on each of the three, while F8 acts on
    // its single release and so seeks once.
    for (int i = 0; i < 3; ++i) Down(VK_ADD);
    Up(VK_ADD);
    for (int i = 0; i < 3; ++i) Down(VK_F8);
    Up(VK_F8);
    EXPECT_EQ(log.calls, (Calls{"VolumeUp", "VolumeUp", "VolumeUp", "SeekStep(forward)"}));
}

TEST_F(KeyboardTest, WindowsKeyGuardOnlyEndsOnTheNextGuardedRelease) {
    for (UINT win : {VK_LWIN, VK_RWIN}) {
        for (UINT letter : {UINT{'E'}, UINT{'M'}, UINT{'P'}}) {
            log.Clear();
            Down(win);
            EXPECT_TRUE(window.HasTimer(TIMER_WIN_GUARD));
            // 400 ms is well inside the guard's second, so it is the letter's release and not the
            // timer that ends the guard here.
            desktop.RunFor(400);
            Press(letter);
            EXPECT_TRUE(log.calls.empty()) << "win " << win << " letter " << letter;
            EXPECT_FALSE(keys.GuardArmed());
            EXPECT_FALSE(window.HasTimer(TIMER_WIN_GUARD));
            // Releasing the Windows key must not arm the guard again, or the next letter would be
            // swallowed too.
            Up(win);
            Press(letter);  // the guard is over: the letter acts again
            EXPECT_FALSE(log.calls.empty()) << "win " << win << " letter " << letter;
        }
    }
}

TEST_F(KeyboardTest, GuardEndsOneSecondAfterTheLastWindowsKeyDown) {
    Down(VK_LWIN);
    Up(VK_LWIN);
    // 999 ms still leaves the guard armed and the next millisecond ends it. Releasing the Windows
    // key at once did not shorten it.
    desktop.RunFor(999);
    EXPECT_TRUE(keys.GuardArmed());
    desktop.RunFor(1);
    EXPECT_FALSE(keys.GuardArmed());
    EXPECT_FALSE(window.HasTimer(TIMER_WIN_GUARD));
    desktop.RunFor(200);
    Up('E');
    EXPECT_EQ(log.calls, (Calls{"EjectDisc"}));

    // A held Windows key repeats its key-down, and each one restarts the second.
    log.Clear();
    Down(VK_RWIN);
    desktop.RunFor(800);
    Down(VK_RWIN);
    // 1600 ms have passed since the first key-down but only 800 since the second, so the guard is
    // still on and swallows the E.
    desktop.RunFor(800);
    EXPECT_TRUE(keys.GuardArmed());
    Up('E');
    EXPECT_TRUE(log.calls.empty());
}

// Only E, M and P are guarded. Other releases act as usual and do not use the guard up, so it is
// still armed after all of them.
TEST_F(KeyboardTest, GuardLeavesOtherKeysAlone) {
    player.status = 2;
    Down(VK_LWIN);
    for (UINT vk : {UINT{'3'}, VK_NUMPAD0 + 2, VK_F5, VK_F8, VK_F9, VK_F11, VK_RETURN, VK_END}) {
        Up(vk);
    }
    EXPECT_EQ(log.calls,
              (Calls{"EnterDigit(3)", "EnterDigit(2)", "SeekStep(backward)", "SeekStep(forward)",
                     "NotifyOsd(261)", "StepTrack(previous)", "NotifyOsd(262)", "StepTrack(next)",
                     "CommitEnteredTrack", "ToggleMute"}));
    EXPECT_TRUE(keys.GuardArmed());
}

TEST_F(KeyboardTest, F6RestoresAMinimisedPanelFirst) {
    // Without tracks, F6 stops after EnsureDiscOpen, which keeps the log to one entry and shows
    // that the restore does not depend on a disc.
    state.trackCount = 0;
    window.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(window.IsIconic());
    Up(VK_F6);
    EXPECT_FALSE(window.IsIconic());
    EXPECT_EQ(desktop.BackendOf(window)->shows.back(), SW_RESTORE);
    EXPECT_EQ(log.calls, (Calls{"EnsureDiscOpen"}));
}

}  // namespace
