// Track selection, next and previous, the end of a track under the modes, digit entry.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace {

using Navigation = PlayerFixture;

// Checks how the player picks a track and what the drive, the state and the display then hold.
// Direct selection, stepping, the end of a track and entered digits all move the current track,
// and the tests compare the outcome while stopped, playing or paused. OpenAndScan gives an open,
// stopped disc on its first audio track, OpenAndPlay a playing one, so a test that needs another
// disc inserts it before calling them. Track starts count from 2000 ms: track 3 of the default
// disc begins at 2000 + 60000 + 90000 = 152000.
TEST_F(Navigation, SelectTrackSeeksShowsLengthThenNumber) {
    OpenAndScan();
    EXPECT_EQ(player.SelectTrack(3), 1);
    EXPECT_EQ(state.currentTrack, 3);
    EXPECT_EQ(state.trackStartMs, 152000u);
    EXPECT_EQ(state.trackLengthMs, 30000u);
    EXPECT_EQ(drive.PositionMs(), 152000u);
    EXPECT_EQ(CallsOf({"ShowTime", "ShowTrackNumber"}),
              Calls({"ShowTime(30000, false)", "ShowTrackNumber(3, true)"}));

    settings.showTrackLength = 0;
    log.Clear();
    EXPECT_EQ(player.SelectTrack(2), 1);
    EXPECT_EQ(CallsOf({"ShowTime"}), Calls({"ShowTime(0, false)"}));
}

struct RefusedSelection {
    const char* name;
    std::uint16_t track;
    const char* failing;
    std::int32_t seekErrorMs;
};

TEST_F(Navigation, SelectTrackRefusesAndShowsNothing) {
    SimDisc disc = SimDisc::Audio({60000, 90000, 30000});
    disc.kind = DISC_MIXED;
    disc.tracks[1].audio = false;
    drive.InsertDisc(disc);
    OpenAndScan();
    const RefusedSelection cases[] = {
        {"beyond the last", 4, "", 0},
        {"data track", 2, "", 0},
        {"seek misses", 3, "", 5000},
        {"length unreadable", 3, "GetCDAudioTrackLength", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.failing) drive.Fail(c.failing);
        drive.SetSeekError(c.seekErrorMs);
        log.Clear();
        EXPECT_EQ(player.SelectTrack(c.track), 0);
        // Whichever step fails, the old track stays current and nothing is shown: state and
        // display must not change before the last check has passed.
        EXPECT_EQ(state.currentTrack, 1);
        EXPECT_TRUE(CallsOf({"ShowTime", "ShowTrackNumber"}).empty());
        if (*c.failing) drive.Heal(c.failing);
    }
    drive.SetSeekError(0);
    drive.Fail("IsCDAudioTrack");  // an unanswered check counts as audio
    EXPECT_EQ(player.SelectTrack(3), 1);
}

struct StepCase {
    const char* name;
    int cdPlayerRule;
    std::uint16_t from;
    std::uint32_t intoTrackMs;
    Direction direction;
    std::uint16_t expected;
};

TEST_F(Navigation, StepTrackChoosesByDirectionAndThePreviousTrackRule) {
    // Going back early in a track means the track before, but a full second in, the rule restarts
    // the same track. Without the rule the position does not matter. Track 1 steps back to 4, and
    // track 4 forward to 1.
    const StepCase cases[] = {
        {"rule, early in track 3", 1, 3, 500, Direction::BACKWARD, 2},
        {"rule, a second into track 3", 1, 3, 1000, Direction::BACKWARD, 3},
        {"rule, early in track 1", 1, 1, 500, Direction::BACKWARD, 4},
        {"rule, later in track 1", 1, 1, 1500, Direction::BACKWARD, 1},
        {"plain, track 3", 0, 3, 5000, Direction::BACKWARD, 2},
        {"plain, track 3 at its start", 0, 3, 0, Direction::BACKWARD, 2},
        {"plain, track 1", 0, 1, 5000, Direction::BACKWARD, 4},
        {"next, track 2", 0, 2, 5000, Direction::FORWARD, 3},
        {"next, rule does not matter", 1, 2, 500, Direction::FORWARD, 3},
        {"next, last track", 0, 4, 5000, Direction::FORWARD, 1},
    };
    OpenAndScan();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.cdPlayerPrevTrack = c.cdPlayerRule;
        ASSERT_EQ(player.SelectTrack(c.from), 1);
        // The drive alone is moved here, not the state, so the rule has to take the position from
        // the drive.
        drive.SeekCDAudio(drive.TrackStartMs(c.from) + c.intoTrackMs);
        EXPECT_EQ(player.StepTrack(c.direction), 1);
        EXPECT_EQ(state.currentTrack, c.expected);
        EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(c.expected));
        EXPECT_EQ(lcd.shownTrack, c.expected);
    }
}

