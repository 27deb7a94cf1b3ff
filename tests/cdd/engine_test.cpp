// The playback engine on CD images, played into a hand-driven output: which samples are heard,
// where positions land, and how it fails.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cdd/disc_fixture.h"
#include "cdd/engine/cd_engine.h"
#include "platform/cdaudio/cd_audio.h"
#include "support/fake_output.h"

namespace {

const std::string SHARED_IMAGES = std::string(SPINDLE_SHARED_TESTDATA) + "/cdimages";

class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(CdEngineTuning tuning = {})
        : out(std::make_shared<FakeOutput::Shared>()),
          engine([s = out] { return std::make_unique<FakeOutput>(s); },
                 [s = out] { return s->HeardMicros(); }, tuning) {}

    void Load(const std::string& path) {
        std::string error;
        auto disc = OpenDiscImage(path, &error);
        ASSERT_TRUE(disc) << error;
        engine.Load(std::move(disc));
    }

    // Plays out whatever the engine writes until it stops by itself.
    void PlayToEnd() {
        Until([&] {
            out->Consume(~0u);
            return engine.Status() != CDAUDIO_PLAYING;
        });
    }

    // Waits for the engine to have thrown away what it had queued before the last command (or
    // to have opened the output afresh).
    void AwaitRestart() {
        out->WaitFor([d = restarts](auto& s) { return s.restarts > d; });
        restarts = out->restarts;
    }

    // Hears `frames` of what the writer queues, then lets the writer catch up (fill the queue
    // again), so that the engine has accounted for everything it wrote.
    void Hear(std::uint32_t frames) {
        while (frames > 0) {
            ASSERT_TRUE(out->WaitFor([](auto& s) { return s.QueuedFrames() > 0; }));
            frames -= out->Consume(frames);
        }
        ASSERT_TRUE(out->WaitFor(
            [](auto& s) { return s.writerWaiting && s.QueuedFrames() == s.capacityFrames; }));
    }

    std::uint64_t LastHeardIndex() {
        std::lock_guard lock(out->mutex);
        return FrameIndexAt(out->heard, out->heard.size() / 4 - 1);
    }
    std::size_t HeardFrames() {
        std::lock_guard lock(out->mutex);
        return out->heard.size() / 4;
    }

    std::shared_ptr<FakeOutput::Shared> out;
    CdEngine engine;
    int restarts = 0;
};

TEST_F(EngineTest, PlaysEveryAudioSampleThroughTrackBoundariesSkippingDataToTheEnd) {
    const std::string cue = WriteCueImage(FixtureFolder("mixed"), "mixed",
                                          {{true, 10}, {true, 6}, {false, 5}, {true, 8}});
    Load(cue);
    ASSERT_EQ(engine.Status(), CDAUDIO_STOPPED);
    ASSERT_TRUE(engine.Play());
    EXPECT_EQ(engine.Status(), CDAUDIO_PLAYING);
    PlayToEnd();

    auto expected = PatternFrames(0, 16 * FRAMES_PER_SECTOR);
    auto last = PatternFrames(21 * FRAMES_PER_SECTOR, 8 * FRAMES_PER_SECTOR);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_TRUE(out->heard == expected)
        << "heard " << out->heard.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
    std::uint32_t pos = 0, total = 0;
    std::uint16_t track = 0;
    ASSERT_TRUE(engine.PositionMs(&pos) && engine.TotalMs(&total) && engine.CurrentTrack(&track));
    EXPECT_EQ(pos, total);
    EXPECT_EQ(track, 4);
}

