// Play, pause and stop, the seek to a track's start, the play clock and the combined commands.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

using Transport = PlayerFixture;

TEST_F(Transport, PlayStartsTheDriveLightsPlayAndStartsTheClock) {
    OpenAndScan();
    EXPECT_EQ(player.PlayDisc(), 1);
    EXPECT_EQ(Actions(), Calls({"PlayCDAudio()", "InvalidateElement(Play)"}));
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(Transport, PlayWhilePlayingChangesNothing) {
    OpenAndPlay();
    desktop.RunFor(500);
    EXPECT_EQ(player.PlayDisc(), 1);
    EXPECT_EQ(Actions(), Calls({}));
    // The clock was not restarted: it still ticks 1000 ms after the first play.
    desktop.RunFor(500);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{1000}));
}

TEST_F(Transport, PlayWithoutADiscOrWhenTheDriveRefusesFails) {
    EXPECT_EQ(player.PlayDisc(), 0);
    EXPECT_TRUE(log.calls.empty());

    OpenAndScan();
    drive.Fail("PlayCDAudio");
    EXPECT_EQ(player.PlayDisc(), 0);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
}

TEST_F(Transport, PauseAndResumeKeepThePlayIndicatorAndThePosition) {
    OpenAndPlay();
    desktop.RunFor(3000);
    EXPECT_EQ(player.TogglePause(), 1);
    EXPECT_EQ(state.pausedIndicator, 1);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(drive.Status(), CDAUDIO_PAUSED);
    desktop.RunFor(5000);
    EXPECT_EQ(drive.PositionMs(), 5000u);

    EXPECT_EQ(player.TogglePause(), 1);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(CallsOf({"PauseCDAudio", "PlayCDAudio", "InvalidateElement"}),
              Calls({"PauseCDAudio()", "InvalidateElement(Pause)", "PlayCDAudio()",
                     "InvalidateElement(Pause)"}));
}

TEST_F(Transport, PlayWhilePausedResumesAndPutsOnlyPauseOut) {
    OpenAndPlay();
    player.TogglePause();
    log.Clear();
    EXPECT_EQ(player.PlayDisc(), 1);
    EXPECT_EQ(Actions(), Calls({"PlayCDAudio()", "InvalidateElement(Pause)"}));
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_EQ(state.playingIndicator, 1);
}

TEST_F(Transport, PauseWhenNotPlayingOrRefusedChangesNothing) {
    OpenAndScan();
    EXPECT_EQ(player.TogglePause(), 0);
    EXPECT_TRUE(log.calls.empty());

    player.PlayDisc();
    drive.Fail("PauseCDAudio");
    EXPECT_EQ(player.TogglePause(), 0);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
}

TEST_F(Transport, StopReturnsToTheTrackStartAndShowsItsLength) {
    OpenAndPlay();
    player.StepTrack(false);
    desktop.RunFor(4000);
    log.Clear();
    EXPECT_EQ(player.StopDisc(), 1);
    EXPECT_EQ(Actions(), Calls({"StopCurrentCDAudio()", "SeekCDAudio(62000)",
                                "InvalidateElement(Play)", "ShowTime(90000, true)"}));
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(drive.PositionMs(), 62000u);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(state.currentTrack, 2);
}

TEST_F(Transport, StopWhilePausedPutsBothIndicatorsOutAndMayShowZero) {
    settings.stopShowsZero = 1;
    OpenAndPlay();
    player.TogglePause();
    log.Clear();
    EXPECT_EQ(player.StopDisc(), 1);
    EXPECT_EQ(CallsOf({"InvalidateElement", "ShowTime"}),
              Calls({"InvalidateElement(Play)", "InvalidateElement(Pause)", "ShowTime(0, true)"}));
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(state.pausedIndicator, 0);
}

TEST_F(Transport, StopOnAStoppedDiscStopsAndSeeksAgain) {
    OpenAndScan();
    EXPECT_EQ(player.StopDisc(), 1);
    EXPECT_EQ(Actions(),
              Calls({"StopCurrentCDAudio()", "SeekCDAudio(2000)", "ShowTime(60000, true)"}));
}

TEST_F(Transport, StopThatMissesTheTrackStartLeavesClockAndIndicators) {
    OpenAndPlay();
    drive.SetSeekError(3000);
    EXPECT_EQ(player.StopDisc(), 0);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
}

struct LandingCase {
    std::int32_t errorMs;
    int expected;
};

TEST_F(Transport, SeekToTrackStartAcceptsTheSameOrTheNeighbouringSecond) {
    SimDisc disc = SimDisc::Audio({60000, 60000});
    disc.leadInMs = 12999;
    drive.InsertDisc(disc);
    OpenAndScan();
    const LandingCase cases[] = {{0, 1}, {501, 1}, {1001, 0}, {-1000, 1}, {-2000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorMs);
        drive.SetSeekError(c.errorMs);
        EXPECT_EQ(player.SeekToTrackStart(1), c.expected);
        EXPECT_EQ(state.trackStartMs, 12999u);
    }
    drive.SetSeekError(0);
    EXPECT_EQ(player.SeekToTrackStart(3), 0);
    drive.Fail("GetCDAudioPosition");
    EXPECT_EQ(player.SeekToTrackStart(1), 0);
}

