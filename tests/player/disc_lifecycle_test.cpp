// Opening and closing the disc, the tray, media arrival and removal, and the disc poll.
#include <gtest/gtest.h>

#include "framework/messages.h"
#include "player_fixture.h"

namespace {

using DiscLifecycle = PlayerFixture;

// Runs the life of a disc, from opening through scan and play to removal, over a simulated drive,
// window and desktop. The fixture's lifecycle and player objects work on one shared state; tests
// act through them, through timers or through window messages, then compare state, display and
// logged calls. Time moves as a test runs the desktop, so delays are checked to the millisecond.
// TIMER_INITIAL_SCAN finishes an opening, TIMER_DISC_ARRIVED starts one after new media, and
// TIMER_DISC_POLL opens or closes a disc without any message.
struct OpenCase {
    const char* name;
    std::uint16_t kind;
    bool present;
    const char* failing;  // operation made to fail, or ""
    int expected;
};

TEST_F(DiscLifecycle, OpenDiscAcceptsOnlyAudioDiscsItCanOpen) {
    const OpenCase cases[] = {
        {"audio", DISC_AUDIO, true, "", 1},
        {"mixed", DISC_MIXED, true, "", 1},
        {"data", 5, true, "", 0},
        {"kind zero", 0, true, "", 0},
        {"no disc", DISC_AUDIO, false, "", 0},
        {"no work drive", DISC_AUDIO, true, "BAYKIT_GetWorkDrive", 0},
        {"device does not open", DISC_AUDIO, true, "OpenCDAudio", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerState fresh;
        PlaceLcdElementsApart(fresh);
        // The row before may have left anything in the state, so it is replaced whole; that is why
        // the LCD elements have to be placed again each time.
        state = fresh;
        window.KillTimer(TIMER_INITIAL_SCAN);
        SimDisc disc = SimDisc::Audio({60000, 90000});
        disc.kind = c.kind;
        drive.InsertDisc(disc);
        if (!c.present) drive.RemoveDisc();
        if (*c.failing) drive.Fail(c.failing);
        log.Clear();

        EXPECT_EQ(lifecycle.OpenDisc(), c.expected);
        EXPECT_EQ(state.trackCount, c.expected ? 2 : 0);
        EXPECT_EQ(window.HasTimer(TIMER_INITIAL_SCAN), c.expected == 1);
        EXPECT_EQ(state.commandsEnabled, 0);
        EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
        const bool opened = !CallsOf({"OpenCDAudio"}).empty();
        // Kind, presence and work drive are checked before the device is touched. OpenCDAudio is
        // therefore logged just for the accepted discs and for the row in which that call itself
        // fails.
        EXPECT_EQ(opened, c.expected == 1 || std::string(c.failing) == "OpenCDAudio");
        if (*c.failing) drive.Heal(c.failing);
        if (c.expected) lifecycle.CloseDisc();
    }
}

TEST_F(DiscLifecycle, OpenDiscWithADiscOpenCallsNothing) {
    OpenAndScan();
    EXPECT_EQ(lifecycle.OpenDisc(), 1);
    // A repeated opening answers 1 without asking the drive anything. The check relies on
    // OpenAndScan leaving the log empty.
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(DiscLifecycle, InitialScanWithoutAutoShowSelectsTheFirstAudioTrackAtOnce) {
    settings.autoShow = 0;
    SimDisc disc = SimDisc::Audio({60000, 90000, 30000});
    // Track 1 becomes a data track, so the selection must pass over it: track 2 is chosen, and its
    // length, 90000, is shown.
    disc.tracks[0].audio = false;
    disc.kind = DISC_MIXED;
    drive.InsertDisc(disc);
    ASSERT_EQ(lifecycle.OpenDisc(), 1);
    EXPECT_EQ(state.commandsEnabled, 0);  // the tick comes from the loop, not from the opening
    desktop.RunPending();
    EXPECT_EQ(state.commandsEnabled, 1);
    EXPECT_FALSE(window.HasTimer(TIMER_INITIAL_SCAN));
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(2));
    EXPECT_EQ(state.trackLengthMs, 90000u);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(2));
    EXPECT_EQ(lcd.shownTrack, 2);
    EXPECT_EQ(lcd.shownTimeMs, 90000u);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
}

TEST_F(DiscLifecycle, InitialScanWithAutoShowShowsEachTrackForOneTickThenSelects) {
    ASSERT_EQ(lifecycle.OpenDisc(), 1);
    // One tick takes 100 ms, so 400 ms show the four tracks of the default disc, and the fifth
    // tick below selects track 1 and enables the commands.
    desktop.RunFor(400);
    EXPECT_EQ(lcd.tracks, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{60000, 90000, 30000, 120000}));
    EXPECT_EQ(state.commandsEnabled, 0);
    desktop.RunFor(100);  // N + 1 ticks
    EXPECT_EQ(state.commandsEnabled, 1);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(lcd.shownTrack, 1);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_INITIAL_SCAN));
}

