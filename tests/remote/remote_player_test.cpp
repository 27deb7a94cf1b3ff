// Remote NEXT and PREV against the real player on a simulated drive: a short press steps a
// track, a long one turns into the player's fast scan, and its release leaves the scan running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/timer_ids.h"
#include "input/remote_control.h"
#include "platform/remote/dl_library_loader.h"
#include "platform/remote/osd_codes.h"
#include "platform/remote/remote_keys.h"
#include "player/cd_player.h"
#include "player/disc_lifecycle.h"
#include "support/headless_desktop.h"
#include "support/player_doubles.h"
#include "support/sim_drive.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

// RemoteControl needs a volume interface, but these tests send NEXT and PREV alone, so each call
// is accepted and dropped.
class NoVolume final : public VolumeControls {
public:
    void VolumeUp() override {}
    void VolumeDown() override {}
    void ToggleMute() override {}
    void SetVolumeLevel(std::uint32_t) override {}
};

// Routes as the panel does: remote messages to the remote control, timers to the player.
class Panel final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    // Both pointers stay null until SetUp has created the window, and TearDown clears them before
    // destroying it. Messages that arrive in between those points and creation or destruction
    // therefore go to FrameWindow.
    RemoteControl* remote = nullptr;
    CdPlayer* player = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (remote && msg == WM_REMOTE_KEY) return remote->OnRemoteKey(w, l);
        if (remote && msg == WM_REMOTE_COMMAND) return remote->OnRemoteCommand(w, l);
        // The timer id is not filtered here: each one goes to the player, and returning 0 keeps it
        // from FrameWindow.
        if (player && msg == WM_TIMER) {
            player->OnTimer(static_cast<UINT>(w));
            return 0;
        }
        return FrameWindow::WindowProc(msg, w, l);
    }
};

// The fixture wires the real remote control, disc lifecycle and player to doubles. Members are
// built in declaration order and several take references to earlier ones: the window needs the
// desktop, the player needs the disc, and the remote control needs the client and the player.
// Moving a member up would hand its constructor an object that does not exist yet.
struct RemotePlayer : ::testing::Test {
    HeadlessDesktop desktop;
    CallLog log;
    PlayerState state;
    SeekBurst burst;
    PanelSettings settings;
    Panel window{desktop};
    RecordingLcd lcd{&state, &log};
    RecordingOsd osd{&log};
    RecordingPanelActions actions{&log};
    NoVolume volume;
    SimDrive drive{desktop.Clock(), &log};
    DlRemoteLibraryLoader loader{"libKvxRmt32.so"};
    RemoteClient client{state, settings, window, loader, FAKE_REMOTE_DIR};
    DiscLifecycle disc{{state, burst, settings, window, lcd, drive}, drive, osd, client, actions};
    CdPlayer player{{state, burst, settings, window, lcd, drive}, disc};
    RemoteControl remote{state, settings, window, client, player, volume, actions, osd};

    void SetUp() override {
        // With both scans switched on, 1000 ms is the border the tests press around: 400 ms must
        // step a track, 1000 ms must start the scan.
        settings.nextStartsFastForward = 1;
        settings.prevStartsFastBackward = 1;
        settings.fastKeyWaitMs = 1000;
        PlaceLcdElementsApart(state);
        window.Create("", "Panel", 0, {0, 0, 200, 100});
        window.remote = &remote;
        window.player = &player;
        ASSERT_EQ(client.LoadRemoteLibrary(), 1);
        // The order matters from here: the disc goes in before OpenDisc, and simulated time passes
        // so that the track scan is over before PlayDisc.
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
        ASSERT_EQ(disc.OpenDisc(), 1);
        desktop.RunFor(1000);  // the initial track scan
        ASSERT_EQ(player.PlayDisc(), 1);
        desktop.RunFor(5000);
        // Drops what opening and starting the disc reported, so a test can compare the whole list
        // with the calls its own keys cause.
        osd.calls.clear();
    }
    void TearDown() override {
        window.remote = nullptr;
        window.player = nullptr;
        window.DestroyWindow();
    }
    // Key data as the stand-in library decodes it.
    void Key(WPARAM code, std::uint16_t keyState, std::int32_t repeat = 0) {
        // The state fills the low 16 bits and the repeat count sits above them: state 1 with
        // repeat 3 gives 0x30001, split again by a mask and a shift of 16.
        SpindlePostMessage(window.GetSafeHwnd(), WM_REMOTE_KEY, code,
                           static_cast<LPARAM>(keyState) | (static_cast<LPARAM>(repeat) << 16));
        // The key is only posted, so the loop has to run before the panel sees it.
        desktop.RunPending();
    }
};

}  // namespace

// The release comes at 400 of 1000 ms. The 2000 ms after it carry the clock well past the wait, so
// a wait that survived the release would show up as a scan.
TEST_F(RemotePlayer, NextReleasedEarlyStepsOneTrack) {
    ASSERT_EQ(state.currentTrack, 1);
    Key(REMOTE_KEY_NEXT, REMOTE_KEY_PRESSED);
    desktop.RunFor(400);
    Key(REMOTE_KEY_NEXT, REMOTE_KEY_RELEASED);
    desktop.RunFor(2000);
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(state.fastForwardActive, 0);
    // Comparing the full list also catches a second step or an unexpected display call.
    EXPECT_EQ(osd.calls,
              std::vector<std::string>{"NotifyOsd(" + std::to_string(OSD_NEXT_TRACK) + ")"});
}

// Stepping 999 ms and then 1 ms pins the start of the scan to the exact millisecond of the wait
// time.
TEST_F(RemotePlayer, NextHeldStartsFastForwardAtTheWaitTimeAndKeepsIt) {
    Key(REMOTE_KEY_NEXT, REMOTE_KEY_PRESSED);
    desktop.RunFor(999);
    EXPECT_EQ(state.fastForwardActive, 0);
    desktop.RunFor(1);
    EXPECT_EQ(state.fastForwardActive, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_FAST_FORWARD));
    // Repeats keep arriving 100 ms apart while the scan runs; none of them may step the track or
    // stop the scan.
    for (int repeat = 1; repeat <= 5; ++repeat) {
        desktop.RunFor(100);
        Key(REMOTE_KEY_NEXT, REMOTE_KEY_PRESSED, repeat);
    }
    Key(REMOTE_KEY_NEXT, REMOTE_KEY_RELEASED);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.fastForwardActive, 1) << "releasing the key does not end the scan";
    EXPECT_TRUE(window.HasTimer(TIMER_FAST_FORWARD));
    EXPECT_THAT(osd.calls, Not(Contains("NotifyOsd(" + std::to_string(OSD_NEXT_TRACK) + ")")));
    EXPECT_EQ(state.nextHoldScanStarted, 0);
}

// The key is held 200 ms beyond the wait and sends no repeats, so the scan has to start from the
// elapsed time alone and outlast the release.
TEST_F(RemotePlayer, PrevHeldStartsFastBackward) {
    Key(REMOTE_KEY_PREV, REMOTE_KEY_PRESSED);
    desktop.RunFor(1200);
    Key(REMOTE_KEY_PREV, REMOTE_KEY_RELEASED);
    EXPECT_EQ(state.fastBackwardActive, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_FAST_BACKWARD));
    EXPECT_THAT(osd.calls, Not(Contains("NotifyOsd(" + std::to_string(OSD_PREV_TRACK) + ")")));
}
