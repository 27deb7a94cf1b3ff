// With no drive configured, the service on several test drives (the machine's only CD drives):
// the first drive holding an audio disc is used, the others are watched and never read, a drive
// plugged in while the service runs is found by the panel's poll, and idle drives are each asked
// only their status.
#include <gtest/gtest.h>

#include <thread>

#include "cdd/drive_fixture.h"
#include "platform/drive/drive.h"

namespace {

using namespace std::chrono_literals;

const std::string OPEN = "OPEN " + std::to_string(WORK_DRIVE_INDEX);

class DriveChoice : public DriveServiceTest {
protected:
    void SetUp() override {
        DriveServiceTest::SetUp();
        if (IsSkipped()) return;
        second = std::make_unique<TestDriveControl>(dir, "/dev/sr8");
    }
    // The service on both drives, none configured.
    void StartOnBoth() {
        StartServiceOn(TestDriveControl::Environment({drive.get(), second.get()}),
                       {"SPINDLE_DRIVE="});
    }
    std::string Used() {
        const auto info = Ask("INFO");
        return info && info->size() == 2 ? (*info)[0] + " " + (*info)[1] : "";
    }
    std::unique_ptr<TestDriveControl> second;
};

TEST_F(DriveChoice, TheFirstDriveHoldingAnAudioDiscIsUsed) {
    const std::string audio1 = WriteDriveDisc(dir, "one", {{{true, 150}}, false, "", "", {}});
    const std::string audio3 =
        WriteDriveDisc(dir, "three", {{{true, 150}, {true, 150}, {true, 150}}, false, "", "", {}});
    const std::string data = WriteDriveDisc(dir, "data", {{{false, 150}}, false, "", "", {}});
    const struct {
        const char* name;
        std::vector<std::string> first, second;
        const char* used;
        std::uint32_t tracks;
    } cases[] = {
        {"a data disc, then audio", {"disc " + data}, {"disc " + audio3}, "/dev/sr8", 3},
        {"no disc, then audio", {"disc none"}, {"disc " + audio3}, "/dev/sr8", 3},
        {"an open tray, then audio", {"disc none", "tray open"}, {"disc " + audio3}, "/dev/sr8", 3},
        {"audio in both", {"disc " + audio1}, {"disc " + audio3}, "/dev/sr7", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive->Set(c.first);
        second->Set(c.second);
        const double since = TestDriveControl::NowMs();
        StartOnBoth();
        ASSERT_TRUE(Until([&] { return AskNumber("KIND") == DISC_AUDIO; }, 10s)) << ServiceErrors();
        EXPECT_EQ(Used(), std::string("device ") + c.used);
        ASSERT_TRUE(Ask(OPEN));
        EXPECT_EQ(AskNumber("TRACKS"), c.tracks);
        ASSERT_TRUE(Ask("PLAY"));
        const TestDriveControl& other = c.used == drive->Path() ? *second : *drive;
        const TestDriveControl& used = c.used == drive->Path() ? *drive : *second;
        ASSERT_TRUE(Until([&] { return !used.Calls("READ_CD", since).empty(); }, 10s));
        for (const char* work : {"READ_CD", "SELECT_SPEED", "SET_CD_SPEED"})
            EXPECT_TRUE(other.Calls(work, since).empty()) << "the other drive was asked " << work;
        EXPECT_FALSE(other.Calls("GET_EVENT_STATUS", since).empty()) << "the other is not watched";
        ASSERT_TRUE(Ask("STOP"));
        connection.reset();
        StopService();
    }
}

TEST_F(DriveChoice, ADrivePluggedInWhileNoDiscIsThereIsFoundByThePoll) {
    drive->Set({"disc none"});
    second->Set({"gone"});  // not plugged in yet: no node
    StartOnBoth();
    EXPECT_EQ(Used(), "device /dev/sr7");
    ASSERT_TRUE(Until([&] { return !Ask("KIND"); }, 5s));
    const double plugged = TestDriveControl::NowMs();
    second->Set(
        {"disc " + WriteDriveDisc(dir, "later", {{{true, 150}, {true, 150}}, false, "", "", {}})});
    // The panel's poll: the kind, once a second, until the new drive's disc answers.
    ASSERT_TRUE(Until(
        [&] {
            std::this_thread::sleep_for(1s);
            return AskNumber("KIND") == DISC_AUDIO;
        },
        10s))
        << ServiceErrors();
    EXPECT_EQ(Used(), "device /dev/sr8");
    ASSERT_TRUE(Ask(OPEN));
    EXPECT_EQ(AskNumber("TRACKS"), 2u);
    EXPECT_FALSE(second->Calls("GET_EVENT_STATUS", plugged).empty())
        << "the new drive is not watched";
}

TEST_F(DriveChoice, IdleDrivesAreEachAskedTheirStatusAndNothingElse) {
    drive->Set({"disc " + WriteDriveDisc(dir, "data", {{{false, 150}}, false, "", "", {}})});
    second->Set({"disc none"});
    StartOnBoth();
    // Once the data disc has been looked at, what the panel's poll does while nothing happens.
    ASSERT_TRUE(Until([&] { return AskNumber("KIND") == 0; }, 5s));
    const double since = TestDriveControl::NowMs();
    for (int poll = 0; poll < 3; ++poll) {
        std::this_thread::sleep_for(1s);
        Ask("KIND");
    }
    const double seconds = (TestDriveControl::NowMs() - since) / 1000.0;
    for (const TestDriveControl* d : {drive.get(), second.get()}) {
        SCOPED_TRACE(d->Path());
        for (const char* work :
             {"READ_CD", "READ_TOC", "CDROMREADTOC", "SELECT_SPEED", "SET_CD_SPEED", "INQUIRY"}) {
            EXPECT_TRUE(d->Calls(work, since).empty()) << "an idle drive was asked " << work;
        }
        const auto asked = d->Calls("ioctl", since);
        EXPECT_LE(double(asked.size()), seconds + 1) << "more than one status a second";
        EXPECT_FALSE(asked.empty()) << "the drive is not watched";
    }
}

}  // namespace
