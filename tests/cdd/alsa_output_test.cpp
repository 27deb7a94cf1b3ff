// The engine through real ALSA devices: the file plugin keeps the bytes written, and a private
// sound server's null sink paces playback in real time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cdd/disc_fixture.h"
#include "cdd/engine/cd_engine.h"
#include "platform/cdaudio/cd_audio.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<DiscSource> Open(const std::string& path) {
    std::string error;
    auto disc = OpenDiscImage(path, &error);
    EXPECT_TRUE(disc) << error;
    return disc;
}

TEST(AlsaOutput, FilePluginReceivesExactlyTheAudioTracksFromThePositionPlayed) {
    const std::string dir = FixtureFolder("alsa-file");
    const std::string copy = dir + "/out.raw";
    CdEngine engine([copy] { return CreateAlsaOutput("file:FILE=" + copy + ",FORMAT=raw"); });
    engine.Load(Open(WriteCueImage(dir, "disc", {{true, 40}, {false, 10}, {true, 30}})));
    ASSERT_TRUE(engine.Seek(200));  // 200 ms = disc frame 8820
    ASSERT_TRUE(engine.Play());
    ASSERT_TRUE(Until([&] { return engine.Status() == CDAUDIO_STOPPED; }, 10s));
    auto expected = PatternFrames(8820, 40 * 588 - 8820);
    auto tail = PatternFrames(50 * 588, 30 * 588);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(ReadWholeFile(copy) == expected);
}

TEST(AlsaOutput, DeviceThatCannotOpenFailsPlayCleanly) {
    const std::string dir = FixtureFolder("alsa-none");
    const std::string cue = WriteCueImage(dir, "disc", {{true, 10}});
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/no-server-here").c_str(), 1);
    for (const char* device : {"no_such_pcm", "pulse"}) {
        CdEngine engine([device] { return CreateAlsaOutput(device); });
        engine.Load(Open(cue));
        EXPECT_FALSE(engine.Play()) << device;
        EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED) << device;
    }
    ::unsetenv("PULSE_SERVER");
}

class PacedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Running()) GTEST_SKIP() << "the sound server could not be started";
        dir = FixtureFolder("paced");
        copy = dir + "/out.raw";
    }
    PulseServer server;
    std::string dir, copy;
};

TEST_F(PacedOutput, PlaysInRealTimePausesSeeksAndEndsStopped) {
    CdEngine engine([this] { return CreateAlsaOutput(PulseServer::TeeDevice(copy)); });
    engine.Load(Open(WriteCueImage(dir, "disc", {{true, 150}, {true, 150}})));  // 2 + 2 s
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.Play());
    std::this_thread::sleep_for(1000ms);  // a fresh server takes a moment to start
    std::uint32_t ms = 0, before = 0;
    ASSERT_TRUE(engine.PositionMs(&before));
    // What is still queued does not count as heard: never more than the time that has passed
    // (a loaded machine sleeps longer than asked).
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_LE(before, std::uint32_t(passed.count()));
    // Paced in real time: it moves on, and never faster than the clock. A loaded machine may
    // hold the sound server back, so only the upper bound is timed.
    const auto from = std::chrono::steady_clock::now();
    ASSERT_TRUE(Until([&] { return engine.PositionMs(&ms) && ms >= before + 500; }, 10s))
        << "the position stayed near " << ms << " ms";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - from);
    EXPECT_LE(ms - before, std::uint32_t(took.count()) + 60) << "played faster than real time";

    ASSERT_TRUE(engine.Pause());
    std::uint32_t paused = 0, later = 0;
    ASSERT_TRUE(engine.PositionMs(&paused));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(engine.PositionMs(&later));
    EXPECT_EQ(paused, later);
    EXPECT_EQ(engine.Status(), CDAUDIO_PAUSED);

    ASSERT_TRUE(engine.Play());
    ASSERT_TRUE(engine.Seek(3000));  // track 2, one second in
    std::this_thread::sleep_for(150ms);
    std::uint16_t track = 0;
    ASSERT_TRUE(engine.PositionMs(&ms) && engine.CurrentTrack(&track));
    EXPECT_GE(ms, 3000u);
    EXPECT_LT(ms, 3300u);
    EXPECT_EQ(track, 2);
    ASSERT_TRUE(Until([&] { return engine.Status() == CDAUDIO_STOPPED; }, 3s));
    std::uint32_t total = 0;
    ASSERT_TRUE(engine.PositionMs(&ms) && engine.TotalMs(&total));
    EXPECT_EQ(ms, total);

    // The copy (made afresh when play resumed: a paused disc holds no output) shows the seek
    // landing exactly: frame 132300 starts it or follows something other than 132299, and the
    // audio runs on unbroken from there to the disc's end.
    auto bytes = ReadWholeFile(copy);
    const std::size_t frames = bytes.size() / 4;
    std::size_t at = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        if (FrameIndexAt(bytes, i) == 132300 && (i == 0 || FrameIndexAt(bytes, i - 1) != 132299))
            at = i;
    }
    ASSERT_LT(at, frames);
    for (std::size_t i = at; i < frames; ++i) {
        ASSERT_EQ(FrameIndexAt(bytes, i), 132300 + (i - at)) << "frame " << i;
    }
    EXPECT_EQ(FrameIndexAt(bytes, frames - 1), 300u * 588 - 1);
}