TEST_F(Navigation, StepsPassOverDataTracksInTheirDirection) {
    SimDisc disc = SimDisc::Audio({60000, 90000, 30000, 40000});
    disc.kind = DISC_MIXED;
    disc.tracks[1].audio = false;
    drive.InsertDisc(disc);
    OpenAndScan();
    // With track 2 as data, the steps run from 1 to 3, back to 1, then round the end to 4.
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 1);
    EXPECT_EQ(state.currentTrack, 3);
    EXPECT_EQ(player.StepTrack(Direction::BACKWARD), 1);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(player.StepTrack(Direction::BACKWARD), 1);
    EXPECT_EQ(state.currentTrack, 4);
}

TEST_F(Navigation, NextOnTheLastAudioTrackOfAMixedDiscWrapsToTheFirstAndPlaysOn) {
    SimDisc disc = SimDisc::Audio({60000, 90000, 30000});
    disc.kind = DISC_MIXED;
    disc.tracks[2].audio = false;  // the data session comes last
    drive.InsertDisc(disc);
    OpenAndPlay();
    // Track 2 is the last one that can play. The step passes over 3, which is data, and goes on to
    // 1 while playing continues.
    ASSERT_EQ(player.SelectTrack(2), 1);
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 1);
    EXPECT_EQ(state.currentTrack, 1);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
}

TEST_F(Navigation, StepWithNoPlayableTrackFailsAndKeepsTheCurrentTrack) {
    OpenAndScan();
    drive.SetSeekError(5000);
    // Each track's seek misses, so the search has to give up after going round instead of circling
    // forever.
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 0);
    EXPECT_EQ(state.currentTrack, 1);
}

TEST_F(Navigation, StepWhilePlayingPlaysOnTheNewTrack) {
    OpenAndPlay();
    desktop.RunFor(5000);
    log.Clear();
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 1);
    // The drive is stopped before the seek and started again as the last step, after the display
    // has changed. Track 2 starts at 2000 + 60000 = 62000.
    EXPECT_EQ(Actions(),
              Calls({"StopCurrentCDAudio()", "SeekCDAudio(62000)", "ShowTime(90000, false)",
                     "ShowTrackNumber(2, true)", "PlayCDAudio()"}));
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(state.playingIndicator, 1);
    desktop.RunFor(1000);
    EXPECT_EQ(lcd.shownTimeMs, 1000u);
}

TEST_F(Navigation, StepWhilePausedLeavesThePlayerStoppedAtTheNewTrack) {
    OpenAndPlay();
    desktop.RunFor(5000);
    player.TogglePause();
    log.Clear();
    EXPECT_EQ(player.StepTrack(Direction::FORWARD), 1);
    // A pause does not carry over: both indicators go out, and no play follows the seek to 62000.
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_EQ(CallsOf({"InvalidateElement"}),
              Calls({"InvalidateElement(Pause)", "InvalidateElement(Play)"}));
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    EXPECT_EQ(drive.PositionMs(), 62000u);
    EXPECT_FALSE(window.HasTimer(TIMER_PLAY_CLOCK));
}

struct TrackEndCase {
    const char* name;
    std::int16_t kind;
    int singleOn;
    int repeatOn;
    std::uint16_t endedTrack;
    std::uint16_t expectedTrack;
    std::uint32_t expectedStatus;
    bool seeksToExpectedStart;  // else the drive plays on where it was
};