TEST_F(EngineTest, PositionsAndTrackNumbersFollowWhatIsHeard) {
    Load(WriteCueImage(FixtureFolder("two"), "two", {{true, 20}, {true, 20}}));
    ASSERT_TRUE(engine.Play());
    const std::uint32_t frames[] = {1, 588 * 5 + 17, 588 * 20, 588 * 33 + 1};
    std::uint32_t heard = 0;
    for (std::uint32_t target : frames) {
        Hear(target - heard);
        heard = target;
        std::uint32_t ms = 0;
        std::uint16_t track = 0;
        ASSERT_TRUE(engine.PositionMs(&ms) && engine.CurrentTrack(&track));
        EXPECT_EQ(ms, std::uint64_t(heard) * 1000 / SAMPLE_RATE) << "after " << heard << " frames";
        EXPECT_EQ(track, heard >= 588 * 20 ? 2 : 1) << "after " << heard << " frames";
    }
}

TEST_F(EngineTest, PauseKeepsTheHeardPositionAndResumesThere) {
    Load(WriteCueImage(FixtureFolder("pause"), "pause", {{true, 30}}));
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(5000);
    ASSERT_TRUE(engine.Pause());
    EXPECT_EQ(engine.Status(), CDAUDIO_PAUSED);
    EXPECT_EQ(engine.PositionFrames(), 5000u);
    AwaitRestart();
    EXPECT_EQ(engine.PositionFrames(), 5000u);  // nothing plays on while paused
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(1);
    EXPECT_EQ(LastHeardIndex(), 5000u);
    EXPECT_EQ(engine.Status(), CDAUDIO_PLAYING);
}

// A stream that has only just started may report no latency at all: what it holds is then not
// taken as heard, and the position moves no faster than the output's clock.
TEST_F(EngineTest, AStreamThatReportsNoLatencyYetMovesThePositionOnlyWithTheClock) {
    Load(WriteCueImage(FixtureFolder("latency"), "latency", {{true, 30}}));
    {
        std::lock_guard lock(out->mutex);
        out->delayUnknown = true;
    }
    for (int resume = 0; resume < 2; ++resume) {  // at the start, and again after a pause
        SCOPED_TRACE(resume ? "resumed" : "started");
        ASSERT_TRUE(engine.Play());
        AwaitRestart();
        ASSERT_TRUE(out->WaitFor([](auto& s) { return s.writerWaiting; }));  // the queue is full
        EXPECT_EQ(engine.PositionFrames(), resume ? 1000u : 0u);
        Hear(1000);
        EXPECT_EQ(engine.PositionFrames(), resume ? 2000u : 1000u);
        ASSERT_TRUE(engine.Pause());
    }
}

TEST_F(EngineTest, SeeksLandOnTheTargetWithinOneSector) {
    Load(WriteCueImage(FixtureFolder("seek"), "seek", {{true, 150}, {false, 75}, {true, 150}}));
    struct Case {
        std::uint32_t ms;
        std::uint64_t firstFrame;  // the first frame heard afterwards
        std::uint16_t track;
    };
    const Case cases[] = {
        {1000, 44100, 1},                        // inside a track
        {1999, 1999 * 441 / 10, 1},              // just before the data track
        {2500, 225 * 588, 3},                    // into the data track: on to the next audio track
        {3000 + 13, (3000 + 13) * 441 / 10, 3},  // an odd millisecond
        {0, 0, 1},
    };
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(100);
    for (const auto& c : cases) {
        ASSERT_TRUE(engine.Seek(c.ms));
        AwaitRestart();
        Hear(1);
        EXPECT_EQ(LastHeardIndex(), c.firstFrame) << "seek to " << c.ms;
        std::uint32_t pos = 0;
        std::uint16_t track = 0;
        ASSERT_TRUE(engine.PositionMs(&pos) && engine.CurrentTrack(&track));
        EXPECT_NEAR(double(pos), double(c.firstFrame) * 1000 / SAMPLE_RATE, 1000.0 / 75)
            << "seek to " << c.ms;
        EXPECT_EQ(track, c.track) << "seek to " << c.ms;
    }
    // A seek while stopped only moves; play starts there.
    ASSERT_TRUE(engine.Stop());
    ASSERT_TRUE(engine.Seek(4000));
    EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(1);
    EXPECT_EQ(LastHeardIndex(), 4000u * 441 / 10);
}

