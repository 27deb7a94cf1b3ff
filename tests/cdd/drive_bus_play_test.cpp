// The media player's Play with no panel, on a drive that takes seconds to spin its disc up (run
// under dbus-run-session): the call returns and the other clients are answered while the drive
// spins up, and the disc plays once it is open, unless a Stop or a Pause came meanwhile, from the
// bus or from a client of the socket.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_audio.h"
#include "remote/bus_client.h"

namespace {

using namespace std::chrono_literals;

const std::string SPIN_UP = "spinup 5000 60000";

class DriveBusPlay : public DriveServiceTest {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus of its own (run under dbus-run-session)";
        DriveServiceTest::SetUp();
    }
    // Whether a spin-up begun at or after `sinceMs` is over. The drive does nothing else while
    // it spins up, so the call that waited for it is logged after it only once it is done.
    bool SpunUp(double sinceMs) const {
        const auto calls = drive->Calls("", sinceMs);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].find("spin-up") != std::string::npos) return i + 1 < calls.size();
        }
        return false;
    }
};

TEST_F(DriveBusPlay, TheCallAndOtherClientsAreAnsweredWhileTheDiscSpinsUpAndThenItPlays) {
    struct Case {
        const char* play;
        const char* meanwhile;  // sent while the drive spins up; nullptr: nothing
        bool onSocket;          // `meanwhile` is a request of another client, not a bus call
        std::uint32_t status;   // the service's once the disc is open
        const char* shown;      // the bus's PlaybackStatus then
    };
    const Case cases[] = {
        {"Play", nullptr, false, CDAUDIO_PLAYING, "Playing"},
        {"PlayPause", nullptr, false, CDAUDIO_PLAYING, "Playing"},
        {"Play", "Stop", false, CDAUDIO_STOPPED, "Stopped"},
        {"Play", "Pause", false, CDAUDIO_STOPPED, "Stopped"},
        {"Play", "STOP", true, CDAUDIO_STOPPED, "Stopped"},
        {"PlayPause", "PAUSE", true, CDAUDIO_STOPPED, "Stopped"},
    };
    const std::string cue = WriteDriveDisc(dir, "disc", {{{true, 3000}}, false, "", "", {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.play) + " then " + (c.meanwhile ? c.meanwhile : "nothing"));
        // A service of its own each time: the drive, at rest again, lives in its process.
        drive->Set({"disc " + cue, SPIN_UP});
        StartService();
        BusClient bus;
        ASSERT_TRUE(Until([&] { return bus.HasOwner(); }, 20s)) << "no media player on the bus";
        const double sinceMs = TestDriveControl::NowMs();
        EXPECT_EQ(bus.Call(BusClient::PLAYER, c.play), "");
        ASSERT_TRUE(Until([&] { return !drive->Calls("spin-up", sinceMs).empty(); }, 20s))
            << "the play never opened the disc";
        EXPECT_EQ(AskNumber("STATUS"), CDAUDIO_NOT_READY);
        if (c.meanwhile && c.onSocket) {
            // Another client's request, answered at once (it fails: no disc to act on yet).
            Ask(c.meanwhile);
        } else if (c.meanwhile) {
            EXPECT_EQ(bus.Call(BusClient::PLAYER, c.meanwhile), "");
        }
        EXPECT_FALSE(SpunUp(sinceMs)) << "answered only once the disc had spun up";

        // The play follows the open on the turn that loads the disc, before any client is
        // answered: the first status with the disc in is the one it stays at.
        std::uint32_t status = CDAUDIO_NOT_READY;
        ASSERT_TRUE(Until([&] { return (status = AskNumber("STATUS")) != CDAUDIO_NOT_READY; }, 30s))
            << "the disc was never opened";
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(
            Until([&] { return bus.Text(BusClient::PLAYER, "PlaybackStatus") == c.shown; }, 10s));
        StopService();
    }
}

}  // namespace