TEST_F(Transport, ClockShowsThePositionEverySecondAndMarksItsTick) {
    OpenAndPlay();
    desktop.RunFor(3000);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{1000, 2000, 3000}));
    EXPECT_EQ(state.clockTicked, 1);
    EXPECT_EQ(state.currentTrack, 1);
}

TEST_F(Transport, ClockNoticesTheNextTrackStartAndAdvancesWithoutSeeking) {
    OpenAndPlay();
    drive.SeekCDAudio(62000 - 1500);
    log.Clear();
    desktop.RunFor(1000);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(player.NextTrackStartMs(), 62000u);
    desktop.RunFor(1000);
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(state.trackStartMs, 62000u);
    EXPECT_EQ(state.trackLengthMs, 90000u);
    EXPECT_EQ(lcd.shownTrack, 2);
    EXPECT_TRUE(CallsOf({"SeekCDAudio", "StopCurrentCDAudio"}).empty());
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(Transport, ClockEndsTheLastTrackAtTheDiscsLength) {
    OpenAndPlay();
    drive.SetEndGrace(1000);  // the drive still reads as playing at the very end
    ASSERT_EQ(player.SelectTrack(4), 1);
    drive.SeekCDAudio(drive.TotalLengthMs() - 1500);
    desktop.RunFor(1000);
    EXPECT_EQ(state.currentTrack, 4);
    desktop.RunFor(1000);
    EXPECT_EQ(player.DiscLengthMs(), 302000u);
    // End of the disc without repeat: stopped at track 1.
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(drive.PositionMs(), 2000u);
}

TEST_F(Transport, ClockFindingTheDriveStoppedReturnsToTrackOne) {
    OpenAndPlay();
    ASSERT_EQ(player.SelectTrack(4), 1);
    drive.SeekCDAudio(drive.TotalLengthMs() - 500);
    log.Clear();
    desktop.RunFor(1000);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.trackLengthMs, 60000u);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(drive.PositionMs(), 2000u);
    EXPECT_EQ(log.calls.back(), "ShowTrackNumber(1, true)");
}

TEST_F(Transport, ClockFindingTheDriveStoppedAtTheEndStartsOverUnderRepeat) {
    struct Case {
        int singleOn;
        std::uint16_t expectedTrack;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}}) {
        SCOPED_TRACE(c.singleOn);
        if (state.trackCount) player.CloseDisc();
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
        OpenAndPlay();
        state.repeatOn = 1;
        state.singleOn = c.singleOn;
        ASSERT_EQ(player.SelectTrack(4), 1);
        drive.SeekCDAudio(drive.TotalLengthMs() - 500);
        desktop.RunFor(1000);
        EXPECT_EQ(state.currentTrack, c.expectedTrack);
        EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
        EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(c.expectedTrack));
        EXPECT_EQ(state.playingIndicator, 1);
        EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
        EXPECT_EQ(lcd.shownTrack, c.expectedTrack);
    }
}

TEST_F(Transport, ClockStopsWhenTheDriveIsNotReady) {
    OpenAndPlay();
    desktop.RunFor(1000);
    drive.SetNotReady(true);
    desktop.RunFor(1000);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(state.clockTicked, 0);
    EXPECT_EQ(state.trackCount, 4);  // the poll closes it
}

enum class Before { NoDisc, Stopped, Playing, Paused };

struct DecisionCase {
    const char* name;
    int (*command)(PlayerControls&, const PlayerState&);
    Before before;
    std::uint32_t statusAfter;
    bool doorOpenAfter;
};

TEST_F(Transport, CombinedCommandsDecideFromTheStatus) {
    const DecisionCase cases[] = {
        {"play/pause, stopped", PlayOrPause, Before::Stopped, CDAUDIO_PLAYING, false},
        {"play/pause, playing", PlayOrPause, Before::Playing, CDAUDIO_PAUSED, false},
        {"play/pause, paused", PlayOrPause, Before::Paused, CDAUDIO_PLAYING, false},
        {"play/pause, not open", PlayOrPause, Before::NoDisc, CDAUDIO_PLAYING, false},
        {"play/stop, stopped", PlayOrStop, Before::Stopped, CDAUDIO_PLAYING, false},
        {"play/stop, playing", PlayOrStop, Before::Playing, CDAUDIO_STOPPED, false},
        {"play/stop, paused", PlayOrStop, Before::Paused, CDAUDIO_PLAYING, false},
        {"stop/eject, playing", StopOrEject, Before::Playing, CDAUDIO_STOPPED, false},
        {"stop/eject, paused", StopOrEject, Before::Paused, CDAUDIO_STOPPED, false},
        {"stop/eject, stopped", StopOrEject, Before::Stopped, CDAUDIO_NOT_READY, true},
        {"stop/eject, not open", StopOrEject, Before::NoDisc, CDAUDIO_NOT_READY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (state.trackCount) player.CloseDisc();
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
        if (c.before != Before::NoDisc) OpenAndScan();
        if (c.before == Before::Playing || c.before == Before::Paused) player.PlayDisc();
        if (c.before == Before::Paused) player.TogglePause();

        c.command(player, state);
        EXPECT_EQ(drive.Status(), c.statusAfter);
        EXPECT_EQ(drive.IsDoorOpen(), c.doorOpenAfter);
        EXPECT_EQ(state.playingIndicator, c.statusAfter == CDAUDIO_PLAYING ||
                                              c.statusAfter == CDAUDIO_PAUSED);
    }
}

}  // namespace
