// The test CD drive's faults as libcdio meets them (through drive_probe, a program run on the
// drive): unreadable sectors fail with a medium error and spare their neighbours, a missing
// disc is not ready with the reason a drive gives, reads take the time a slow stretch, a
// spin-up or the set speed costs, data sectors read through the block device, and a busy or
// unplugged drive does not open.
#include <gtest/gtest.h>

#include "cdd/disc_fixture.h"
#include "support/child_process.h"
#include "support/test_drive/test_drive_control.h"

namespace {

class TestDrive : public ::testing::Test {
protected:
    void SetUp() override {
        dir = FixtureFolder("probe" + std::to_string(++serial));
        drive = std::make_unique<TestDriveControl>(dir);
        cue = WriteCueImage(dir, "disc", {{true, 600}, {false, 75}});
    }
    // One line per command.
    std::vector<std::string> Probe(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"drive_probe", TestDriveControl::PATH};
        args.insert(args.end(), commands.begin(), commands.end());
        ChildProcess probe(SPINDLE_DRIVE_PROBE, args, {drive->Environment(), std::nullopt, true});
        std::vector<std::string> lines;
        while (auto line = probe.ReadLine(30000)) lines.push_back(*line);
        return lines;
    }
    static long long MsOf(const std::string& line) {  // "ok <ms> ..." or "fail <sense> <ms>"
        std::istringstream words(line);
        std::string verdict, first, second;
        words >> verdict >> first >> second;
        return std::stoll(verdict == "ok" ? first : second);
    }

    static inline int serial = 0;
    std::string dir, cue;
    std::unique_ptr<TestDriveControl> drive;
};

TEST_F(TestDrive, UnreadableSectorsFailWithAMediumErrorAndSpareTheirNeighbours) {
    drive->Set({"disc " + cue, "unreadable 100 5"});
    const auto lines = Probe({"read:99:1", "read:100:1", "read:104:1", "read:105:1", "read:97:4"});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("ok ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" " + std::to_string(99 * 588)), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("fail 3/11/05", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("fail 3/11/05", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("ok ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("fail 3/11/05", 0), 0u) << "a read that touches the range";
}

TEST_F(TestDrive, WithoutADiscTheDriveIsNotReadyAndSaysWhy) {
    const struct {
        std::vector<std::string> control;
        const char* unit;  // what TEST UNIT READY answers
    } cases[] = {
        {{"disc CUE"}, "ready"},
        {{"disc CUE", "tray open"}, "sense 2/3a/02"},
        {{"disc none"}, "sense 2/3a/01"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> control;
        for (auto line : c.control) control.push_back(line == "disc CUE" ? "disc " + cue : line);
        SCOPED_TRACE(control.back());
        drive->Set(control);
        const auto lines = Probe({"unit", "read:0:1"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.unit);
        EXPECT_EQ(lines[1].rfind(c.unit == std::string("ready") ? "ok" : "fail 2/3a", 0), 0u)
            << lines[1];
    }
}

TEST_F(TestDrive, ReadsTakeTheTimeTheirFaultCosts) {
    // Lower bounds only: what the drive is set to cost, never how fast a machine is.
    drive->Set({"disc " + cue, "slow 100 10 400"});
    auto lines = Probe({"read:100:1", "read:50:1"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(MsOf(lines[0]), 400) << "a slow stretch";

    drive->Set({"disc " + cue, "stream"});
    std::vector<std::string> commands = {"speed:4"};
    for (int i = 0; i < 12; ++i) commands.push_back("read:" + std::to_string(i * 25) + ":25");
    lines = Probe(commands);
    ASSERT_EQ(lines.size(), 13u);
    long long total = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) total += MsOf(lines[i]);
    // 300 sectors at 4x (75 sectors a second per 1x) take a second; each read's time is cut to
    // whole milliseconds.
    EXPECT_GE(total, 1000 - 12);

    drive->Set({"disc " + cue, "spinup 600 800"});
    lines = Probe({"read:0:1", "read:1:1", "sleep:1000", "read:2:1"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_GE(MsOf(lines[0]), 600) << "the first read spins the disc up";
    EXPECT_GE(MsOf(lines[3]), 600) << "and so does one after the drive was idle";
    EXPECT_EQ(drive->Calls("spin-up").size(), 2u) << "a spinning disc needs no spin-up";
}

TEST_F(TestDrive, DataSectorsReadThroughTheBlockDevice) {
    drive->Set({"disc " + cue});
    const auto lines = Probe({"data:600", "data:0"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ok 127");  // the fixture's data bytes
    EXPECT_EQ(lines[1], "fail") << "an audio sector has no data";
}

TEST_F(TestDrive, ABusyOrGoneDriveDoesNotOpen) {
    for (const char* fault : {"busy", "gone", "denied"}) {
        SCOPED_TRACE(fault);
        drive->Set({"disc " + cue, fault});
        EXPECT_EQ(Probe({"unit"}), std::vector<std::string>{"no drive"});
    }
    drive->Set({"disc " + cue});
    EXPECT_EQ(Probe({"unit"}), std::vector<std::string>{"ready"});
}

}  // namespace
