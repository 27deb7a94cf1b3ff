// The playback service on a CD drive (the test drive, at the kernel boundary, under libcdio and
// paranoia as they are): each kind of disc opens with its kind and tracks and plays every frame
// once, in order, at the sound server's monitor; CD-Text comes from the drive's lead-in.
#include <gtest/gtest.h>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/drive/drive.h"

namespace {

using namespace std::chrono_literals;

struct DiscCase {
    const char* name;
    std::vector<FixtureTrack> tracks;
    bool secondSession;
    std::uint32_t kind;
    std::uint64_t firstAudioFrame, endFrame;  // the audio heard: [first, end)
};

class DrivePlay : public DriveServiceTest {};

TEST_F(DrivePlay, EachKindOfDiscOpensAsItIsAndPlaysEveryFrameOnceInOrder) {
    const DiscCase cases[] = {
        {"audio", {{true, 225}, {true, 150}}, false, 1, 0, 375 * 588},
        {"mixed (data first)",
         {{false, 75}, {true, 225}, {true, 150}},
         false,
         2,
         75 * 588,
         450 * 588},
        {"extra (data last)", {{true, 225}, {true, 150}, {false, 75}}, true, 2, 0, 375 * 588},
    };
    StartService();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveDiscSpec spec;
        spec.tracks = c.tracks;
        spec.secondSession = c.secondSession;
        const std::string cue = WriteDriveDisc(dir, "disc" + std::to_string(++n), spec);
        drive->Set({"disc " + cue});
        // What the panel's poll asks: the kind, then the disc itself.
        ASSERT_TRUE(Until([&] { return AskNumber("KIND") == c.kind; }, 5s));
        ASSERT_TRUE(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)));
        ASSERT_EQ(AskNumber("TRACKS"), c.tracks.size());
        for (std::size_t t = 0; t < c.tracks.size(); ++t) {
            EXPECT_EQ(AskNumber("ISAUDIO " + std::to_string(t + 1)), c.tracks[t].audio ? 1u : 0u)
                << "track " << t + 1;
        }
        const std::uint32_t audioTracks = 2;
        const std::uint32_t lastAudio = c.tracks.front().audio ? audioTracks : audioTracks + 1;
        EXPECT_EQ(AskNumber("TLEN " + std::to_string(lastAudio)), 2000u);

        MonitorRecording monitor(dir + "/monitor" + std::to_string(n) + ".raw");
        ASSERT_TRUE(monitor.Started());
        ASSERT_TRUE(Ask("PLAY"));
        ASSERT_TRUE(monitor.HeardUpTo(c.endFrame - 1, 20s)) << "the disc's end was never heard";
        const auto heard = monitor.Heard();
        ASSERT_FALSE(heard.empty());
        // The sound server's own start may swallow the first moments of a stream (up to about
        // 1.7 s seen on a busy machine); what follows is checked frame by frame.
        EXPECT_GE(heard.front(), c.firstAudioFrame);
        EXPECT_LT(heard.front(), c.firstAudioFrame + 2 * 44100);
        for (std::size_t i = 1; i < heard.size(); ++i) {
            if (heard[i] != heard[i - 1] + 1) {
                ADD_FAILURE() << "frame " << heard[i - 1] << " followed by " << heard[i];
                break;
            }
        }
        EXPECT_EQ(heard.back(), c.endFrame - 1);
        ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == 0; }, 5s));  // played out
        ASSERT_TRUE(Ask("CLOSE"));
    }
}

TEST_F(DrivePlay, CdTextIsReadFromTheDrivesLeadIn) {
    DriveDiscSpec spec;
    spec.tracks = {{true, 75}, {true, 75}};
    spec.album = "Drive Album";
    spec.artist = "Drive Artist";
    spec.titles = {"Opening Number", "A Second Song With A Longer Title"};
    drive->Set({"disc " + WriteDriveDisc(dir, "text", spec)});
    StartService();
    auto client = ConnectCdService(program->Path());
    ASSERT_TRUE(client->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
    DiscTitles t;
    ASSERT_TRUE(client->Titles().GetDiscTitles(&t));
    EXPECT_EQ(t.disc.title, "Drive Album");
    EXPECT_EQ(t.disc.performer, "Drive Artist");
    ASSERT_EQ(t.tracks.size(), 2u);
    EXPECT_EQ(t.tracks[0].title, "Opening Number");
    EXPECT_EQ(t.tracks[1].title, "A Second Song With A Longer Title");
    EXPECT_FALSE(drive->Calls("READ_TOC format=5 -> 0").empty()) << "the text came from elsewhere";
}

TEST_F(DrivePlay, TheDriveReadsAtTheSpeedSetOrAtFourTimes) {
    const struct {
        const char* setting;  // nullptr: not set
        const char* asked;
    } cases[] = {{nullptr, "4"}, {"8", "8"}, {"1", "1"}, {"0", "4"}, {"99", "4"}, {"fast", "4"}};
    drive->Set({"disc " + WriteDriveDisc(dir, "speed", {{{true, 75}}, false, "", "", {}})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        const double since = TestDriveControl::NowMs();
        StartService(c.setting
                         ? std::vector<std::string>{std::string("SPINDLE_READ_SPEED=") + c.setting}
                         : std::vector<std::string>{});
        ASSERT_TRUE(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)));
        const auto speeds = drive->Calls("CDROM_SELECT_SPEED", since);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_NE(speeds[0].find(std::string("CDROM_SELECT_SPEED ") + c.asked + " "),
                  std::string::npos)
            << speeds[0];
        connection.reset();
        StopService();
    }
}

}  // namespace
