// The real panel playing a mixed disc into a paced sound server: what the sink's monitor
// records across the automatic track change holds every frame once, in order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cdd/disc_fixture.h"
#include "support/child_process.h"
#include "support/program_copy.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"

namespace {

TEST(PacedTrackChange, MixedDiscHeardAtTheMonitorPlaysNoStretchTwice) {
    PulseServer pulse;
    if (!pulse.Running()) GTEST_SKIP() << pulse.Failure();
    ProgramCopy program(SPINDLE_TEST_BIN_DIR);
    ASSERT_FALSE(program.Path().empty());
    const std::string dir = FixtureFolder("paced");
    const std::string xdg = dir + "/xdg";
    std::filesystem::create_directory(xdg);
    ::chmod(xdg.c_str(), 0700);
    // Data first, then two audio tracks; the change comes 3 s into play.
    const std::string cue = WriteCueImage(dir, "mixed", {{false, 75}, {true, 225}, {true, 150}});
    const std::uint64_t change = (75 + 225) * 588, end = (75 + 225 + 150) * 588;
    const std::string recorded = dir + "/monitor.raw";
    ChildProcess parec;
    ASSERT_TRUE(parec.Start(
        {"/bin/sh", "-c",
         std::string("exec parec -d ") + PulseServer::SINK +
             ".monitor --raw --format=s16le --rate=44100 --channels=2 > '" + recorded + "'"},
        {}));
    // The monitor streams silence once parec is connected: from then on nothing is missed.
    ASSERT_TRUE(Until(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(recorded, ec) > 4096;
        },
        std::chrono::seconds(10)));
    ChildProcess panel;
    ASSERT_TRUE(
        panel.Start({program.Path() + "/spindle", "PLAY"},
                    {"XDG_RUNTIME_DIR=" + xdg, "SPINDLE_DRIVE=" + cue, "SPINDLE_AUDIO_DEVICE=pulse",
                     "SPINDLE_CDD_IDLE_MS=1000", "QT_QPA_PLATFORM=offscreen"}));
    // Until the disc's last frame has been recorded (a little over 5 s of audio); the file is
    // read on from where the last look stopped.
    std::size_t scanned = 0;
    const bool ended = Until(
        [&] {
            std::ifstream in(recorded, std::ios::binary);
            in.seekg(std::streamoff(scanned));
            std::vector<std::uint8_t> more((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
            more.resize(more.size() / 4 * 4);
            scanned += more.size();
            for (std::size_t i = 0; i < more.size() / 4; ++i) {
                if (FrameIndexAt(more, i) == end - 1) return true;
            }
            return false;
        },
        std::chrono::seconds(20));
    panel.Kill();
    parec.Kill();
    ASSERT_TRUE(ended) << "the disc's end was never heard";
    const auto bytes = ReadWholeFile(recorded);
    std::vector<std::uint64_t> heard;
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        const std::uint64_t g = FrameIndexAt(bytes, i);
        if (g != 0) heard.push_back(g);  // silence before and after
    }
    ASSERT_FALSE(heard.empty());
    // The first moments of play may reach the monitor late or not at all (the sound server's
    // own start); what matters is a good stretch on either side of the change.
    EXPECT_LT(heard.front(), change - 588 * 75);
    for (std::size_t i = 1; i < heard.size(); ++i) {
        if (heard[i] != heard[i - 1] + 1) {
            ADD_FAILURE() << "frame " << heard[i - 1] << " followed by " << heard[i]
                          << " at monitor frame " << i;
            break;
        }
    }
    EXPECT_EQ(heard.back(), end - 1);
}

}  // namespace
