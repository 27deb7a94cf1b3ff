// Play, pause and stop, the seek to a track's start, the play clock and the combined commands.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

using Transport = PlayerFixture;

// Follows the transport commands from the player to the drive, the indicators and the play clock.
// Starting play arms TIMER_PLAY_CLOCK, whose tick every 1000 ms reads the drive, shows the time
// and notices a new track, the end of the disc or a drive that has stopped or is not ready. Pause
// and stop remove that timer once the drive has obeyed. The combined commands work in two stages:
// a decision returns a TransportStep, and RunStep carries it out. Expected call lists fix the
// order as well as the content.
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
    // Half a clock period. Had the second play restarted the timer, the first tick would come at
    // 1500 ms and no time would be recorded by 1000.
    desktop.RunFor(500);
    EXPECT_EQ(player.PlayDisc(), 1);
    EXPECT_EQ(Actions(), Calls({}));
    // The clock was not restarted: it still ticks 1000 ms after the first play.
    desktop.RunFor(500);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{1000}));
}

TEST_F(Transport, PlayWithoutADiscOrWhenTheDriveRefusesFails) {
    // The fixture has put a disc in the drive, but nobody has opened it. Play refuses without
    // making a single call to the drive.
    EXPECT_EQ(player.PlayDisc(), 0);
    EXPECT_TRUE(log.calls.empty());

    OpenAndScan();
    drive.Fail("PlayCDAudio");
    EXPECT_EQ(player.PlayDisc(), 0);
    // The light and the clock depend on the drive's answer, so a refused play leaves both off.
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
    // 2000 + 3000 ms of play; the 5000 ms spent paused add nothing.
    EXPECT_EQ(drive.PositionMs(), 5000u);

    EXPECT_EQ(player.TogglePause(), 1);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    // Only Pause is redrawn, each time after the drive has obeyed. Play stays lit during a pause
    // and needs no redraw.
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
    // On a stopped disc the pause is turned down before the drive is asked.
    EXPECT_TRUE(log.calls.empty());

    player.PlayDisc();
    drive.Fail("PauseCDAudio");
    // A refused pause must leave the clock running, because the disc is still playing and the time
    // has to go on.
    EXPECT_EQ(player.TogglePause(), 0);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
}

TEST_F(Transport, StopReturnsToTheTrackStartAndShowsItsLength) {
    OpenAndPlay();
    player.StepTrack(Direction::FORWARD);
    desktop.RunFor(4000);
    log.Clear();
    EXPECT_EQ(player.StopDisc(), 1);
    // The drive is stopped before the seek, since a seek during play would play on from the
    // track's start. The time shown at rest is the length of track 2, not the position.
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
    // Pause goes out before Play, and with stopShowsZero set the display shows 0 instead of the
    // track's length.
    EXPECT_EQ(CallsOf({"InvalidateElement", "ShowTime"}),
              Calls({"InvalidateElement(Pause)", "InvalidateElement(Play)", "ShowTime(0, true)"}));
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(state.pausedIndicator, 0);
}

TEST_F(Transport, StopOnAStoppedDiscStopsAndSeeksAgain) {
    OpenAndScan();
    EXPECT_EQ(player.StopDisc(), 1);
    // The drive is stopped and sent to the track's start again, but no indicator is redrawn
    // because none was lit.
    EXPECT_EQ(Actions(),
              Calls({"StopCurrentCDAudio()", "SeekCDAudio(2000)", "ShowTime(60000, true)"}));
}

TEST_F(Transport, StopThatMissesTheTrackStartLeavesClockAndIndicators) {
    OpenAndPlay();
    // The seek lands 3000 ms off. Stop checks the landing before it touches the clock and the
    // lights, so on a miss it returns 0 and leaves them alone.
    drive.SetSeekError(3000);
    EXPECT_EQ(player.StopDisc(), 0);
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
}

// The error is added to the place a seek aims for and may be negative.
struct LandingCase {
    std::int32_t errorMs;
    int expected;
};

