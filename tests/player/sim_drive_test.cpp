// The simulated drive that the player's tests stand on: position over virtual time, the end of
// the disc, the tray, failures and the call record.
#include "support/sim_drive.h"

#include <gtest/gtest.h>

namespace {

// Checks the simulated drive alone, with time moving only when a test calls Advance. The two
// tracks start at 2000 and 62000 and the disc ends at 152000, the numbers the positions below
// build on. Calls return 1 or 0 and deliver values through pointers. The setup opens the drive and
// then empties the log, so the record starts with the test's own calls.
struct SimDriveTest : ::testing::Test {
    VirtualClock clock;
    CallLog log;
    SimDrive drive{clock, &log};
    SimDriveTest() {
        drive.InsertDisc(SimDisc::Audio({60000, 90000}));
        drive.OpenCDAudio(3);
        log.Clear();
    }
};

TEST_F(SimDriveTest, PositionRunsWithTheClockOnlyWhilePlaying) {
    std::uint32_t ms = 0;
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_STOPPED);
    clock.Advance(5000);
    drive.GetCDAudioPosition(&ms);
    EXPECT_EQ(ms, 2000u);

    drive.PlayCDAudio();
    // 2000 + 61000 = 63000, which is past 62000 and therefore 1000 ms into track 2.
    clock.Advance(61000);
    drive.GetCDAudioPosition(&ms);
    EXPECT_EQ(ms, 63000u);
    std::uint16_t track = 0;
    drive.GetCDAudioCurrentTrack(&track);
    EXPECT_EQ(track, 2);
    drive.GetCDAudioCurrentTrackPosition(&ms);
    EXPECT_EQ(ms, 1000u);

    drive.PauseCDAudio();
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_PAUSED);
    clock.Advance(10000);
    drive.GetCDAudioPosition(&ms);
    EXPECT_EQ(ms, 63000u);
    drive.PlayCDAudio();
    // The 10000 ms spent paused are not caught up: play goes on from 63000.
    clock.Advance(500);
    drive.GetCDAudioPosition(&ms);
    EXPECT_EQ(ms, 63500u);
}

TEST_F(SimDriveTest, PlayStopsByItselfAtTheDiscsEnd) {
    drive.SeekCDAudio(150000);
    drive.PlayCDAudio();
    // 150000 + 1999 is one millisecond short of the end. The next one stops the drive, and the
    // position stays at 152000.
    clock.Advance(1999);
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_PLAYING);
    clock.Advance(1);
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_STOPPED);
    std::uint32_t ms = 0;
    drive.GetCDAudioPosition(&ms);
    EXPECT_EQ(ms, 152000u);
}

TEST_F(SimDriveTest, SeeksPlayOnWhilePlayingAndEndAPause) {
    drive.PlayCDAudio();
    // Counted from the start of the current track, so 30000 means 32000 on the disc.
    drive.SeekCDAudioCurrentTrack(30000);
    EXPECT_EQ(drive.PositionMs(), 32000u);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    drive.PauseCDAudio();
    drive.SeekCDAudio(70000);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    // One millisecond beyond the end of the disc is refused.
    EXPECT_EQ(drive.SeekCDAudio(152001), 0);
}

TEST_F(SimDriveTest, TrayAndUnreadableDiscsMakeTheDriveNotReady) {
    std::uint16_t kind = 0;
    drive.PlayCDAudio();
    drive.BAYKIT_Eject(1, 0);
    int open = 0;
    drive.BAYKIT_IsDoorOpened(&open);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_NOT_READY);
    EXPECT_EQ(drive.BAYKIT_GetCDTitle(&kind), 0);
    // Closing the tray makes the same disc readable again without another OpenCDAudio, but
    // stopped: the earlier play is not taken up.
    drive.BAYKIT_Eject(0, 0);
    EXPECT_EQ(drive.BAYKIT_GetCDTitle(&kind), 1);
    EXPECT_EQ(kind, DISC_AUDIO);
    EXPECT_EQ(drive.GetCDAudioStatus(), CDAUDIO_STOPPED);

    drive.SetNotReady(true);
    // The 7 is a marker: a failed read must leave the caller's variable as it was.
    std::uint32_t ms = 7;
    EXPECT_EQ(drive.GetCDAudioPosition(&ms), 0);
    EXPECT_EQ(ms, 7u);
    EXPECT_GT(drive.GetCDAudioStatus(), CDAUDIO_PLAYING);
}

TEST_F(SimDriveTest, FailuresAreInjectedPerOperationAndEveryCallIsRecorded) {
    drive.Fail("GetCDAudioTrackLength");
    std::uint32_t ms = 7;
    EXPECT_EQ(drive.GetCDAudioTrackLength(1, &ms), 0);
    EXPECT_EQ(ms, 7u);
    EXPECT_EQ(drive.GetCDAudioTrackStartPosition(2, &ms), 1);
    EXPECT_EQ(ms, 62000u);
    drive.Heal("GetCDAudioTrackLength");
    EXPECT_EQ(drive.GetCDAudioTrackLength(1, &ms), 1);
    // The disc has two tracks, so this fails without any injected failure, and it is recorded all
    // the same.
    EXPECT_EQ(drive.GetCDAudioTrackLength(3, &ms), 0);
    drive.SeekCDAudio(12000);
    drive.BAYKIT_Eject(1, 0);
    // Refused calls are in the record too, in the order they were made, with input arguments only.
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "GetCDAudioTrackLength(1)", "GetCDAudioTrackStartPosition(2)",
                             "GetCDAudioTrackLength(1)", "GetCDAudioTrackLength(3)",
                             "SeekCDAudio(12000)", "BAYKIT_Eject(1, 0)"}));
    EXPECT_EQ(drive.OpenCDAudio(2), 0);  // not the work drive
}

}  // namespace