TEST_F(Navigation, TrackEndFollowsTheModesForBothAudioDiscKinds) {
    // Both kinds must behave alike, so the six outcomes appear once for each. Single decides
    // before repeat: with both on, the same track plays again, and single alone stops at its
    // start.
    const TrackEndCase cases[] = {
        {"plain, middle", 1, 0, 0, 2, 3, CDAUDIO_PLAYING, false},
        {"plain, last", 1, 0, 0, 4, 1, CDAUDIO_STOPPED, true},
        {"repeat, middle", 1, 0, 1, 2, 3, CDAUDIO_PLAYING, false},
        {"repeat, last", 1, 0, 1, 4, 1, CDAUDIO_PLAYING, true},
        {"single", 1, 1, 0, 2, 2, CDAUDIO_STOPPED, true},
        {"single repeat", 1, 1, 1, 2, 2, CDAUDIO_PLAYING, true},
        {"mixed plain, middle", 2, 0, 0, 2, 3, CDAUDIO_PLAYING, false},
        {"mixed plain, last", 2, 0, 0, 4, 1, CDAUDIO_STOPPED, true},
        {"mixed repeat, middle", 2, 0, 1, 2, 3, CDAUDIO_PLAYING, false},
        {"mixed repeat, last", 2, 0, 1, 4, 1, CDAUDIO_PLAYING, true},
        {"mixed single", 2, 1, 0, 2, 2, CDAUDIO_STOPPED, true},
        {"mixed single repeat", 2, 1, 1, 2, 2, CDAUDIO_PLAYING, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // OpenDisc does nothing while a disc is open, so the last row's disc must be closed first.
        // CloseDisc keeps the modes, which is why each row sets both of them after opening.
        if (state.trackCount) lifecycle.CloseDisc();
        SimDisc disc = SimDisc::Audio({60000, 90000, 30000, 120000});
        disc.kind = static_cast<std::uint16_t>(c.kind);
        drive.InsertDisc(disc);
        OpenAndPlay();
        state.singleOn = c.singleOn;
        state.repeatOn = c.repeatOn;
        ASSERT_EQ(player.SelectTrack(c.endedTrack), 1);
        // The drive has just played into the following track (or reached the disc's end).
        const std::uint32_t playedOnTo =
            c.endedTrack < 4
                ? drive.TrackStartMs(static_cast<std::uint16_t>(c.endedTrack + 1)) + 300
                : drive.TotalLengthMs() - 200;
        // For track 2 this is 152000 + 300 = 152300, a little way into track 3; for track 4 it is
        // 200 ms before the end of the disc.
        drive.SeekCDAudio(playedOnTo);
        log.Clear();

        player.OnTrackEnd();
        EXPECT_EQ(state.currentTrack, c.expectedTrack);
        EXPECT_EQ(state.trackStartMs, drive.TrackStartMs(c.expectedTrack));
        const std::uint32_t lengths[] = {60000, 90000, 30000, 120000};
        EXPECT_EQ(state.trackLengthMs, lengths[c.expectedTrack - 1]);
        EXPECT_EQ(drive.Status(), c.expectedStatus);
        // In the middle of a disc the music must run on without a seek: the drive stays at 152300
        // while state and display move to track 3. In the other rows the drive is sent back to a
        // track start.
        EXPECT_EQ(drive.PositionMs(),
                  c.seeksToExpectedStart ? drive.TrackStartMs(c.expectedTrack) : playedOnTo);
        EXPECT_EQ(lcd.shownTrack, c.expectedTrack);
        EXPECT_EQ(state.playingIndicator, c.expectedStatus == CDAUDIO_PLAYING ? 1 : 0);
    }
}

TEST_F(Navigation, TrackEndOnAMixedDiscTreatsTheTrailingDataTrackAsTheDiscsEnd) {
    for (int repeat : {0, 1}) {
        SCOPED_TRACE(repeat);
        if (state.trackCount) lifecycle.CloseDisc();
        SimDisc disc = SimDisc::Audio({60000, 90000, 30000});
        disc.kind = DISC_MIXED;
        disc.tracks[2].audio = false;
        drive.InsertDisc(disc);
        OpenAndPlay();
        state.repeatOn = repeat;
        ASSERT_EQ(player.SelectTrack(2), 1);
        // Places the drive 300 ms into the data track. That track must not become current: playing
        // goes on from track 1 with repeat, or stops there without.
        drive.SeekCDAudio(drive.TrackStartMs(3) + 300);

        player.OnTrackEnd();
        EXPECT_EQ(state.currentTrack, 1);
        EXPECT_EQ(lcd.shownTrack, 1);
        EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(1));
        EXPECT_EQ(drive.Status(), repeat ? CDAUDIO_PLAYING : CDAUDIO_STOPPED);
    }
}

TEST_F(Navigation, RepeatAndSingleToggleWithOrWithoutADisc) {
    log.Clear();
    player.ToggleRepeat();
    player.ToggleSingle();
    EXPECT_EQ(state.repeatOn, 1);
    EXPECT_EQ(state.singleOn, 1);
    player.ToggleRepeat();
    EXPECT_EQ(state.repeatOn, 0);
    EXPECT_EQ(lcd.invalidated, (std::vector<std::string>{"Rep", "Single", "Rep"}));
    // The drive hears both modes at every change, for a disc that plays on after the panel.
    std::vector<std::string> told;
    for (const auto& call : log.calls) {
        // A match at position 0 keeps just the calls that begin with this name. Their arguments
        // are repeat, then single.
        if (call.rfind("SetCDAudioPlayModes", 0) == 0) told.push_back(call);
    }
    EXPECT_EQ(told,
              (std::vector<std::string>{"SetCDAudioPlayModes(1, 0)", "SetCDAudioPlayModes(1, 1)",
                                        "SetCDAudioPlayModes(0, 1)"}));
}

struct DigitEntry : PlayerFixture {
    DigitEntry() { drive.InsertDisc(SimDisc::Audio(std::vector<std::uint32_t>(12, 30000))); }
};

