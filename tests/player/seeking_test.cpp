// Stepped seeking with its silent burst, and the fast scan of a held NEXT or PREV key.
#include <gtest/gtest.h>

#include <algorithm>

#include "player_fixture.h"

namespace {

using Seeking = PlayerFixture;

// Runs steps, held keys and transport commands against the simulated drive in virtual time, then
// compares drive, shared state, timers and recorded display times. A step during play stops the
// drive, marks the burst active and arms TIMER_SEEK_RESUME, which restarts play 250 ms after the
// last step. A fast scan works the other way: the drive is paused and stays where it is while a
// 150 ms timer moves state.scanOffsetMs, and the position is settled when the scan ends. Positions
// on the drive count from the start of the disc, displayed times from the start of the track,
// hence the recurring 2000 ms for track 1.
TEST_F(Seeking, AStepWhileStoppedMovesTwiceTheSpeedSettingAndOpensNoBurst) {
    OpenAndScan();
    drive.SeekCDAudio(2000 + 10000);
    log.Clear();
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 1);
    EXPECT_EQ(drive.PositionMs(), 2000u + 12000u);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{12000}));
    EXPECT_EQ(burst.seekBurstActive, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_SEEK_RESUME));

    // The step is twice the setting, so 500 gives 1000 ms and the position goes from 12000 back to
    // 11000 into the track.
    settings.seekSpeedMs = 500;
    EXPECT_EQ(player.SeekStep(Direction::BACKWARD), 1);
    EXPECT_EQ(drive.PositionMs(), 2000u + 11000u);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
}

TEST_F(Seeking, AStepNeedsADiscAndAReadablePosition) {
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 0);
    OpenAndPlay();
    // The position is read before the drive is stopped. If that read fails, the step returns 0
    // with no stop or seek issued, and play goes on undisturbed.
    drive.Fail("GetCDAudioCurrentTrackPosition");
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 0);
    EXPECT_EQ(Actions(), Calls({}));
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(Seeking, ABurstOfClicksWhilePlayingStopsOnceAndResumesAfterTheLast) {
    OpenAndPlay();
    desktop.RunFor(10000);
    // Play began at 2000 and ran for 10000 ms, so this is 12000. Three steps of 2000 then give
    // 18000, because the drive stands still between the clicks and the waiting adds nothing.
    const std::uint32_t before = drive.PositionMs();
    log.Clear();
    for (int click = 0; click < 3; ++click) {
        EXPECT_EQ(player.SeekStep(Direction::FORWARD), 1);
        EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
        // There is no wait after the third click, so the 249 ms and 1 ms below count from it. Each
        // click restarts the 250 ms, otherwise the first click's timer would fire 50 ms after the
        // third.
        if (click < 2) desktop.RunFor(100);
    }
    desktop.RunFor(249);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    desktop.RunFor(1);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(drive.PositionMs(), before + 6000);
    // One stop and one play for three clicks: the later steps find the drive already stopped and
    // must not open a second burst.
    EXPECT_EQ(CallsOf({"StopCurrentCDAudio", "PlayCDAudio"}),
              Calls({"StopCurrentCDAudio()", "PlayCDAudio()"}));
    EXPECT_EQ(burst.seekBurstActive, 0);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_FALSE(window.HasTimer(TIMER_SEEK_RESUME));
}

TEST_F(Seeking, ForwardPastATracksEndEntersTheNextTrackByTheOvershoot) {
    OpenAndScan();
    ASSERT_EQ(player.SelectTrack(2), 1);
    // Track 3 starts at 152000, so the drive is put at 151000. The 2000 ms step reaches 153000,
    // and the 1000 ms beyond the boundary is carried into track 3.
    drive.SeekCDAudio(drive.TrackStartMs(3) - 1000);
    lcd.Clear();
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 1);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(3) + 1000);
    EXPECT_EQ(state.currentTrack, 3);
    EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(3));
    EXPECT_EQ(state.trackLengthMs, 30000u);
    EXPECT_EQ(lcd.tracks, (std::vector<int>{3}));
    // Entering a new track this way shows its number but no time.
    EXPECT_TRUE(lcd.times.empty());
}