TEST_F(DiscLifecycle, PlayOnOpenStartsPlayAtTheScansEndAndIsConsumed) {
    settings.autoShow = 0;
    ASSERT_EQ(lifecycle.OpenDisc(), 1);
    // A start's PLAY word is posted after the panel's creation opened the disc; the scan's
    // immediate tick still comes after it.
    desktop.Loop().Post([this] { state.playOnOpen = 1; });
    desktop.RunPending();
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(state.playOnOpen, 0);
}

TEST_F(DiscLifecycle, PlayDuringTheScanEndsItAndKeepsPlaying) {
    // Long enough that the scan still runs when the play clock first ticks.
    std::vector<std::uint32_t> lengths(12, 60000);
    // Twelve tracks need 13 ticks, 1300 ms in all, which outlasts the first second of play.
    drive.InsertDisc(SimDisc::Audio(lengths));
    ASSERT_EQ(lifecycle.OpenDisc(), 1);
    desktop.RunFor(200);
    state.playOnOpen = 1;  // asked for by another start too: play once, not twice
    ASSERT_EQ(player.PlayDisc(), 1);
    EXPECT_FALSE(window.HasTimer(TIMER_INITIAL_SCAN));
    EXPECT_EQ(state.commandsEnabled, 1);
    EXPECT_EQ(state.playOnOpen, 0);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(1));
    // A scan left running would go on to show track lengths and then select a track; instead the
    // three seconds of the play clock must be what the display ends on.
    desktop.RunFor(3000);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(lcd.shownTrack, 1);
    EXPECT_EQ(lcd.shownTimeMs, 3000u);
}

TEST_F(DiscLifecycle, AdoptingAPlayingDriveShowsTrackAndTimeAtOnce) {
    // The drive is already playing, 12.5 s into track 3, before the panel opens the disc. OpenDisc
    // must take track and time from the drive, skip the scan and let the music run on.
    drive.StartPlayingAt(drive.TrackStartMs(3) + 12500);
    ASSERT_EQ(lifecycle.OpenDisc(), 1);
    EXPECT_EQ(state.currentTrack, 3);
    EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(3));
    EXPECT_EQ(state.trackLengthMs, 30000u);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_EQ(state.commandsEnabled, 1);
    EXPECT_FALSE(window.HasTimer(TIMER_INITIAL_SCAN));
    EXPECT_EQ(
        CallsOf({"InvalidateElement", "ShowTrackNumber", "ShowTime"}),
        Calls({"InvalidateElement(Play)", "ShowTrackNumber(3, false)", "ShowTime(12500, true)"}));
    desktop.RunFor(1000);
    EXPECT_EQ(lcd.shownTimeMs, 13500u);
}