TEST_F(DigitEntry, TwoDigitsBlinkAndCommitTwoAndAQuarterSecondsLater) {
    OpenAndScan();
    EXPECT_EQ(player.EnterDigit(1), 1);
    desktop.RunFor(600);
    // The second digit comes before the first is committed, giving 1 * 10 + 2 = 12, and it starts
    // the wait anew; otherwise the commit would come 600 ms too early.
    EXPECT_EQ(player.EnterDigit(2), 1);
    EXPECT_EQ(state.enteredTrack, 12);
    EXPECT_EQ(lcd.shownTrack, 12);
    lcd.Clear();

    std::vector<int> hidden;
    for (int tick = 0; tick < 8; ++tick) {
        // A tick takes 250 ms and flips the digits: hidden on odd ticks, shown on even ones. Eight
        // ticks make 2000 ms; the ninth, at 2250, commits the entry, so the track must still be
        // the old one at 2249.
        desktop.RunFor(250);
        hidden.push_back(state.trackDigitsHidden);
    }
    EXPECT_EQ(hidden, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(lcd.tracks, std::vector<int>(8, 12));
    EXPECT_EQ(state.currentTrack, 1);
    desktop.RunFor(249);
    EXPECT_EQ(state.currentTrack, 1);
    desktop.RunFor(1);
    EXPECT_EQ(state.currentTrack, 12);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(12));
    EXPECT_EQ(state.enteredTrack, 0);
    EXPECT_FALSE(window.HasTimer(TIMER_TRACK_BLINK));
    EXPECT_EQ(lcd.shownTrack, 12);
}

TEST_F(DigitEntry, DigitsThatNameNoTrackCancelTheEntry) {
    OpenAndScan();
    ASSERT_EQ(player.SelectTrack(3), 1);
    EXPECT_EQ(player.EnterDigit(1), 1);
    EXPECT_EQ(player.EnterDigit(5), 0);  // 15 on a 12-track disc
    EXPECT_EQ(state.enteredTrack, 0);
    EXPECT_EQ(lcd.shownTrack, 3);
    EXPECT_FALSE(window.HasTimer(TIMER_TRACK_BLINK));

    EXPECT_EQ(player.EnterDigit(0), 0);  // a leading zero
    EXPECT_EQ(state.enteredTrack, 0);
    EXPECT_EQ(lcd.shownTrack, 3);
    // Longer than the 2250 ms of an entry, so a timer left behind would show up as a changed
    // track.
    desktop.RunFor(3000);
    EXPECT_EQ(state.currentTrack, 3);
}

TEST_F(DigitEntry, EnterCommitsEarlyAndKeepsPlayingAndDoesNothingWithoutAnEntry) {
    OpenAndPlay();
    EXPECT_EQ(player.CommitEnteredTrack(), 0);
    EXPECT_TRUE(log.calls.empty());

    player.EnterDigit(7);
    // Committing early also has to stop the blink timer, which would otherwise go on after the
    // entry is gone.
    EXPECT_EQ(player.CommitEnteredTrack(), 1);
    EXPECT_EQ(state.currentTrack, 7);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(drive.PositionMs(), drive.TrackStartMs(7));
    EXPECT_TRUE(window.HasTimer(TIMER_PLAY_CLOCK));
    EXPECT_FALSE(window.HasTimer(TIMER_TRACK_BLINK));
}

TEST_F(DigitEntry, CommitWhilePausedStopsAtTheTrackAndSkipsDataTracks) {
    SimDisc disc = SimDisc::Audio(std::vector<std::uint32_t>(12, 30000));
    disc.kind = DISC_MIXED;
    // Index 4 is track 5, so the entered 5 leads on to track 6, the next one with audio.
    disc.tracks[4].audio = false;
    drive.InsertDisc(disc);
    OpenAndPlay();
    player.TogglePause();
    player.EnterDigit(5);
    EXPECT_EQ(player.CommitEnteredTrack(), 1);
    EXPECT_EQ(state.currentTrack, 6);
    EXPECT_EQ(state.playingIndicator, 0);
    EXPECT_EQ(state.pausedIndicator, 0);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
}

TEST_F(DigitEntry, CommitWithNothingPlayableKeepsTheEntryShown) {
    SimDisc disc = SimDisc::Audio(std::vector<std::uint32_t>(12, 30000));
    disc.kind = DISC_MIXED;
    disc.tracks[10].audio = false;
    disc.tracks[11].audio = false;
    drive.InsertDisc(disc);
    OpenAndScan();
    player.EnterDigit(1);
    player.EnterDigit(1);
    // Tracks 11 and 12 are data, and the search from 11 does not wrap round to track 1, although a
    // forward step would. A failed commit leaves the entry as it was.
    EXPECT_EQ(player.CommitEnteredTrack(), 0);
    EXPECT_EQ(state.enteredTrack, 11);
    EXPECT_EQ(lcd.shownTrack, 11);
    EXPECT_EQ(state.currentTrack, 1);
}

}  // namespace
