// A scratched disc in the test drive, under libcdio and paranoia as they are: the scratch plays
// as silence of exactly its length and play goes on, while a disc unreadable for long goes not
// ready with one line on standard error. The drive is asked a bounded number of times.
#include <gtest/gtest.h>

#include "cdd/drive_fixture.h"
#include "platform/drive/drive.h"

#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

class DriveRead : public DriveServiceTest {
protected:
    // Opens the disc and starts it playing, recording the monitor into `recording`.
    void OpenAndPlay(const std::string& cue, const std::vector<std::string>& faults) {
        std::vector<std::string> control = {"disc " + cue};
        control.insert(control.end(), faults.begin(), faults.end());
        drive->Set(control);
        StartService();
        ASSERT_TRUE(Until([&] { return AskNumber("KIND") == 1; }, 10s));
        ASSERT_TRUE(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)));
        startedMs = TestDriveControl::NowMs();
        ASSERT_TRUE(Ask("PLAY"));
    }
    double startedMs = 0;
};

TEST_F(DriveRead, AScratchPlaysAsSilenceOfItsLengthAndPlayGoesOn) {
    DriveDiscSpec spec;
    spec.tracks = {{true, 300}};
    const std::string recording = dir + "/monitor.raw";
    MonitorRecording monitor(recording);
    ASSERT_TRUE(monitor.Started());
    OpenAndPlay(WriteDriveDisc(dir, "scratched", spec), {"unreadable 100 38"});
    ASSERT_TRUE(monitor.HeardUpTo(300 * 588 - 1, 20s)) << "play did not get past the scratch";
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == 0; }, 5s));  // played out

    // In the recording the frame before the scratch is followed by exactly its length of
    // silence and then the frame after it: nothing lost, nothing late.
    const auto bytes = ReadWholeFile(recording);
    const std::size_t frames = bytes.size() / 4;
    std::size_t before = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        if (FrameIndexAt(bytes, i) == 100 * 588 - 1) before = i;
    }
    ASSERT_LT(before, frames) << "the audio before the scratch was not heard";
    ASSERT_LT(before + 38 * 588 + 1, frames);
    for (std::size_t i = before + 1; i <= before + 38 * 588; ++i) {
        ASSERT_EQ(FrameIndexAt(bytes, i), 0u) << "frame " << i - before << " of the scratch";
    }
    EXPECT_EQ(FrameIndexAt(bytes, before + 38 * 588 + 1), 138u * 588);
    // Paranoia's reads around the scratch are answered, not repeated in a loop.
    const auto failed = drive->Calls("READ_CD", startedMs);
    std::size_t errors = 0;
    for (const auto& line : failed) errors += line.find("-> 0") == std::string::npos;
    EXPECT_LE(errors, 4u * 38 + 60) << failed.size() << " reads in all";
}

TEST_F(DriveRead, ASpinUpAndASlowStretchOnADriveAt4xLeaveNoGap) {
    DriveDiscSpec spec;
    spec.tracks = {{true, 600}};
    const std::string recording = dir + "/monitor.raw";
    MonitorRecording monitor(recording);
    ASSERT_TRUE(monitor.Started());
    // At 4x the disc reads in 2 s; each read touching the slow stretch takes 300 ms more.
    OpenAndPlay(WriteDriveDisc(dir, "slow", spec),
                {"stream", "spinup 1500 500", "slow 300 150 300"});
    ASSERT_TRUE(monitor.HeardUpTo(600 * 588 - 1, 30s));
    // From the first frame heard to the last, every frame follows the one before: an output
    // that ran dry would show as silence at the monitor.
    const auto bytes = ReadWholeFile(recording);
    const std::size_t frames = bytes.size() / 4;
    std::size_t first = 0;
    while (first < frames && FrameIndexAt(bytes, first) == 0) ++first;
    ASSERT_LT(first, frames);
    const std::uint64_t start = FrameIndexAt(bytes, first);
    for (std::size_t i = first; i < frames && start + (i - first) < 600 * 588; ++i) {
        ASSERT_EQ(FrameIndexAt(bytes, i), start + (i - first)) << "a gap after " << i - first;
    }
}

TEST_F(DriveRead, ADiscUnreadableForLongGoesNotReadyWithOneLine) {
    DriveDiscSpec spec;
    // Opening the disc reads its middle sector (449) to see that audio reads work.
    spec.tracks = {{true, 900}};
    OpenAndPlay(WriteDriveDisc(dir, "dead", spec), {"unreadable 470 430"});
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == 3; }, 30s)) << ServiceErrors();
    const std::string said = ServiceErrors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot be read from 0:06"), std::string::npos) << said;
}

TEST_F(DriveRead, ADeviceGoneWhilePlayingIsAskedAtABoundedRateAndGoesNotReady) {
    DriveDiscSpec spec;
    spec.tracks = {{true, 1500}};
    OpenAndPlay(WriteDriveDisc(dir, "gone", spec), {});
    ASSERT_TRUE(Until([&] { return AskNumber("POS") > 1000; }, 10s));
    const double goneMs = TestDriveControl::NowMs();
    drive->Set({"disc " + dir + "/gone.cue", "gone"});
    // Not ready at once, not after the 15 s of audio read ahead.
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == 3; }, 5s)) << ServiceErrors();
    std::this_thread::sleep_for(2s);  // the service's polls and reads meanwhile
    // Asked in no tight loop: at most a few hundred calls in any second (it was tens of
    // thousands).
    std::map<long, int> perSecond;
    for (const auto& line : drive->Calls("", goneMs)) ++perSecond[long(std::stod(line) / 1000)];
    for (const auto& [second, calls] : perSecond) EXPECT_LE(calls, 300) << "second " << second;
    EXPECT_TRUE(
        Until([&] { return ServiceErrors().find("is gone; not ready") != std::string::npos; }, 5s))
        << ServiceErrors();
}

}  // namespace