TEST_F(EngineTest, SeekingToATrackStartLandsInThatTrack) {
    Load(WriteCueImage(FixtureFolder("starts"), "starts",
                       {{true, 1}, {true, 2}, {true, 7}, {true, 4}}));
    for (std::uint16_t t = 1; t <= 4; ++t) {
        std::uint32_t start = 0;
        std::uint16_t track = 0;
        ASSERT_TRUE(engine.TrackStartMs(t, &start));
        ASSERT_TRUE(engine.Seek(start));
        ASSERT_TRUE(engine.CurrentTrack(&track));
        EXPECT_EQ(track, t);
    }
}

TEST_F(EngineTest, SoftwareVolumeScalesEachChannelAndMuteSilences) {
    Load(WriteCueImage(FixtureFolder("vol"), "vol", {{true, 20}}));
    engine.SetVolume(32768, 0, false);
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(1000);
    {
        std::lock_guard lock(out->mutex);
        auto* s = reinterpret_cast<const std::int16_t*>(out->heard.data());
        EXPECT_EQ(s[2 * 999], std::int16_t(999 * 32768 / 65535));
        EXPECT_EQ(s[2 * 999 + 1], 0);
    }
    engine.SetVolume(65535, 65535, true);  // while playing: what was queued is not heard
    AwaitRestart();
    Hear(100);
    EXPECT_EQ(engine.PositionFrames(), 1100u);
    std::lock_guard lock(out->mutex);
    EXPECT_TRUE(std::all_of(out->heard.end() - 400, out->heard.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// The shared images' tables, as the reference tool reports them (sectors; lengths run to the
// next start).
TEST_F(EngineTest, SharedImagesGiveTheirReferenceTables) {
    if (!std::filesystem::exists(SHARED_IMAGES)) GTEST_SKIP() << "no shared images on this machine";
    struct Case {
        const char* image;
        std::vector<std::uint32_t> starts;
        std::vector<bool> audio;
        std::uint32_t leadOut;
    };
    const Case cases[] = {
        {"cdda.cue", {0}, {true}, 302},           {"cdda_4_5.cue", {0, 150}, {true, true}, 302},
        {"p1.cue", {75, 225}, {true, true}, 302}, {"p1.nrg", {150, 300}, {true, true}, 302},
        {"isofs-m1.cue", {0}, {false}, 302},      {"cdda.bin", {0}, {true}, 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::string error;
        auto disc = OpenDiscImage(SHARED_IMAGES + "/" + c.image, &error);
        ASSERT_TRUE(disc) << error;
        const DiscToc& toc = disc->Toc();
        ASSERT_EQ(toc.tracks.size(), c.starts.size());
        EXPECT_EQ(toc.leadOutSector, c.leadOut);
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(toc.tracks[i].startSector, c.starts[i]);
            EXPECT_EQ(toc.tracks[i].audio, c.audio[i]);
        }
        engine.Load(std::move(disc));
        std::uint32_t ms = 0, total = 0;
        ASSERT_TRUE(engine.TrackStartMs(1, &ms) && engine.TotalMs(&total));
        EXPECT_EQ(ms, (c.starts[0] * 40 + 2) / 3);
        EXPECT_EQ(total, (c.leadOut * 40 + 2) / 3);
    }
}

// cdrdao TOC files through our own reader: where the tracks lie, and the bytes they play.
TEST_F(EngineTest, SharedTocFilesPlaceTheirTracksAndPlayTheirFileRegions) {
    if (!std::filesystem::exists(SHARED_IMAGES)) GTEST_SKIP() << "no shared images on this machine";
    // cdrdao's raw files hold big-endian samples; these are played turned round.
    auto bin = ReadWholeFile(SHARED_IMAGES + "/cdda.bin");
    for (std::size_t i = 0; i + 1 < bin.size(); i += 2) std::swap(bin[i], bin[i + 1]);
    struct Case {
        const char* image;
        std::vector<std::uint32_t> starts;
        std::vector<bool> audio;
        std::uint32_t leadOut;
        std::vector<std::uint8_t> played;  // from the first audio track to the end
    };
    const std::vector<Case> cases = {
        // DATAFILE "cdda.bin" #200 00:00:25: 25 sectors from byte 200
        {"cdda.toc", {0}, {true}, 25, {bin.begin() + 200, bin.begin() + 200 + 25 * 2352}},
        // MODE1 data (2048-byte blocks, 346.8 sectors padded to 347) and a minute of ZERO, then
        // a 2 s PREGAP of silence
        {"data2.toc", {0, 4997}, {false, true}, 5299, {bin.begin(), bin.end()}},
        {"t1.toc", {0}, {true}, 74, std::vector<std::uint8_t>(74 * 2352, 0)},  // SILENCE 0:0:74
        {"isofs-m1.toc", {0}, {false}, 302, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::string error;
        auto disc = OpenDiscImage(SHARED_IMAGES + "/" + c.image, &error);
        ASSERT_TRUE(disc) << error;
        ASSERT_EQ(disc->Toc().tracks.size(), c.starts.size());
        EXPECT_EQ(disc->Toc().leadOutSector, c.leadOut);
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(disc->Toc().tracks[i].startSector, c.starts[i]);
            EXPECT_EQ(disc->Toc().tracks[i].audio, c.audio[i]);
        }
        engine.Load(std::move(disc));
        out->heard.clear();
        if (c.played.empty()) continue;
        ASSERT_TRUE(engine.Play());
        PlayToEnd();
        EXPECT_TRUE(out->heard == c.played) << out->heard.size() << " bytes heard";
    }
    // Broken files, and files whose tracks start beyond the end of their data file.
    for (const char* bad : {"bad-cat1.toc", "bad-file.toc", "bad-mode1.toc", "bad-msf-1.toc",
                            "bad-msf-2.toc", "bad-msf-3.toc", "t4.toc"}) {
        std::string error;
        EXPECT_FALSE(OpenDiscImage(SHARED_IMAGES + "/" + bad, &error)) << bad;
    }
}

TEST_F(EngineTest, SharedSheetWhoseFileNameDiffersInCasePlaysTheBinBytes) {
    if (!std::filesystem::exists(SHARED_IMAGES)) GTEST_SKIP() << "no shared images on this machine";
    Load(SHARED_IMAGES + "/cdda.cue");  // names CDDA.BIN; the file is cdda.bin
    ASSERT_TRUE(engine.Play());
    PlayToEnd();
    EXPECT_TRUE(out->heard == ReadWholeFile(SHARED_IMAGES + "/cdda.bin"));
}

TEST_F(EngineTest, SheetWithOneFilePerTrackInWaveAndRawPlaysInOrder) {
    const std::string dir = FixtureFolder("multi");
    {  // track 1: a WAVE file of 2.5 sectors (its last sector is padded with silence)
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((dir + "/One Track.wav").c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f);
        auto bytes = PatternFrames(0, 1470);
        sf_writef_short(f, reinterpret_cast<const short*>(bytes.data()), 1470);
        sf_close(f);
    }
    {  // track 2: a raw file whose samples continue the pattern from disc frame 3 * 588
        auto bytes = PatternFrames(3 * 588, 4 * 588);
        std::ofstream(dir + "/two.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ofstream(dir + "/rip.cue")
        << "FILE \"C:\\Music\\One Track.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "FILE \"TWO.BIN\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    Load(dir + "/rip.cue");
    const DiscToc* toc = engine.Toc();
    ASSERT_EQ(toc->tracks.size(), 2u);
    EXPECT_EQ(toc->tracks[1].startSector, 3u);
    EXPECT_EQ(toc->leadOutSector, 7u);
    ASSERT_TRUE(engine.Play());
    PlayToEnd();
    auto expected = PatternFrames(0, 1470);
    expected.resize(3 * 588 * 4, 0);
    auto second = PatternFrames(3 * 588, 4 * 588);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(out->heard == expected);
}

TEST(DiscImages, BrokenImagesFailCleanly) {
    const std::string dir = FixtureFolder("broken");
    WriteCueImage(dir, "whole", {{true, 10}, {true, 10}});
    std::filesystem::copy_file(dir + "/whole.bin", dir + "/cut.bin");
    std::filesystem::resize_file(dir + "/cut.bin", 5 * SECTOR_BYTES);  // ends before track 2
    std::ofstream(dir + "/cut.cue")
        << "FILE \"cut.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n";
    std::ofstream(dir + "/missing.cue")
        << "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "FILE \"whole.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(dir + "/escape.cue")
        << "FILE \"../broken/../../etc/passwd\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "FILE \"whole.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(dir + "/garbage.cue") << "this is not a sheet\n";
    std::ofstream(dir + "/garbage.nrg") << "nor is this an image";
    const std::string images[] = {dir + "/cut.cue",
                                  dir + "/missing.cue",
                                  dir + "/escape.cue",
                                  dir + "/garbage.cue",
                                  dir + "/garbage.nrg",
                                  dir + "/nowhere.cue",
                                  SHARED_IMAGES + "/bad-mode1.cue",
                                  SHARED_IMAGES + "/bad-msf-1.cue",
                                  SHARED_IMAGES + "/bad-msf-2.cue",
                                  SHARED_IMAGES + "/bad-msf-3.cue"};
    for (const auto& image : images) {
        std::string error;
        EXPECT_FALSE(OpenDiscImage(image, &error)) << image;
        EXPECT_FALSE(error.empty()) << image;
    }
}

TEST_F(EngineTest, OutputThatCannotOpenMakesPlayFailAndKeepsTheDiscStopped) {
    Load(WriteCueImage(FixtureFolder("noout"), "noout", {{true, 4}}));
    out->failOpen = true;
    EXPECT_FALSE(engine.Play());
    EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
    out->failOpen = false;
    EXPECT_TRUE(engine.Play());
}

TEST_F(EngineTest, OutputLoadsAtStartWhileTheDiscOpensAndAPlayMeanwhileWaitsForIt) {
    auto slow = std::make_shared<FakeOutput::Shared>();
    slow->hearAtOnce = true;
    slow->holdPreload = true;
    CdEngine fresh([slow] { return std::make_unique<FakeOutput>(slow); });
    ASSERT_TRUE(slow->WaitFor([](auto& s) { return s.calls == "preload "; }));
    std::string error;
    auto disc =
        OpenDiscImage(WriteCueImage(FixtureFolder("preload"), "preload", {{true, 4}}), &error);
    ASSERT_TRUE(disc) << error;
    fresh.Load(std::move(disc));  // not held up by the output's loading
    bool played = false;
    std::thread play([&] { played = fresh.Play(); });
    // Lets the Play reach its wait on the loading (holding the engine's lock), as a PLAY right
    // after the service starts does.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(slow->mutex);
        slow->holdPreload = false;
    }
    slow->changed.notify_all();
    play.join();
    EXPECT_TRUE(played);
    EXPECT_EQ(slow->calls, "preload loaded open ");
}

// A lost output (a sound server gone) pauses the disc where it was heard, says so once, and the
// next play opens the output afresh from there. A deleted image is a gone disc: not ready.
TEST_F(EngineTest, LostOutputPausesWhereItWasAndADeletedImageReadsNotReady) {
    const std::string dir = FixtureFolder("lost");
    Load(WriteCueImage(dir, "lost", {{true, 300}}));
    ASSERT_TRUE(engine.Play());
    Hear(5000);
    ::testing::internal::CaptureStderr();
    {
        std::lock_guard lock(out->mutex);
        out->lost = true;
        out->changed.notify_all();
    }
    EXPECT_TRUE(Until([&] { return engine.Status() == CDAUDIO_PAUSED; }));
    EXPECT_TRUE(out->WaitFor([](auto& s) { return !s.open; }));  // nothing held while paused
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("sound output was lost"), std::string::npos) << said;
    EXPECT_EQ(engine.PositionFrames(), 5000u);
    out->lost = false;
    ASSERT_TRUE(engine.Play());
    Hear(1);
    EXPECT_EQ(LastHeardIndex(), 5000u);
    EXPECT_EQ(out->opens, 2);

    Load(dir + "/lost.cue");
    ASSERT_TRUE(engine.Play());
    Hear(100);
    std::filesystem::remove(dir + "/lost.bin");
    EXPECT_EQ(engine.Status(), CDAUDIO_NOT_READY);
    for (int i = 0; i < 50; ++i) out->Consume(~0u);  // the worker must not block on a gone disc
    std::uint32_t ms = 0;
    EXPECT_TRUE(Until([&] { return !engine.PositionMs(&ms); }));
    EXPECT_FALSE(engine.Play());
}

// A disc whose sectors 3 and 4 never read: they are retried, then heard as silence.
class FlakyDisc final : public DiscSource {
public:
    FlakyDisc() { toc_ = {{{true, 0, 10}}, 10}; }
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        for (std::uint32_t s = sector; s < sector + count; ++s) {
            if (s == 3 || s == 4) {
                ++failures;
                return false;
            }
        }
        auto bytes = PatternFrames(std::uint64_t(sector) * 588, std::uint64_t(count) * 588);
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    }
    bool Present() const override { return true; }
    std::atomic<int> failures{0};

private:
    DiscToc toc_;
};

TEST_F(EngineTest, UnreadableSectorsAreRetriedThenSkippedAsSilence) {
    auto disc = std::make_unique<FlakyDisc>();
    FlakyDisc* flaky = disc.get();
    engine.Load(std::move(disc));
    ASSERT_TRUE(engine.Play());
    PlayToEnd();
    auto expected = PatternFrames(0, 10 * 588);
    std::fill(expected.begin() + 3 * 2352, expected.begin() + 5 * 2352, 0);
    EXPECT_TRUE(out->heard == expected);
    EXPECT_GE(flaky->failures.load(), 6);  // each bad sector tried more than once
    EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
}

}  // namespace

// A disc of pattern audio whose reads can be held (a slow stretch or a spin-up) or fail (a
// scratch, a dead device), and which keeps a log of what was asked of it.
class ScriptedDisc final : public DiscSource {
public:
    explicit ScriptedDisc(std::uint32_t sectors) : reads(sectors, 0) {
        toc_ = {{{true, 0, sectors}}, sectors};
    }
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        std::unique_lock lock(mutex);
        const bool held = sector < holdTo && sector + count > holdFrom;
        if (held && hold) {
            blocked = true;
            blockedFrom = sector;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return !hold; });
            blocked = false;
        }
        bool ok = true;
        for (std::uint32_t s = sector; s < sector + count; ++s) {
            ++reads[s];
            furthest = std::max(furthest, s);
            if (bad.count(s)) ok = false;
        }
        if (!ok) {
            failedAt.push_back(std::chrono::steady_clock::now());
            return false;
        }
        auto bytes = PatternFrames(std::uint64_t(sector) * 588, std::uint64_t(count) * 588);
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    }
    bool Present() const override { return true; }

    template <class Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), pred);
    }
    void Release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::uint32_t> bad;
    std::uint32_t holdFrom = 0, holdTo = 0;  // reads touching these wait while `hold`
    bool hold = true;
    bool blocked = false;
    std::uint32_t blockedFrom = 0;  // the first sector of the held read
    std::vector<int> reads;         // per sector
    std::uint32_t furthest = 0;
    std::vector<std::chrono::steady_clock::time_point> failedAt;