TEST_F(Seeking, ForwardPastTheLastTrackSelectsTheFirstPlayableAndResumes) {
    SimDisc disc = SimDisc::Audio({60000, 90000, 30000});
    disc.kind = DISC_MIXED;
    disc.tracks[0].audio = false;
    drive.InsertDisc(disc);
    OpenAndPlay();
    ASSERT_EQ(player.SelectTrack(3), 1);
    // The disc ends at 2000 + 60000 + 90000 + 30000 = 182000, so the step from 181000 would reach
    // 183000. Unlike a crossing between tracks, the overshoot is dropped: play resumes exactly at
    // the start of track 2, since track 1 holds data.
    drive.SeekCDAudio(drive.TotalLengthMs() - 1000);
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 1);
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(2));
    desktop.RunFor(250);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

// One backward step: the drive starts intoTrackMs after the start of track from, and the expected
// place is likewise counted from the start of expectedTrack.
struct BackwardCase {
    const char* name;
    std::vector<std::uint32_t> lengths;
    int dataTrack;  // 0: none
    std::uint16_t from;
    std::uint32_t intoTrackMs;
    std::uint16_t expectedTrack;
    std::uint32_t expectedIntoTrackMs;  // also what the time shows
};

TEST_F(Seeking, BackwardStepsStopAtTrackOneAndCrossIntoEarlierTracks) {
    // Crossing back lands a full 2000 ms step before the end of the earlier audio track, however
    // far into the old track the drive was. From 1 s into track 4 it is 30000 - 2000 = 28000 in
    // track 3, not 29000, and past a data track 3 it is 90000 - 2000 = 88000 in track 2. A track
    // of 1500 ms is shorter than the step, so the result is held at 0.
    const BackwardCase cases[] = {
        {"inside the track", {60000, 90000, 30000, 120000}, 0, 2, 5000, 2, 3000},
        {"1 s into track 1", {60000, 90000, 30000, 120000}, 0, 1, 1000, 1, 0},
        {"1 s into track 4", {60000, 90000, 30000, 120000}, 0, 4, 1000, 3, 28000},
        {"over a data track", {60000, 90000, 30000, 120000}, 3, 4, 1000, 2, 88000},
        {"previous shorter than a step", {60000, 1500, 30000}, 0, 3, 500, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its disc open. On the first pass trackCount is 0 and there is
        // nothing to close.
        if (state.trackCount) lifecycle.CloseDisc();
        SimDisc disc = SimDisc::Audio(c.lengths);
        if (c.dataTrack) {
            disc.kind = DISC_MIXED;
            // Track numbers start at 1, the tracks vector at 0.
            disc.tracks[c.dataTrack - 1].audio = false;
        }
        drive.InsertDisc(disc);
        OpenAndScan();
        ASSERT_EQ(player.SelectTrack(c.from), 1);
        drive.SeekCDAudio(drive.TrackStartMs(c.from) + c.intoTrackMs);
        lcd.Clear();

        EXPECT_EQ(player.SeekStep(Direction::BACKWARD), 1);
        EXPECT_EQ(state.currentTrack, c.expectedTrack);
        EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(c.expectedTrack));
        EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(c.expectedTrack) + c.expectedIntoTrackMs);
        EXPECT_EQ(lcd.shownTimeMs, c.expectedIntoTrackMs);
        EXPECT_EQ(lcd.shownTrack, c.expectedTrack);
    }
}