TEST_F(DiscLifecycle, EnsureDiscOpenOpensOnlyAnAudioDiscAndClearsPlayOnOpen) {
    state.playOnOpen = 1;
    SimDisc data = SimDisc::Audio({60000});
    data.kind = 7;
    drive.InsertDisc(data);
    EXPECT_EQ(player.EnsureDiscOpen(), 0);
    // A refused disc does not use up the request; it waits for one that opens.
    EXPECT_EQ(state.playOnOpen, 1);
    EXPECT_TRUE(CallsOf({"OpenCDAudio"}).empty());

    drive.InsertDisc(SimDisc::Audio({60000}));
    EXPECT_EQ(player.EnsureDiscOpen(), 1);
    EXPECT_EQ(state.playOnOpen, 0);
    EXPECT_EQ(state.trackCount, 1);
}

TEST_F(DiscLifecycle, CloseDiscClearsTheDiscButKeepsModes) {
    OpenAndPlay();
    state.repeatOn = 1;
    EXPECT_EQ(lifecycle.CloseDisc(), 1);
    // The device is stopped before it is closed, and the display is brought to zero last. Repeat
    // survives, because the modes belong to the panel and not to the disc.
    EXPECT_EQ(Actions(), Calls({"StopCurrentCDAudio()", "CloseCDAudio()", "InvalidateElement(Play)",
                                "InvalidateElement(Pause)", "ShowTrackNumber(0, false)",
                                "ShowTime(0, true)"}));
    EXPECT_EQ(state.trackCount, 0);
    EXPECT_EQ(state.currentTrack, 0);
    EXPECT_EQ(state.trackLengthMs, 0u);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(state.repeatOn, 1);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_FALSE(drive.IsOpen());
}

struct DeviceCase {
    const char* name;
    WPARAM event;
    DWORD type;
    WORD flags;
    // One bit for each drive letter, starting with A in bit 0, so D is bit 3, or 8.
    DWORD mask;
    bool arrivalTimer;
    bool closed;
};

TEST_F(DiscLifecycle, DeviceChangeActsOnlyOnMediaOfTheWorkDrive) {
    const DWORD work = 1u << 3;  // the simulated work drive is D:
    const DeviceCase cases[] = {
        {"arrival, work drive", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, DBTF_MEDIA, work, true,
         false},
        {"arrival, work among others", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, DBTF_MEDIA, work | 0x5,
         true, false},
        {"arrival, other drive", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, DBTF_MEDIA, 1u << 4, false,
         false},
        {"arrival, device not media", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 0, work, false, false},
        {"arrival, not a volume", DBT_DEVICEARRIVAL, 5, DBTF_MEDIA, work, false, false},
        {"removal, work drive", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, DBTF_MEDIA, work,
         false, true},
        {"removal, other drive", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, DBTF_MEDIA, 1u << 2,
         false, false},
        {"other event", 0x8001, DBT_DEVTYP_VOLUME, DBTF_MEDIA, work, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAndPlay();
        DEV_BROADCAST_VOLUME volume;
        volume.dbcv_devicetype = c.type;
        volume.dbcv_flags = c.flags;
        volume.dbcv_unitmask = c.mask;
        // The answer is 0 whether or not the message was acted on. SendMessage returns after the
        // handler has run, so the broadcast may live on the stack.
        EXPECT_EQ(window.SendMessage(WM_DEVICECHANGE, c.event, reinterpret_cast<LPARAM>(&volume)),
                  0);
        EXPECT_EQ(window.HasTimer(TIMER_DISC_ARRIVED), c.arrivalTimer);
        EXPECT_EQ(state.trackCount == 0, c.closed);
        window.KillTimer(TIMER_DISC_ARRIVED);
        lifecycle.CloseDisc();
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
    }
    // Events that carry no broadcast at all.
    EXPECT_EQ(lifecycle.OnDeviceChange(DBT_DEVICEARRIVAL, 0), 0);
    EXPECT_FALSE(window.HasTimer(TIMER_DISC_ARRIVED));
}

TEST_F(DiscLifecycle, MediaRemovalFromTheWorkDriveClosesAtOnce) {
    OpenAndPlay();
    drive.RemoveDisc();
    DEV_BROADCAST_VOLUME volume;
    // The device type is left at its default, which the handler has to take for a volume, or the
    // removal would be ignored.
    volume.dbcv_flags = DBTF_MEDIA;
    volume.dbcv_unitmask = 1u << 3;
    ASSERT_EQ(PostDeviceChange(window.GetSafeHwnd(), DBT_DEVICEREMOVECOMPLETE, volume), 1);
    desktop.RunPending();
    EXPECT_EQ(state.trackCount, 0);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(lcd.shownTrack, 0);
    EXPECT_EQ(lcd.shownTimeMs, 0u);
}

TEST_F(DiscLifecycle, ArrivalOpensAnAudioDiscOneSecondLater) {
    DEV_BROADCAST_VOLUME volume;
    volume.dbcv_flags = DBTF_MEDIA;
    volume.dbcv_unitmask = 1u << 3;
    state.playOnOpen = 1;
    lifecycle.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    // The opening waits exactly 1000 ms: nothing at 999, all four tracks one millisecond later.
    // The timer is gone after that, so one arrival opens once.
    desktop.RunFor(999);
    EXPECT_EQ(state.trackCount, 0);
    desktop.RunFor(1);
    EXPECT_EQ(state.trackCount, 4);
    EXPECT_EQ(state.playOnOpen, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_DISC_ARRIVED));
    EXPECT_EQ(panel.closes, 0);
}