TEST_F(Transport, SeekToTrackStartAcceptsTheSameOrTheNeighbouringSecond) {
    SimDisc disc = SimDisc::Audio({60000, 60000});
    disc.leadInMs = 12999;
    drive.InsertDisc(disc);
    OpenAndScan();
    // The landing is compared in whole seconds, not by distance. The target 12999 lies in second
    // 12. An error of 501 lands at 13500, second 13, and passes; 1001 lands at 14000, second 14,
    // and fails; -1000 gives 11999, second 11, and passes; -2000 gives 10999, second 10, and
    // fails. A start at the very end of its second brings these edges out.
    const LandingCase cases[] = {{0, 1}, {501, 1}, {1001, 0}, {-1000, 1}, {-2000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorMs);
        drive.SetSeekError(c.errorMs);
        EXPECT_EQ(player.SeekToTrackStart(1), c.expected);
        // The state keeps the track's true start even when the landing is refused, not the place
        // the drive reached.
        EXPECT_EQ(state.trackStartMs, 12999u);
    }
    drive.SetSeekError(0);
    // The disc has two tracks, so there is no start to seek to.
    EXPECT_EQ(player.SeekToTrackStart(3), 0);
    // If the position can't be read back, the landing can't be confirmed and the seek counts as
    // failed.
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
    // Play goes on from 60500. The first tick finds 61500, still in track 1; the second finds
    // 62500, past the start of track 2 at 62000.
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
    // The drive has already run into the next track by itself. A seek or stop here would interrupt
    // the sound, so only the state and the display move on.
    EXPECT_TRUE(CallsOf({"SeekCDAudio", "StopCurrentCDAudio"}).empty());
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(Transport, ClockEndsTheLastTrackAtTheDiscsLength) {
    OpenAndPlay();
    // Without this the drive would stop itself at the end and the clock would only see a stopped
    // drive. Here the clock has to compare the position with the disc's length, which stands in
    // for the missing next track start.
    drive.SetEndGrace(1000);  // the drive still reads as playing at the very end
    ASSERT_EQ(player.SelectTrack(4), 1);
    // From 300500 the first tick finds 301500, still inside track 4, and the second is past the
    // end at 302000.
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
    // The drive reaches the end and stops after 500 ms, halfway between two ticks, so the next
    // tick finds it stopped.
    drive.SeekCDAudio(drive.TotalLengthMs() - 500);
    log.Clear();
    desktop.RunFor(1000);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.trackLengthMs, 60000u);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_EQ(drive.PositionMs(), 2000u);
    // The track number is drawn last, once the player is back at track 1.
    EXPECT_EQ(log.calls.back(), "ShowTrackNumber(1, true)");
}