TEST_F(Seeking, AHeldSeekButtonResumesOnlyWhenReleased) {
    OpenAndPlay();
    // While this flag is set a step arms no resume timer, and ResumeAfterSeek refuses until it is
    // cleared. Otherwise a slow repeat could let play break in between two steps.
    state.autoRepeating = 1;
    for (int step = 0; step < 4; ++step) {
        player.SeekStep(Direction::FORWARD);
        desktop.RunFor(100);
    }
    EXPECT_FALSE(window.HasTimer(TIMER_SEEK_RESUME));
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(player.ResumeAfterSeek(), 0);  // still held
    state.autoRepeating = 0;
    EXPECT_EQ(player.ResumeAfterSeek(), 1);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    // Four steps of 2000 ms. The 100 ms waits add nothing, as the drive is stopped throughout.
    EXPECT_EQ(drive.PositionMs(), 2000u + 8000u);
}

TEST_F(Seeking, StepsWhilePausedNeverResumePlay) {
    OpenAndPlay();
    player.TogglePause();
    player.SeekStep(Direction::FORWARD);
    // Four times the resume delay, so a timer armed by mistake would have fired.
    desktop.RunFor(1000);
    EXPECT_EQ(player.ResumeAfterSeek(), 0);
    EXPECT_EQ(burst.seekBurstActive, 0);
    // Checked as not playing rather than as paused, because a seek on the simulated drive turns a
    // pause into a stop.
    EXPECT_NE(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(Seeking, StopDuringABurstCancelsThePendingResume) {
    OpenAndPlay();
    player.SeekStep(Direction::FORWARD);
    // Stop has to end the burst as well as the drive: a resume timer left armed would start the
    // disc again 250 ms after the step.
    player.StopDisc();
    desktop.RunFor(1000);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(burst.seekBurstActive, 0);
    // The next step on the stopped disc opens no burst either.
    player.SeekStep(Direction::FORWARD);
    desktop.RunFor(1000);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
}

TEST_F(Seeking, AFailedResumeKeepsTheBurstForTheNextStep) {
    OpenAndPlay();
    drive.Fail("PlayCDAudio");
    player.SeekStep(Direction::FORWARD);
    desktop.RunFor(250);
    // The drive is still stopped by the burst. Were the flag cleared here, the next step would
    // look like a step on a stopped disc and play would never come back.
    EXPECT_EQ(burst.seekBurstActive, 1);
    drive.Heal("PlayCDAudio");
    player.SeekStep(Direction::FORWARD);
    desktop.RunFor(250);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(burst.seekBurstActive, 0);
}

// Calls the player's timer handler directly, as if the hold time had just run out, so a scan
// starts at once without the 1000 ms wait and without the window's routing.
struct FastScan : PlayerFixture {
    void HoldNext() { player.OnTimer(TIMER_NEXT_HOLD); }
    void HoldPrev() { player.OnTimer(TIMER_PREV_HOLD); }
};

TEST_F(FastScan, HeldNextPausesAndRunsTheTimeAtOneSecondPerTickWithoutMovingTheDrive) {
    OpenAndPlay();
    desktop.RunFor(5000);
    window.SetTimer(TIMER_NEXT_HOLD, 1000);  // armed by the remote key
    desktop.RunFor(1000);
    // The hold timer has to be removed when it fires. Left running, it would report the same hold
    // again every second.
    EXPECT_FALSE(window.HasTimer(TIMER_NEXT_HOLD));
    EXPECT_EQ(state.nextHoldScanStarted, 1);
    EXPECT_EQ(state.fastForwardActive, 1);
    EXPECT_EQ(drive.Status(), CDAUDIO_PAUSED);
    // The play clock must be off during a scan, since it would overwrite the scanned time with the
    // drive's real position.
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
    // The scan starts from where play had got to: 5000 ms of play plus the 1000 ms the key was
    // held.
    EXPECT_EQ(state.scanOffsetMs, 6000u);
    log.Clear();
    lcd.Clear();

    // Stopping at 149 ms and then adding 1 fixes the tick at 150 ms. The next 300 ms bring two
    // more ticks.
    desktop.RunFor(149);
    EXPECT_TRUE(lcd.times.empty());
    desktop.RunFor(1);
    desktop.RunFor(300);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{7000, 8000, 9000}));
    EXPECT_TRUE(CallsOf({"SeekCDAudio", "SeekCDAudioCurrentTrack"}).empty());

    // Play ends the scan with one seek to the scanned place.
    EXPECT_EQ(player.PlayDisc(), 1);
    // The scanned 9000 ms plus the track's start at 2000 gives 11000. The seek must come before
    // play, or the old place would be heard first.
    EXPECT_EQ(CallsOf({"SeekCDAudio", "PlayCDAudio"}),
              Calls({"SeekCDAudio(11000)", "PlayCDAudio()"}));
    EXPECT_EQ(state.fastForwardActive, 0);
    EXPECT_EQ(state.scanOffsetMs, 0u);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

TEST_F(FastScan, AScanFromStopLightsPlayAndPauseEndsItAtTheScannedPlace) {
    OpenAndScan();
    HoldNext();
    EXPECT_EQ(state.playingIndicator, 1);
    // Set although the disc was stopped: a scan counts as play in progress, which is also why the
    // Play light is on.
    EXPECT_EQ(state.resumeAfterScan, 1);
    // Three ticks of 150 ms, 1000 ms of the track each, so the pause lands 3000 ms into track 1.
    desktop.RunFor(450);
    EXPECT_EQ(player.TogglePause(), 1);
    EXPECT_EQ(state.pausedIndicator, 1);
    EXPECT_EQ(drive.PositionMs(), 2000u + 3000u);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
}

TEST_F(FastScan, ForwardScanAtAMiddleTracksEndStopsAtTheNextTrack) {
    OpenAndPlay();
    ASSERT_EQ(player.SelectTrack(3), 1);  // 30 s
    drive.SeekCDAudio(drive.TrackStartMs(3) + 28000);
    HoldNext();
    desktop.RunFor(150 * 2);  // 29 s, 30 s: still inside the track
    // The second tick reaches 30000, exactly the track's length, which still counts as inside. The
    // third would be 31000 and ends the scan.
    EXPECT_EQ(state.fastForwardActive, 1);
    EXPECT_EQ(lcd.shownTimeMs, 30000u);
    desktop.RunFor(150);  // beyond
    EXPECT_EQ(state.fastForwardActive, 0);
    EXPECT_EQ(state.scanOffsetMs, 0u);
    EXPECT_EQ(state.resumeAfterScan, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
    EXPECT_EQ(state.currentTrack, 4);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(4));
    // Play was running before the scan, yet reaching the end of a middle track this way puts the
    // Play light out.
    EXPECT_EQ(state.playingIndicator, 0);
}

// One scan on a last track of the given length; ticksToEnd counts the 150 ms ticks up to and
// including the one that ends it.
struct LastTrackScanCase {
    std::uint32_t lastLengthMs;
    std::uint32_t startIntoMs;
    int ticksToEnd;
};

TEST_F(FastScan, ForwardScanOnTheLastTrackEndsTwoSecondsBeforeItsEndAndNeverWraps) {
    // The scan ends on the tick that reaches length - 2000. For 20000 that is 18000: from 15000
    // the ticks give 16000, 17000 and 18000, so three. At 2000 the limit is 0 and the first tick
    // ends it. At 1500 the subtraction would go below zero, which in unsigned arithmetic gives a
    // huge limit, so this length must also end on the first tick.
    const LastTrackScanCase cases[] = {{20000, 15000, 3}, {1500, 0, 1}, {2000, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLengthMs);
        if (state.trackCount) lifecycle.CloseDisc();
        drive.InsertDisc(SimDisc::Audio({60000, c.lastLengthMs}));
        OpenAndScan();
        ASSERT_EQ(player.SelectTrack(2), 1);
        drive.SeekCDAudio(drive.TrackStartMs(2) + c.startIntoMs);
        HoldNext();
        // Must follow HoldNext, which sets the flag even from stop; written earlier, it would be
        // overwritten.
        state.resumeAfterScan = 0;  // the other ending: stop where the track starts
        // For a single tick this runs 0 ms and only checks that the scan is active.
        desktop.RunFor(150 * (c.ticksToEnd - 1));
        EXPECT_EQ(state.fastForwardActive, 1);
        desktop.RunFor(150);
        EXPECT_EQ(state.fastForwardActive, 0);
        EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
        EXPECT_EQ(state.currentTrack, 2);
        EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
        EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(2));
        EXPECT_TRUE(std::all_of(lcd.times.begin(), lcd.times.end(),
                                [&](std::uint32_t t) { return t <= c.lastLengthMs; }));
    }
}