// The sound server numbers its streams in the order they were made: the one playing now, or -1.
long StreamNow(const PulseServer& server) {
    const std::string list = server.Pactl("list short sink-inputs");
    return list.empty() ? -1 : std::stol(list);
}

TEST_F(PacedOutput, APlayMakesOneStreamAndAStopOrPauseNone) {
    CdEngine engine([] { return CreateAlsaOutput("pulse"); });
    engine.Load(Open(WriteCueImage(dir, "disc", {{true, 30 * 75}})));
    ASSERT_TRUE(engine.Play());
    long first = -1;
    ASSERT_TRUE(Until([&] { return (first = StreamNow(server)) >= 0; }, 10s));
    ASSERT_TRUE(engine.Stop());
    ASSERT_TRUE(Until([&] { return StreamNow(server) < 0; }, 10s)) << "a stopped disc holds none";
    ASSERT_TRUE(engine.Play());
    long second = -1;
    ASSERT_TRUE(Until([&] { return (second = StreamNow(server)) >= 0; }, 10s));
    EXPECT_EQ(second, first + 1) << "the stop or the play made streams of their own";
    ASSERT_TRUE(engine.Pause());
    ASSERT_TRUE(Until([&] { return StreamNow(server) < 0; }, 10s)) << "a paused disc holds none";
    ASSERT_TRUE(engine.Play());
    long third = -1;
    ASSERT_TRUE(Until([&] { return (third = StreamNow(server)) >= 0; }, 10s));
    EXPECT_EQ(third, second + 1);
}

// The state letters ("S" sleeping, "R" running) of this process's threads called `name`.
std::string ThreadStates(const std::string& name) {
    std::string states;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) states += stat[close + 2];
    }
    return states;
}

bool PlaysPast(CdEngine& engine, std::uint32_t ms) {
    return Until(
        [&] {
            std::uint32_t at = 0;
            return engine.PositionMs(&at) && at > ms;
        },
        10s);
}

TEST(SoundServer, LostWhilePlayingPausesWhereItWasAndANewOnePlaysOnFromThere) {
    auto server = std::make_unique<PulseServer>();
    if (!server->Running()) GTEST_SKIP() << "the sound server could not be started";
    const std::string dir = FixtureFolder("pulse-lost");
    CdEngine engine([] { return CreateAlsaOutput("pulse"); });
    engine.Load(Open(WriteCueImage(dir, "disc", {{true, 30 * 75}})));
    ASSERT_TRUE(engine.Play());
    ASSERT_TRUE(PlaysPast(engine, 300));

    ::testing::internal::CaptureStderr();
    server->Kill();
    ASSERT_TRUE(Until([&] { return engine.Status() == CDAUDIO_PAUSED; }, 10s));
    std::uint32_t pausedAt = 0, later = 0;
    ASSERT_TRUE(engine.PositionMs(&pausedAt));
    // Nothing spins on the lost device: both engine threads sleep, the position holds.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(ThreadStates("playback") + ThreadStates("disc reader"), "SS");
    }
    ASSERT_TRUE(engine.PositionMs(&later));
    EXPECT_EQ(later, pausedAt);
    std::string why;
    EXPECT_FALSE(engine.Play(&why));  // no server yet: play says why and the disc stays paused
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(engine.Status(), CDAUDIO_PAUSED);
    // One line of ours (alsa-lib adds its own about the refused connection).
    const std::string said = ::testing::internal::GetCapturedStderr();
    std::istringstream lines(said);
    int ours = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("spindle-cdd: ", 0) != 0) continue;
        ++ours;
        EXPECT_NE(line.find("sound output was lost"), std::string::npos) << line;
    }
    EXPECT_EQ(ours, 1) << said;

    server = std::make_unique<PulseServer>();
    ASSERT_TRUE(server->Running());
    // It plays on from where it paused: by the time the position is read, no further on than
    // the time since the play.
    const auto playFrom = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.Play(&why)) << why;
    std::uint32_t resumed = 0;
    ASSERT_TRUE(engine.PositionMs(&resumed));
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - playFrom);
    EXPECT_GE(resumed, pausedAt);
    EXPECT_LE(resumed, pausedAt + std::uint32_t(since.count()) + 1);
    ASSERT_TRUE(PlaysPast(engine, pausedAt + 300));

    // A server restarted while the disc is stopped is never noticed: nothing is held meanwhile.
    ASSERT_TRUE(engine.Stop());
    std::uint32_t stoppedAt = 0;
    ASSERT_TRUE(engine.PositionMs(&stoppedAt));
    server.reset();
    server = std::make_unique<PulseServer>();
    ASSERT_TRUE(server->Running());
    ASSERT_TRUE(engine.Play(&why)) << why;
    ASSERT_TRUE(PlaysPast(engine, stoppedAt + 300));
    EXPECT_EQ(engine.Status(), CDAUDIO_PLAYING);
}

}  // namespace