TEST_F(DiscLifecycle, ArrivalOfADiscWithoutAudioClosesThePanelAndAnUnreadableOneDoesNothing) {
    DEV_BROADCAST_VOLUME volume;
    volume.dbcv_flags = DBTF_MEDIA;
    volume.dbcv_unitmask = 1u << 3;

    // With the drive not ready the kind of disc is unknown, which is no reason to close the panel;
    // a readable disc of kind 4 is.
    drive.SetNotReady(true);
    lifecycle.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    desktop.RunFor(1000);
    EXPECT_EQ(panel.closes, 0);
    EXPECT_EQ(state.trackCount, 0);

    drive.SetNotReady(false);
    SimDisc data = SimDisc::Audio({60000});
    data.kind = 4;
    drive.InsertDisc(data);
    lifecycle.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    desktop.RunFor(999);
    EXPECT_EQ(panel.closes, 0);
    desktop.RunFor(1);
    EXPECT_EQ(panel.closes, 1);
    EXPECT_EQ(state.trackCount, 0);
}

TEST_F(DiscLifecycle, EjectWithTheTrayClosedClosesTheDiscThenAnnouncesAndOpens) {
    OpenAndPlay();
    EXPECT_EQ(player.EjectDisc(), 1);
    // The suspend pair encloses the whole eject, and the device is closed before the tray moves.
    // 265 accompanies an opening tray, 272 a closing one.
    EXPECT_EQ(CallsOf({"KVX_RMT_BeginSuspend", "KVX_RMT_EndSuspend", "CloseCDAudio",
                       "NotifyOsdDoor", "BAYKIT_Eject"}),
              Calls({"KVX_RMT_BeginSuspend()", "CloseCDAudio()", "NotifyOsdDoor(265)",
                     "BAYKIT_Eject(1, 0)", "KVX_RMT_EndSuspend()"}));
    EXPECT_TRUE(drive.IsDoorOpen());
    EXPECT_EQ(state.trackCount, 0);
}

TEST_F(DiscLifecycle, EjectWithTheTrayOpenClosesItWithoutOpeningTheDisc) {
    drive.SetDoorOpen(true);
    EXPECT_EQ(player.EjectDisc(), 1);
    EXPECT_EQ(Actions(), Calls({"KVX_RMT_BeginSuspend()", "NotifyOsdDoor(272)",
                                "BAYKIT_Eject(0, 0)", "KVX_RMT_EndSuspend()"}));
    EXPECT_FALSE(drive.IsDoorOpen());
    // Closing the tray does not open the disc; that is left to the arrival message or the poll.
    EXPECT_EQ(state.trackCount, 0);
}

