// A disc left stopped, paused or opened and never played, on the test drive: after a while the
// service stops it (START STOP UNIT) once, reads nothing while it rests, and the next play starts
// it again, paying the drive's spin-up, on a drive that reads a stopped disc only once started.
// A playing disc is never stopped.
#include <gtest/gtest.h>

#include <thread>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"

namespace {

using namespace std::chrono_literals;

class DriveRest : public DriveServiceTest {};

double StampOf(const std::string& line) {
    return std::stod(line.substr(0, line.find(' ')));
}

TEST_F(DriveRest, AStoppedOrPausedDiscRestsAndThePlaySpinsItUp) {
    const struct {
        const char* name;
        bool playFirst;
        const char* halt;  // nullptr: only opened
    } cases[] = {{"paused", true, "PAUSE"}, {"stopped", true, "STOP"}, {"opened", false, nullptr}};
    // The drive's own timer never ends the spin here: only the service's stop does.
    drive->Set({"disc " + WriteDriveDisc(dir, "rest", {{{true, 3000}}, false, "", "", {}}),
                "spinup 700 3600000", "startneeded"});
    StartService({"SPINDLE_SPIN_DOWN_MS=3000"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double openedMs = TestDriveControl::NowMs();
        ASSERT_TRUE(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)));
        if (c.playFirst) {
            ASSERT_TRUE(Ask("PLAY"));
            ASSERT_TRUE(Until([&] { return AskNumber("POS") > 500; }, 10s));
        }
        const double haltedMs = TestDriveControl::NowMs();
        if (c.halt) {
            ASSERT_TRUE(Ask(c.halt));
        }
        EXPECT_EQ(drive->Calls("START_STOP_UNIT stop", openedMs).size(),
                  drive->Calls("START_STOP_UNIT stop", haltedMs).size())
            << "the disc was stopped while it played";
        ASSERT_TRUE(
            Until([&] { return !drive->Calls("START_STOP_UNIT stop", haltedMs).empty(); }, 15s))
            << "the disc was never let rest";
        const double stopMs = StampOf(drive->Calls("START_STOP_UNIT stop", haltedMs).front());
        std::this_thread::sleep_for(2s);  // resting: the watch's looks go on meanwhile

        const double playMs = TestDriveControl::NowMs();
        ASSERT_TRUE(Ask("PLAY"));
        ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == CDAUDIO_PLAYING; }, 5s));
        ASSERT_TRUE(Until([&] { return !drive->Calls("READ_CD", playMs).empty(); }, 10s));
        EXPECT_EQ(drive->Calls("START_STOP_UNIT stop", haltedMs).size(), 1u)
            << "stopped again while at rest";
        for (const auto& line : drive->Calls("READ_CD", stopMs)) {
            if (StampOf(line) < playMs) ADD_FAILURE() << "read while at rest: " << line;
        }
        for (const char* what : {"SELECT_SPEED", "SET_CD_SPEED"}) {
            for (const auto& line : drive->Calls(what, stopMs)) {
                if (StampOf(line) < playMs) ADD_FAILURE() << "sped up while at rest: " << line;
            }
        }
        const auto spinUps = drive->Calls("spin-up 700 ms", playMs);
        ASSERT_FALSE(spinUps.empty()) << "the play read a disc that still spun";
        const std::string firstRead = drive->Calls("READ_CD", playMs).front();
        EXPECT_LE(StampOf(spinUps.front()), StampOf(firstRead));
        EXPECT_NE(firstRead.find("-> 0"), std::string::npos) << "the disc was not started";
        ASSERT_TRUE(Ask("STOP"));
        ASSERT_TRUE(Ask("CLOSE"));
    }
}

}  // namespace