TEST_F(FastScan, BackwardScanCountsDownAndNeverPassesBelowZero) {
    OpenAndPlay();
    ASSERT_EQ(player.SelectTrack(3), 1);
    // From 2500 the ticks give 1500 and 500. The third would be -500, which ends the scan instead
    // of being shown.
    drive.SeekCDAudio(drive.TrackStartMs(3) + 2500);
    HoldPrev();
    EXPECT_EQ(state.prevHoldScanStarted, 1);
    lcd.Clear();
    desktop.RunFor(300);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{1500, 500}));
    EXPECT_EQ(state.fastBackwardActive, 1);
    // Third tick: the start of track 3; play goes on from the start of track 2.
    desktop.RunFor(150);
    EXPECT_EQ(state.fastBackwardActive, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_BACKWARD));
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(2));
    EXPECT_EQ(state.playingIndicator, 1);
    EXPECT_EQ(state.resumeAfterScan, 0);
    // The times are unsigned, so a subtraction that slipped below zero would show up as a number
    // of over four billion. 90000 is the length of track 2, the longer of the two tracks involved.
    EXPECT_TRUE(std::all_of(lcd.times.begin(), lcd.times.end(),
                            [](std::uint32_t t) { return t <= 90000; }));
}

TEST_F(FastScan, BackwardScanOnTrackOneStopsAtItsStart) {
    OpenAndPlay();
    // One tick takes 1000 down to 0, and 0 already counts as the start. With no earlier track to
    // go on from, the scan stops the drive and puts Play out even though it began from play.
    drive.SeekCDAudio(2000 + 1000);
    HoldPrev();
    desktop.RunFor(150);
    EXPECT_EQ(state.fastBackwardActive, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_BACKWARD));
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(drive.PositionMs(), 2000u);
    EXPECT_EQ(state.playingIndicator, 0);
}