private:
    DiscToc toc_;
};

// An engine with a short read-ahead, so that the tests can fill it and run past it.
class ReadAheadTest : public EngineTest {
protected:
    static constexpr CdEngineTuning TUNING = {
        .aheadSectors = 30, .historySectors = 20, .unreadableSectors = 20, .failurePauseMs = 20};
    explicit ReadAheadTest(const CdEngineTuning& tuning = TUNING) : EngineTest(tuning) {}

    ScriptedDisc* LoadScripted(std::uint32_t sectors, std::set<std::uint32_t> bad = {},
                               std::uint32_t holdFrom = 0, std::uint32_t holdTo = 0) {
        auto disc = std::make_unique<ScriptedDisc>(sectors);
        disc->bad = std::move(bad);
        disc->holdFrom = holdFrom;
        disc->holdTo = holdTo;
        ScriptedDisc* raw = disc.get();
        engine.Load(std::move(disc));
        out->heard.clear();
        return raw;
    }
    // Hears exactly `frames` frames, as they come.
    void HearAll(std::size_t frames) {
        while (HeardFrames() < frames) {
            ASSERT_TRUE(out->WaitFor([](auto& s) { return s.QueuedFrames() > 0; }))
                << "the output starved after " << HeardFrames() << " frames";
            out->Consume(std::uint32_t(frames - HeardFrames()));
        }
    }
};