TEST_F(DiscLifecycle, AlwaysEjectOpensEvenAnOpenTray) {
    settings.alwaysEject = 1;
    drive.SetDoorOpen(true);
    EXPECT_EQ(player.EjectDisc(), 1);
    EXPECT_EQ(CallsOf({"NotifyOsdDoor", "BAYKIT_Eject"}),
              Calls({"NotifyOsdDoor(265)", "BAYKIT_Eject(1, 0)"}));
}

TEST_F(DiscLifecycle, EjectFailsQuietlyWhenTheTrayCannotBeRead) {
    OpenAndPlay();
    drive.Fail("BAYKIT_IsDoorOpened");
    EXPECT_EQ(player.EjectDisc(), 0);
    // The tray is read before anything changes, so on failure no suspend begins and the disc stays
    // open with its four tracks.
    EXPECT_EQ(Actions(), Calls({}));
    EXPECT_EQ(remote.depth, 0);
    EXPECT_EQ(state.trackCount, 4);
}

TEST_F(DiscLifecycle, EjectSucceedsWhateverTheTrayAnswers) {
    drive.Fail("BAYKIT_Eject");
    EXPECT_EQ(player.EjectDisc(), 1);
    // A failed tray call must not skip the matching end of the suspend, or the depth would stay at
    // 1.
    EXPECT_EQ(remote.depth, 0);
}

TEST_F(DiscLifecycle, PollClosesANotReadyDiscOnlyAfterThePlayClockStops) {
    OpenAndPlay();
    window.SetTimer(TIMER_DISC_POLL, 2000);  // as the panel does at creation
    // Polls fall at 2, 4 and 6 s, and the play clock ticks each second, so each poll finds a tick
    // made since the one before.
    desktop.RunFor(6000);
    EXPECT_EQ(state.trackCount, 4);  // every poll found the clock ticking
    drive.SetNotReady(true);
    // The clock's next tick finds the drive not ready and stops; the poll after it closes.
    desktop.RunFor(2000);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(state.trackCount, 0);
    EXPECT_EQ(state.playingIndicator, 0);
}

TEST_F(DiscLifecycle, FirstPollAfterTheClockStopsOnlyClearsTheTick) {
    OpenAndPlay();
    desktop.RunFor(1000);
    EXPECT_EQ(state.clockTicked, 1);
    player.StopDisc();
    drive.SetNotReady(true);
    // The clock sets clockTicked and the poll clears it. A poll that finds it set spares the disc,
    // even though the drive is not ready; the second finds it clear and closes.
    lifecycle.OnTimer(TIMER_DISC_POLL);
    EXPECT_EQ(state.clockTicked, 0);
    EXPECT_EQ(state.trackCount, 4);
    lifecycle.OnTimer(TIMER_DISC_POLL);
    EXPECT_EQ(state.trackCount, 0);
}

TEST_F(DiscLifecycle, PollOpensAnAudioDiscWhenNoneIsOpen) {
    state.playOnOpen = 1;
    SimDisc data = SimDisc::Audio({60000});
    data.kind = 9;
    drive.InsertDisc(data);
    lifecycle.OnTimer(TIMER_DISC_POLL);
    // Unlike an arrival, the poll leaves the panel open when it meets a disc without audio, and it
    // keeps playOnOpen.
    EXPECT_EQ(state.trackCount, 0);
    EXPECT_EQ(state.playOnOpen, 1);
    EXPECT_EQ(panel.closes, 0);

    drive.InsertDisc(SimDisc::Audio({60000}));
    lifecycle.OnTimer(TIMER_DISC_POLL);
    EXPECT_EQ(state.trackCount, 1);
    EXPECT_EQ(state.playOnOpen, 0);
}

}  // namespace