TEST_F(FastScan, HoldingPrevDuringAForwardScanStartsNoBackwardScan) {
    OpenAndPlay();
    drive.SeekCDAudio(2000 + 10000);
    HoldNext();
    desktop.RunFor(300);
    // The forward scan stands at 12000 after two ticks. Holding PREV does not reverse it but sets
    // the count back to zero, so the next tick shows 1000 rather than 13000.
    HoldPrev();
    EXPECT_EQ(state.prevHoldScanStarted, 0);
    EXPECT_EQ(state.fastBackwardActive, 0);
    EXPECT_EQ(state.fastForwardActive, 1);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_BACKWARD));
    lcd.Clear();
    desktop.RunFor(150);
    EXPECT_EQ(lcd.times, (std::vector<std::uint32_t>{1000}));  // on from the track's start
}

TEST_F(FastScan, AStepDuringAScanFromPlayPlaysTheNewTrack) {
    OpenAndPlay();
    HoldNext();
    desktop.RunFor(450);
    // The 3000 ms scanned so far are thrown away: the new track plays from its start, and play
    // comes back because the scan began from play.
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 1);
    EXPECT_EQ(state.fastForwardActive, 0);
    EXPECT_EQ(state.scanOffsetMs, 0u);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(2));
    EXPECT_EQ(state.playingIndicator, 1);
}

