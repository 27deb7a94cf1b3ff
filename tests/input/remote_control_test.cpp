// The panel's side of the remote control: which keys it takes, what each does on which key
// state, what it tells the on-screen display, and NEXT/PREV held into a fast scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/remote/remote_keys.h"
#include "support/remote_doubles.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Key data as the stand-in library decodes it.
LPARAM Data(std::uint16_t state, std::int32_t repeat = 0) {
    // The key state fills the low 16 bits and the repeat count starts at bit 16: state 1 with
    // repeat 2 gives 1 + 2 * 65536 = 131073.
    return static_cast<LPARAM>(state) | (static_cast<LPARAM>(repeat) << 16);
}
const LPARAM PRESSED = Data(REMOTE_KEY_PRESSED);
const LPARAM RELEASED = Data(REMOTE_KEY_RELEASED);

struct Loaded : RemoteRig {
    explicit Loaded(PanelSettings s = {}) : RemoteRig(FAKE_REMOTE_DIR, s) {
        EXPECT_EQ(client->LoadRemoteLibrary(), 1);
    }
};

}  // namespace

TEST(RemoteKeyTaking, AnswersAndRepostsByCode) {
    // Taken is the answer to the sender and reposted tells whether the panel got a command of its
    // own. The two mostly agree, but 4356 and 4357 are reposted although the answer is 0.
    struct Case {
        WPARAM code;
        LRESULT taken;
        bool reposted;
    };
    const Case cases[] = {
        {256, 1, true},  {512, 1, true},  {521, 1, true},   {522, 0, false},  {544, 1, true},
        {1296, 1, true}, {1297, 1, true}, {1298, 0, false}, {1312, 1, true},  {1791, 0, false},
        {1792, 1, true}, {1795, 1, true}, {1797, 1, true},  {1798, 0, false}, {1808, 1, true},
        {1809, 1, true}, {1824, 1, true}, {1825, 1, true},  {3856, 1, true},  {4356, 0, true},
        {4357, 0, true}, {0, 0, false},   {5000, 0, false},
    };
    Loaded rig;
    for (const auto& c : cases) {
        // The counter is reset for each row, so it shows 0 or 1 for this key alone.
        rig.panel.commands = 0;
        EXPECT_EQ(rig.Key(c.code, Data(7)), c.taken) << "code " << c.code;
        EXPECT_EQ(rig.panel.commands, c.reposted ? 1 : 0) << "code " << c.code;
    }
    // State 7 is no key state: none of them did anything.
    EXPECT_THAT(rig.log.calls, IsEmpty());
}

TEST(RemoteKeyTaking, ForegroundKeysOnlyWhilePanelIsForeground) {
    Loaded rig;
    auto* backend = rig.desktop.BackendOf(rig.panel);
    ASSERT_NE(backend, nullptr);
    // While the panel is in the background these keys are neither taken nor reposted, even in the
    // released state they act on.
    for (WPARAM code : {REMOTE_KEY_MINIMIZE_FOREGROUND, REMOTE_KEY_RESTORE_FOREGROUND}) {
        backend->active = false;
        rig.panel.commands = 0;
        EXPECT_EQ(rig.Key(code, RELEASED), 0) << code;
        EXPECT_EQ(rig.panel.commands, 0) << code;
    }
    EXPECT_THAT(rig.log.calls, IsEmpty());

    backend->active = true;
    // The press is taken as well, although it does nothing; the log shows one call for each
    // release only.
    EXPECT_EQ(rig.Key(REMOTE_KEY_MINIMIZE_FOREGROUND, PRESSED), 1);
    EXPECT_EQ(rig.Key(REMOTE_KEY_MINIMIZE_FOREGROUND, RELEASED), 1);
    EXPECT_EQ(rig.Key(REMOTE_KEY_RESTORE_FOREGROUND, RELEASED), 1);
    EXPECT_THAT(rig.log.calls, ElementsAre("MinimizePanel", "RestorePanel"));
}