TEST_F(ReadAheadTest, ASlowStretchShorterThanTheBufferLeavesNoGap) {
    ScriptedDisc* disc = LoadScripted(120, {}, 70, 76);  // reads reaching sector 70 stall
    ASSERT_TRUE(engine.Play());
    std::uint32_t stalledAt = 0;
    while (!stalledAt) {
        out->Consume(588);
        std::unique_lock lock(disc->mutex);
        disc->changed.wait_for(lock, std::chrono::milliseconds(5));
        if (disc->blocked) stalledAt = disc->blockedFrom;
    }
    // Everything read before the stall plays while the read is held: most of the buffer.
    const std::size_t before = HeardFrames();
    EXPECT_GE(stalledAt * 588 - before, 20u * 588);
    HearAll(std::size_t(stalledAt) * 588);
    {
        std::lock_guard lock(disc->mutex);
        EXPECT_TRUE(disc->blocked);
    }
    disc->Release();
    PlayToEnd();
    EXPECT_TRUE(out->heard == PatternFrames(0, 120 * 588)) << HeardFrames() << " frames heard";
    EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
}

TEST_F(ReadAheadTest, UnreadableStretchesPlayAsSilenceOfTheirOwnLength) {
    const std::vector<std::set<std::uint32_t>> cases = {
        {0},                           // the very first sector
        {3, 4, 5, 6, 7, 8, 9},         // across read boundaries
        {38, 39},                      // the disc's end
        {10, 11, 12, 25, 26, 27, 28},  // two scratches
        {1, 3, 5, 7, 9, 11, 13, 15},   // every other sector
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE("from sector " + std::to_string(*bad.begin()));
        ScriptedDisc* disc = LoadScripted(40, bad);
        ASSERT_TRUE(engine.Play());
        PlayToEnd();
        auto expected = PatternFrames(0, 40 * 588);
        for (std::uint32_t s : bad)
            std::fill_n(expected.begin() + std::ptrdiff_t(s) * 2352, 2352, std::uint8_t(0));
        EXPECT_TRUE(out->heard == expected) << HeardFrames() << " frames heard";
        EXPECT_EQ(engine.Status(), CDAUDIO_STOPPED);
        std::uint32_t pos = 0, total = 0;
        ASSERT_TRUE(engine.PositionMs(&pos) && engine.TotalMs(&total));
        EXPECT_EQ(pos, total);
        std::lock_guard lock(disc->mutex);
        for (std::uint32_t s : bad) {
            EXPECT_GE(disc->reads[s], 2) << "sector " << s << " is retried";
            EXPECT_LE(disc->reads[s], 5) << "sector " << s << " is not asked in a loop";
        }
        // Failing reads come no faster than the pause between them.
        for (std::size_t i = 1; i < disc->failedAt.size(); ++i) {
            EXPECT_GE(disc->failedAt[i] - disc->failedAt[i - 1], std::chrono::milliseconds(20));
        }
    }
}