TEST_F(FastScan, StopEndsTheScanAndAFailedPauseStartsNone) {
    OpenAndPlay();
    HoldNext();
    desktop.RunFor(300);
    EXPECT_EQ(player.StopDisc(), 1);
    EXPECT_EQ(state.fastForwardActive, 0);
    EXPECT_EQ(state.scanOffsetMs, 0u);
    EXPECT_EQ(drive.PositionMs(), 2000u);

    // Play has to be running again, so that the hold has something to pause and the injected
    // failure is reached.
    player.PlayDisc();
    drive.Fail("PauseCDAudio");
    HoldNext();
    // The pause comes first and the scan's flags and timer only after it succeeds; otherwise the
    // display would run ahead while the disc still plays.
    EXPECT_EQ(state.nextHoldScanStarted, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_FAST_FORWARD));
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
}

// The desktop's media controls are told of every jump of the position that is not play: each
// counts once, a burst once it has settled.
TEST_F(Seeking, EveryJumpThatIsNotPlayIsCountedOnce) {
    OpenAndScan();
    drive.SeekCDAudio(drive.TrackStartMs(1) + 10000);
    std::uint32_t jumps = state.positionJumps;
    EXPECT_EQ(player.SeekStep(Direction::FORWARD), 1);
    // The increment moves the expected count where a jump must be counted; checks that use jumps
    // unchanged require that nothing was added.
    EXPECT_EQ(state.positionJumps, ++jumps) << "a step while stopped";

    EXPECT_EQ(player.SeekInTrack(20000), 1);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(1) + 20000);
    EXPECT_EQ(lcd.times.back(), 20000u);
    EXPECT_EQ(state.positionJumps, ++jumps) << "a seek to a position";
    // 60001 ms in a track of 60000. A refused seek must leave the count alone.
    EXPECT_EQ(player.SeekInTrack(state.trackLengthMs + 1), 0);
    EXPECT_EQ(state.positionJumps, jumps) << "beyond the track: refused";

    OpenAndPlay();
    desktop.RunFor(5000);
    // Read afresh, so that whatever opening and starting the disc did to the count stays out of
    // the comparison.
    jumps = state.positionJumps;
    for (int click = 0; click < 3; ++click) player.SeekStep(Direction::FORWARD);
    EXPECT_EQ(state.positionJumps, jumps) << "a burst still running";
    desktop.RunFor(250);
    ASSERT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(state.positionJumps, ++jumps) << "the burst settled";

    // PREV late in a track restarts it: a jump. Early, it goes back a track: a track change.
    settings.cdPlayerPrevTrack = 1;
    ASSERT_EQ(player.SelectTrack(2), 1);
    // This moves the drive behind the player's back and so is not counted. At 5000 ms PREV
    // restarts track 2; with no time passing, the second PREV comes at the track's very start and
    // goes to track 1.
    drive.SeekCDAudio(drive.TrackStartMs(2) + 5000);
    EXPECT_EQ(player.StepTrack(Direction::BACKWARD), 1);
    EXPECT_EQ(state.currentTrack, 2);
    EXPECT_EQ(state.positionJumps, ++jumps) << "a restart";
    EXPECT_EQ(player.StepTrack(Direction::BACKWARD), 1);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(state.positionJumps, jumps) << "a new track";
}

TEST_F(Seeking, ASeekToAPositionWaitsForADiscAndForTheScanToEnd) {
    EXPECT_EQ(player.SeekInTrack(0), 0);
    OpenAndPlay();
    // Set by hand with no scan timer behind it: the flag alone makes the seek refuse.
    state.fastForwardActive = 1;
    EXPECT_EQ(player.SeekInTrack(1000), 0);
    // Still zero after opening, the initial scan and starting play, so none of these counts as a
    // jump.
    EXPECT_EQ(state.positionJumps, 0u);
}

}  // namespace