// Each key acts on one state only, and sends its notification before the operation (after it
// for the volume).
TEST(RemoteKeyActions, ActOnTheirStateInOrder) {
    // Only the volume keys, 1296 and 1297, act on the pressed state; the others wait for the
    // release, so holding them does not run them again.
    struct Case {
        WPARAM code;
        std::uint16_t actsOn;
        Calls calls;
    };
    const std::uint16_t P = REMOTE_KEY_PRESSED;
    const std::uint16_t R = REMOTE_KEY_RELEASED;
    const Case cases[] = {
        {256, R, {"PostClose"}},
        {512, R, {"EnterDigit(0)"}},
        {521, R, {"EnterDigit(9)"}},
        {1296, P, {"VolumeUp", "NotifyOsdVolume"}},
        {1297, P, {"VolumeDown", "NotifyOsdVolume"}},
        {1312, R, {"NotifyOsd(1)", "ToggleMute"}},
        {1792, R, {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {1793, R, {"NotifyOsd(257)", "TogglePause"}},
        {1794, R, {"NotifyOsd(258)", "StopDisc"}},
        {1824, R, {"NotifyOsd(259)", "SeekStep(forward)"}},
        {1825, R, {"NotifyOsd(260)", "SeekStep(backward)"}},
        {3856, R, {"EjectDisc"}},
        {4356, R, {"MinimizePanel"}},
        {4357, R, {"RestorePanel"}},
    };
    for (const auto& c : cases) {
        // A new rig for each row, so that no track count, mute or status carries over from the key
        // before.
        Loaded rig;
        const std::uint16_t other = c.actsOn == P ? R : P;
        // Both the opposite state and a state of 1, which is neither pressed nor released, must
        // give 0 and leave the log empty before the right one is tried.
        EXPECT_EQ(rig.remote->OnRemoteCommand(c.code, Data(other)), 0) << c.code;
        EXPECT_EQ(rig.remote->OnRemoteCommand(c.code, Data(1)), 0) << c.code;
        EXPECT_THAT(rig.log.calls, IsEmpty()) << c.code;
        // Calls the handler directly, past the step that decides whether a key is taken, so the
        // result is that of the action itself.
        EXPECT_EQ(rig.remote->OnRemoteCommand(c.code, Data(c.actsOn)), 1) << c.code;
        EXPECT_EQ(rig.log.calls, c.calls) << c.code;
    }
}

TEST(RemoteKeyActions, TakenAndIgnoredKeyDoesNothing) {
    Loaded rig;
    // Taking a key and acting on it are separate answers: Key gives 1 in both states, while the
    // handler gives 0.
    EXPECT_EQ(rig.Key(REMOTE_KEY_TAKEN_IGNORED, PRESSED), 1);
    EXPECT_EQ(rig.Key(REMOTE_KEY_TAKEN_IGNORED, RELEASED), 1);
    EXPECT_EQ(rig.remote->OnRemoteCommand(REMOTE_KEY_TAKEN_IGNORED, RELEASED), 0);
    EXPECT_THAT(rig.log.calls, IsEmpty());
}

TEST(RemoteKeyActions, VolumeStepsOnEveryPressedReport) {
    Loaded rig;
    // The repeat count is not looked at: reports 0, 1 and 2 each step the volume and notify the
    // display. The release adds nothing.
    for (int repeat = 0; repeat < 3; ++repeat)
        rig.Key(REMOTE_KEY_VOLUME_UP, Data(REMOTE_KEY_PRESSED, repeat));
    rig.Key(REMOTE_KEY_VOLUME_UP, RELEASED);
    EXPECT_THAT(rig.log.calls, ElementsAre("VolumeUp", "NotifyOsdVolume", "VolumeUp",
                                           "NotifyOsdVolume", "VolumeUp", "NotifyOsdVolume"));
}

// Unlike the keyboard's M key, which announces 4 when already muted, the remote key sends 1
// whatever the state was.
TEST(RemoteKeyActions, MuteAnnouncesMuteOnInEitherState) {
    for (int muted : {0, 1}) {
        Loaded rig;
        rig.state.muteOn = muted;
        rig.Key(REMOTE_KEY_MUTE, RELEASED);
        EXPECT_THAT(rig.log.calls, ElementsAre("NotifyOsd(1)", "ToggleMute")) << muted;
    }
}

TEST(RemoteKeyActions, PlayKeysFollowDiscAndStatus) {
    struct Case {
        const char* name;
        WPARAM code;
        std::uint16_t discTracks;
        std::uint32_t status;
        LRESULT result;
        Calls calls;
    };
    // Without a disc the two play keys part ways: play/pause gives up after EnsureDiscOpen and
    // returns 0, while play/stop still announces 256, calls PlayDisc and returns 1. Stop/eject
    // never calls EnsureDiscOpen, and announces the stop but not the eject.
    const Case cases[] = {
        {"play/pause playing",
         1795,
         5,
         CDAUDIO_PLAYING,
         1,
         {"EnsureDiscOpen", "NotifyOsd(257)", "TogglePause"}},
        {"play/pause paused",
         1795,
         5,
         CDAUDIO_PAUSED,
         1,
         {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {"play/pause no disc", 1795, 0, CDAUDIO_NOT_READY, 0, {"EnsureDiscOpen"}},
        {"play/stop playing",
         1796,
         5,
         CDAUDIO_PLAYING,
         1,
         {"EnsureDiscOpen", "NotifyOsd(258)", "StopDisc"}},
        {"play/stop stopped",
         1796,
         5,
         CDAUDIO_STOPPED,
         1,
         {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {"play/stop no disc",
         1796,
         0,
         CDAUDIO_NOT_READY,
         1,
         {"EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"}},
        {"stop/eject paused", 1797, 5, CDAUDIO_PAUSED, 1, {"NotifyOsd(258)", "StopDisc"}},
        {"stop/eject stopped", 1797, 5, CDAUDIO_STOPPED, 1, {"EjectDisc"}},
        {"stop/eject no disc", 1797, 0, CDAUDIO_NOT_READY, 1, {"EjectDisc"}},
    };
    for (const auto& c : cases) {
        Loaded rig;
        // The tracks are given to the player and not to the state, so the play keys learn of them
        // only through EnsureDiscOpen.
        rig.player.discTracks = c.discTracks;
        // The stop/eject key looks at the disc as it is, without opening one.
        if (c.code == REMOTE_KEY_STOP_EJECT) rig.state.trackCount = c.discTracks;
        rig.playback.status = c.status;
        EXPECT_EQ(rig.remote->OnRemoteCommand(c.code, RELEASED), c.result) << c.name;
        EXPECT_EQ(rig.log.calls, c.calls) << c.name;
    }
}

// The eject is still tried and logged; its failure comes back as the handler's result.
TEST(RemoteKeyActions, EjectAnswersWhatTheEjectDid) {
    Loaded rig;
    rig.player.ejectResult = 0;
    EXPECT_EQ(rig.remote->OnRemoteCommand(REMOTE_KEY_EJECT, RELEASED), 0);
    EXPECT_THAT(rig.log.calls, ElementsAre("EjectDisc"));
}

TEST(RemoteKeyActions, UndecodableKeyDataIsIgnored) {
    Loaded rig;
    // Whether a key is taken depends on its code, so unreadable key data is still answered with 1.
    // Only the handler, which needs the state, turns it down.
    EXPECT_EQ(rig.Key(REMOTE_KEY_PLAY, -1), 1);
    EXPECT_EQ(rig.remote->OnRemoteCommand(REMOTE_KEY_POWER, -1), 0);
    EXPECT_THAT(rig.log.calls, IsEmpty());
}

class RemoteHold : public ::testing::Test {
protected:
    // Sets up the two hold-to-scan settings, next first and previous second, with a wait of 1000
    // ms before a held key starts to scan.
    static PanelSettings Settings(int nextScan, int prevScan) {
        PanelSettings s;
        s.nextStartsFastForward = nextScan;
        s.prevStartsFastBackward = prevScan;
        s.fastKeyWaitMs = 1000;
        return s;
    }
};

TEST_F(RemoteHold, ShortNextStepsOneTrack) {
    Loaded rig(Settings(1, 1));
    rig.Key(REMOTE_KEY_NEXT, PRESSED);
    EXPECT_TRUE(rig.panel.HasTimer(TIMER_NEXT_HOLD));
    // 400 ms is short of the 1000 ms wait, so the release cancels the timer and steps. The 2000 ms
    // after it show that no scan starts late.
    rig.desktop.RunFor(400);
    rig.Key(REMOTE_KEY_NEXT, RELEASED);
    rig.desktop.RunFor(2000);
    EXPECT_THAT(rig.log.calls, ElementsAre("NotifyOsd(262)", "StepTrack(next)"));
    EXPECT_FALSE(rig.panel.HasTimer(TIMER_NEXT_HOLD));
}

TEST_F(RemoteHold, HeldNextScansAtTheWaitTimeAndItsReleaseDoesNotStep) {
    Loaded rig(Settings(1, 0));
    // Stands for a backward scan still going on; pressing NEXT has to end its timer.
    rig.panel.SetTimer(TIMER_FAST_BACKWARD, 150);
    rig.Key(REMOTE_KEY_NEXT, PRESSED);
    EXPECT_FALSE(rig.panel.HasTimer(TIMER_FAST_BACKWARD));
    rig.desktop.RunFor(500);
    // Further pressed reports of the same hold do not restart the wait.
    rig.Key(REMOTE_KEY_NEXT, Data(REMOTE_KEY_PRESSED, 1));
    // 500 + 499 = 999 ms since the first press, so nothing has run yet. Had the report at 500 ms
    // restarted the wait, the scan would not start 1 ms from here either.
    rig.desktop.RunFor(499);
    EXPECT_THAT(rig.log.calls, IsEmpty());
    rig.desktop.RunFor(1);
    EXPECT_THAT(rig.log.calls, ElementsAre("StartFastForward"));
    rig.desktop.RunFor(500);
    rig.Key(REMOTE_KEY_NEXT, RELEASED);
    EXPECT_THAT(rig.log.calls, ElementsAre("StartFastForward"));
    // The flag set by the scan is what makes this release skip the step. The release has to clear
    // it, or the next short press would do nothing.
    EXPECT_EQ(rig.state.nextHoldScanStarted, 0);
    // The next short press steps again.
    rig.Key(REMOTE_KEY_NEXT, PRESSED);
    rig.Key(REMOTE_KEY_NEXT, RELEASED);
    EXPECT_THAT(rig.log.calls,
                ElementsAre("StartFastForward", "NotifyOsd(262)", "StepTrack(next)"));
}

TEST_F(RemoteHold, WithoutTheSettingNextStepsHoweverLongItIsHeld) {
    Loaded rig(Settings(0, 0));
    rig.Key(REMOTE_KEY_NEXT, PRESSED);
    EXPECT_FALSE(rig.panel.HasTimer(TIMER_NEXT_HOLD));
    // Thirty reports 100 ms apart hold the key for 3000 ms, three times the wait. With the setting
    // off, that still gives a single step, on the release.
    for (int repeat = 1; repeat <= 30; ++repeat) {
        rig.desktop.RunFor(100);
        rig.Key(REMOTE_KEY_NEXT, Data(REMOTE_KEY_PRESSED, repeat));
    }
    rig.Key(REMOTE_KEY_NEXT, RELEASED);
    EXPECT_THAT(rig.log.calls, ElementsAre("NotifyOsd(262)", "StepTrack(next)"));
}

TEST_F(RemoteHold, PrevHoldsIntoBackwardScanOrStepsBack) {
    // Only the setting for PREV is on, which shows that each key follows its own setting. The hold
    // of 1200 ms passes the wait and scans; the one of 300 ms does not, and steps back.
    Loaded rig(Settings(0, 1));
    rig.Key(REMOTE_KEY_PREV, PRESSED);
    rig.desktop.RunFor(1200);
    rig.Key(REMOTE_KEY_PREV, RELEASED);
    rig.Key(REMOTE_KEY_PREV, PRESSED);
    rig.desktop.RunFor(300);
    rig.Key(REMOTE_KEY_PREV, RELEASED);
    rig.desktop.RunFor(2000);
    EXPECT_THAT(rig.log.calls,
                ElementsAre("StartFastBackward", "NotifyOsd(261)", "StepTrack(previous)"));
}

TEST_F(RemoteHold, RefusedScanLeavesTheReleaseToStep) {
    Loaded rig(Settings(1, 0));
    // Makes the player refuse to start a scan. The attempt is logged, but as no scan is under way
    // the release still steps, so a long press is not lost.
    rig.player.scanStarts = 0;
    rig.Key(REMOTE_KEY_NEXT, PRESSED);
    rig.desktop.RunFor(1500);
    rig.Key(REMOTE_KEY_NEXT, RELEASED);
    EXPECT_THAT(rig.log.calls,
                ElementsAre("StartFastForward", "NotifyOsd(262)", "StepTrack(next)"));
}