TEST_F(ReadAheadTest, ALongUnreadableStretchGoesNotReadyAfterThePlayableAudio) {
    std::set<std::uint32_t> bad;
    for (std::uint32_t s = 35; s < 100; ++s) bad.insert(s);  // a dead device from 0:00.47 on
    ScriptedDisc* disc = LoadScripted(100, bad);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(engine.Play());
    PlayToEnd();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine.Status(), CDAUDIO_NOT_READY);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot be read from 0:00"), std::string::npos) << said;
    // All the good audio is heard; of the unreadable stretch at most its silence, never more.
    ASSERT_GE(HeardFrames(), 35u * 588);
    EXPECT_TRUE(std::equal(out->heard.begin(), out->heard.begin() + 35 * 2352,
                           PatternFrames(0, 35 * 588).begin()));
    EXPECT_TRUE(std::all_of(out->heard.begin() + 35 * 2352, out->heard.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_LE(HeardFrames(), (35u + TUNING.unreadableSectors + 1) * 588);
    EXPECT_FALSE(engine.Play());
    std::lock_guard lock(disc->mutex);
    EXPECT_LE(disc->furthest, 35u + TUNING.unreadableSectors + 30);  // the reader gave up
}

// A drive that fails slowly: few sectors, but a long time of failing reads.
class FailingTimeTest : public ReadAheadTest {
protected:
    static constexpr CdEngineTuning SLOW = {.aheadSectors = 30,
                                            .historySectors = 20,
                                            .unreadableSectors = 1000,
                                            .failingMs = 150,
                                            .failurePauseMs = 20};
    FailingTimeTest() : ReadAheadTest(SLOW) {}
};

TEST_F(FailingTimeTest, FailingReadsForLongerThanTheLimitGoNotReadyThoughFewSectorsAreBad) {
    std::set<std::uint32_t> bad;
    for (std::uint32_t s = 35; s < 60; ++s) bad.insert(s);  // far below the sector limit
    LoadScripted(100, bad);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(engine.Play());
    PlayToEnd();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Each bad sector is asked at least twice, 20 ms apart: the run fails for well over 150 ms.
    EXPECT_EQ(engine.Status(), CDAUDIO_NOT_READY);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ASSERT_GE(HeardFrames(), 35u * 588);
    EXPECT_TRUE(std::equal(out->heard.begin(), out->heard.begin() + 35 * 2352,
                           PatternFrames(0, 35 * 588).begin()));
    EXPECT_LT(HeardFrames(), 100u * 588);  // the good audio after the stretch is never reached
}

TEST_F(ReadAheadTest, SeeksInsideTheBufferLandExactlyWithoutReadingAgain) {
    ScriptedDisc* disc = LoadScripted(300);
    ASSERT_TRUE(engine.Play());
    AwaitRestart();
    Hear(6 * 588);
    struct Case {
        std::uint32_t ms;
        bool buffered;  // inside what is read ahead (or kept behind the play point)
    };
    const Case cases[] = {
        {300, true},    // sector 22.5: ahead
        {200, true},    // back, kept behind
        {2000, false},  // sector 150: far ahead, read from there
        {2010, true},   // back into what has just been played
        {2350, true},   // ahead of the new play point
        {0, false},     // long gone from the buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seek to " + std::to_string(c.ms) + " ms");
        const std::uint64_t frame = std::uint64_t(c.ms) * 441 / 10;
        const auto sector = std::uint32_t(frame / 588);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reader fills up
        int before;
        {
            std::lock_guard lock(disc->mutex);
            before = disc->reads[sector];
        }
        ASSERT_TRUE(engine.Seek(c.ms));
        AwaitRestart();
        Hear(1);
        EXPECT_EQ(LastHeardIndex(), frame);
        std::lock_guard lock(disc->mutex);
        if (c.buffered)
            EXPECT_EQ(disc->reads[sector], before) << "read again";
        else
            EXPECT_GT(disc->reads[sector], before);
    }
}