TEST_F(Transport, ClockFindingTheDriveStoppedAtTheEndStartsOverUnderRepeat) {
    struct Case {
        int singleOn;
        std::uint16_t expectedTrack;
    };
    // Repeat alone starts the disc over at track 1; with single also on, the last track is
    // repeated instead.
    for (const Case c : {Case{0, 1}, Case{1, 4}}) {
        SCOPED_TRACE(c.singleOn);
        if (state.trackCount) lifecycle.CloseDisc();
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
        OpenAndPlay();
        state.repeatOn = 1;
        state.singleOn = c.singleOn;
        ASSERT_EQ(player.SelectTrack(4), 1);
        drive.SeekCDAudio(drive.TotalLengthMs() - 500);
        desktop.RunFor(1000);
        EXPECT_EQ(state.currentTrack, c.expectedTrack);
        EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
        // The restart happens on the tick at 1000 ms, where the run ends, so no play time has been
        // added yet.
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
    // The clock removes its own timer and clears its tick mark, but leaves the disc open in the
    // state.
    EXPECT_EQ(state.clockTicked, 0);
    EXPECT_EQ(state.trackCount, 4);  // the poll closes it
}

enum class Before { NoDisc, Stopped, Playing, Paused };

struct DecisionCase {
    const char* name;
    // A plain function pointer, so the table can hold commands that differ in name and arguments
    // behind one signature.
    TransportStep (*decide)(CdPlayer&);
    Before before;
    TransportStep step;
    std::uint32_t statusAfter;
    bool doorOpenAfter;
};

TransportStep PlayPause(CdPlayer& p) {
    return p.PlayOrPause();
}
TransportStep PlayStop(CdPlayer& p) {
    return p.PlayOrStop(WithoutDisc::NOTHING);
}
// Differs from PlayStop only in what is chosen when there is no audio disc to play.
TransportStep PlayStopWithoutDisc(CdPlayer& p) {
    return p.PlayOrStop(WithoutDisc::PLAY);
}
TransportStep StopEject(CdPlayer& p) {
    return p.StopOrEject();
}

// The decisions every input path runs, against the player itself: what each chooses and where the
// drive stands afterwards. "no disc" has the disc in the drive but not yet open, "empty" has none.
TEST_F(Transport, CombinedCommandsDecideFromTheStatus) {
    using S = TransportStep;
    // A pause counts as not playing for the two play commands, which resume it, but as playing for
    // stop/eject, which stops first and ejects only a disc at rest. For a disc not yet open, the
    // decision and RunStep together must get it open and playing, although PlayDisc alone refuses
    // in that state.
    const DecisionCase cases[] = {
        {"play/pause, stopped", PlayPause, Before::Stopped, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/pause, playing", PlayPause, Before::Playing, S::TOGGLE_PAUSE, CDAUDIO_PAUSED, false},
        {"play/pause, paused", PlayPause, Before::Paused, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/pause, not open", PlayPause, Before::NoDisc, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/stop, stopped", PlayStop, Before::Stopped, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/stop, playing", PlayStop, Before::Playing, S::STOP, CDAUDIO_STOPPED, false},
        {"play/stop, paused", PlayStop, Before::Paused, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/stop, not open", PlayStop, Before::NoDisc, S::PLAY, CDAUDIO_PLAYING, false},
        {"play/stop anyway, playing", PlayStopWithoutDisc, Before::Playing, S::STOP,
         CDAUDIO_STOPPED, false},
        {"stop/eject, playing", StopEject, Before::Playing, S::STOP, CDAUDIO_STOPPED, false},
        {"stop/eject, paused", StopEject, Before::Paused, S::STOP, CDAUDIO_STOPPED, false},
        {"stop/eject, stopped", StopEject, Before::Stopped, S::EJECT, CDAUDIO_NOT_READY, true},
        {"stop/eject, not open", StopEject, Before::NoDisc, S::EJECT, CDAUDIO_NOT_READY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (state.trackCount) lifecycle.CloseDisc();
        // Each case starts from a newly inserted disc, because the eject cases leave the tray
        // open.
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
        if (c.before != Before::NoDisc) OpenAndScan();
        // Paused is reached through play, since TogglePause does nothing on a drive that isn't
        // playing.
        if (c.before == Before::Playing || c.before == Before::Paused) player.PlayDisc();
        if (c.before == Before::Paused) player.TogglePause();

        const TransportStep step = c.decide(player);
        EXPECT_EQ(step, c.step);
        player.RunStep(step);
        EXPECT_EQ(drive.Status(), c.statusAfter);
        EXPECT_EQ(drive.IsDoorOpen(), c.doorOpenAfter);
        // The Play light stays on through a pause, so both statuses expect 1.
        EXPECT_EQ(state.playingIndicator,
                  c.statusAfter == CDAUDIO_PLAYING || c.statusAfter == CDAUDIO_PAUSED);
    }
}

// Without an audio disc PLAY/PAUSE and plain PLAY/STOP choose nothing; the remote's PLAY/STOP
// still chooses Play, which then does nothing.
TEST_F(Transport, CombinedCommandsWithoutADisc) {
    struct Case {
        const char* name;
        TransportStep (*decide)(CdPlayer&);
        TransportStep step;
    };
    const Case cases[] = {
        {"play/pause", PlayPause, TransportStep::NONE},
        {"play/stop", PlayStop, TransportStep::NONE},
        {"play/stop anyway", PlayStopWithoutDisc, TransportStep::PLAY},
        {"stop/eject", StopEject, TransportStep::EJECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes out the disc the fixture inserted, so this is an empty drive and not merely a disc
        // that isn't open.
        drive.RemoveDisc();
        const TransportStep step = c.decide(player);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(state.trackCount, 0);
        // Only Play is carried out, to show that it fails and lights nothing; the eject step is
        // checked as a decision alone.
        if (step == TransportStep::PLAY) {
            EXPECT_EQ(player.RunStep(step), 0);
            EXPECT_EQ(state.playingIndicator, 0);
        }
    }
}

}  // namespace
