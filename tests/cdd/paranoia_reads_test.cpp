// Error-correcting reads with paranoia itself on top of a CD image's driver, with scratches and
// a dying drive put between paranoia and the image: the effort per read stays bounded and an
// unreadable stretch comes back as silence of exactly its length.
#include <gtest/gtest.h>

#include <cdio/cdio.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cdd/disc_fixture.h"
#include "cdd/discs/paranoia_reads.h"
#include "cdd/engine/cd_engine.h"
#include "platform/cdaudio/cd_audio.h"
#include "support/fake_output.h"

namespace {

// A drive over a pattern image whose reads touching `bad` fail, and which counts what is asked.
struct ScratchedDrive {
    std::mutex mutex;
    std::set<std::uint32_t> bad;
    std::uint32_t goneFrom = ~0u;        // every read from here on fails (the device gone)
    std::map<std::uint32_t, int> asked;  // failing requests of that sector alone
    int failures = 0;
    std::atomic<int> interruptAfter{-1};    // the failure after which the test interrupts
    std::chrono::milliseconds failTime{0};  // how long a failing read takes, as on a real drive
    ParanoiaReads* reads = nullptr;

    long Read(const DeviceRead& device, void* out, lsn_t begin, long sectors) {
        bool fails = false;
        {
            std::lock_guard lock(mutex);
            for (long s = begin; s < begin + sectors; ++s) {
                if (bad.count(std::uint32_t(s)) || std::uint32_t(s) >= goneFrom) fails = true;
            }
            if (fails && sectors == 1) ++asked[std::uint32_t(begin)];
            if (fails && ++failures == interruptAfter && reads) reads->Interrupt();
        }
        if (fails) {
            std::this_thread::sleep_for(failTime);
            errno = EIO;
            return -1;
        }
        return device(out, begin, sectors);
    }
};

struct CdioDeleter {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
struct DriveDeleter {
    void operator()(cdrom_drive_t* d) const { cdio_cddap_close_no_free_cdio(d); }
};

// Paranoia over an image, as the service runs it over a drive.
class ParanoiaImage final : public DiscSource {
public:
    ParanoiaImage(const std::string& cue, std::uint32_t sectors, ScratchedDrive* scratches,
                  const char* mode = "") {
        toc_ = {{{true, 0, sectors}}, sectors};
        cdio_.reset(cdio_open(cue.c_str(), DRIVER_BINCUE));
        if (cdio_)
            drive_.reset(cdio_cddap_identify_cdio(cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr));
        if (!drive_ || cdio_cddap_open(drive_.get()) != 0) return;
        reads_ = std::make_unique<ParanoiaReads>(
            drive_.get(),
            [scratches](const DeviceRead& device, void* out, lsn_t b, long n) {
                return scratches->Read(device, out, b, n);
            },
            ParanoiaModeNamed(mode));
        scratches->reads = reads_.get();
    }
    bool Ready() const { return reads_ != nullptr; }
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t, std::uint32_t, std::uint8_t*) override { return false; }
    bool ReadAround(std::uint32_t sector, std::uint32_t count, std::uint8_t* out,
                    std::vector<bool>* unreadable) override {
        reads_->Read(sector, count, out, unreadable);
        return true;
    }
    bool Present() const override { return true; }
    ParanoiaReads& Reads() { return *reads_; }

private:
    DiscToc toc_;
    std::unique_ptr<CdIo_t, CdioDeleter> cdio_;
    std::unique_ptr<cdrom_drive_t, DriveDeleter> drive_;
    std::unique_ptr<ParanoiaReads> reads_;
};

constexpr std::uint32_t SECTORS = 300;

std::vector<std::uint8_t> WithSilence(const std::set<std::uint32_t>& bad) {
    auto bytes = PatternFrames(0, std::uint64_t(SECTORS) * 588);
    for (std::uint32_t s : bad) {
        if (s < SECTORS)
            std::fill_n(bytes.begin() + std::ptrdiff_t(s) * 2352, 2352, std::uint8_t(0));
    }
    return bytes;
}

std::set<std::uint32_t> Range(std::uint32_t from, std::uint32_t to) {
    std::set<std::uint32_t> r;
    for (std::uint32_t s = from; s < to; ++s) r.insert(s);
    return r;
}

TEST(ParanoiaReads, ScratchesComeBackAsSilenceOfTheirLengthAskingEachSectorAFewTimes) {
    const std::string cue = WriteCueImage(FixtureFolder("paranoia"), "disc", {{true, SECTORS}});
    const std::vector<std::set<std::uint32_t>> cases = {
        {},                    // a clean disc reads byte-exact
        {100},                 // one sector
        Range(140, 178),       // 38 sectors, as a deep scratch
        {5, 6, 150, 151, 299}  // near the start, in the middle, the last sector
    };
    for (const char* mode : {"straight", "overlap", "full"})
        for (const auto& bad : cases) {
            SCOPED_TRACE(std::string(mode) + ", " + std::to_string(bad.size()) + " bad sectors");
            ScratchedDrive drive;
            drive.bad = bad;
            ParanoiaImage disc(cue, SECTORS, &drive, mode);
            ASSERT_TRUE(disc.Ready());
            std::vector<std::uint8_t> read(std::size_t(SECTORS) * 2352);
            std::set<std::uint32_t> flagged;
            for (std::uint32_t at = 0; at < SECTORS; at += 27) {  // as the engine's reader asks
                const std::uint32_t n = std::min<std::uint32_t>(27, SECTORS - at);
                std::vector<bool> unreadable;
                disc.Reads().Read(at, n, read.data() + std::size_t(at) * 2352, &unreadable);
                for (std::uint32_t i = 0; i < n; ++i)
                    if (unreadable[i]) flagged.insert(at + i);
            }
            EXPECT_TRUE(read == WithSilence(bad));
            EXPECT_EQ(flagged, bad);
            // Each bad sector is asked on its own twice at most; spans around it are halved.
            for (const auto& [sector, times] : drive.asked) {
                EXPECT_LE(times, 2) << "sector " << sector;
            }
            EXPECT_LE(drive.failures, 4 * int(bad.size()) + 60);
        }
}

TEST(ParanoiaReads, ADeviceGoneMidwayCostsABoundedNumberOfReadsAndInterruptStopsAtOnce) {
    const std::string cue =
        WriteCueImage(FixtureFolder("paranoia-gone"), "disc", {{true, SECTORS}});
    ScratchedDrive drive;
    drive.goneFrom = 60;
    ParanoiaImage disc(cue, SECTORS, &drive, "full");
    ASSERT_TRUE(disc.Ready());
    std::vector<std::uint8_t> buf(27 * 2352);
    std::vector<bool> unreadable;
    for (std::uint32_t at = 0; at < SECTORS; at += 27) {
        const std::uint32_t n = std::min<std::uint32_t>(27, SECTORS - at);
        disc.Reads().Read(at, n, buf.data(), &unreadable);
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(unreadable[i], at + i >= 60) << "sector " << at + i;
    }
    // What failed is never asked again: each dead sector is asked on its own twice at most,
    // and the spans around them are halved rather than retried.
    for (const auto& [sector, times] : drive.asked) EXPECT_LE(times, 2) << "sector " << sector;
    EXPECT_LE(drive.failures, 3 * int(drive.asked.size()) + 60);

    // A read of a stretch not yet known gives up at the first failure once interrupted.
    ScratchedDrive slow;
    slow.bad = Range(0, SECTORS);
    slow.interruptAfter = 1;
    ParanoiaImage again(cue, SECTORS, &slow, "full");
    ASSERT_TRUE(again.Ready());
    again.Reads().Read(0, 27, buf.data(), &unreadable);
    EXPECT_EQ(slow.failures, 1);
    EXPECT_EQ(std::count(unreadable.begin(), unreadable.end(), true), 27);

    // A drive that answers, once asked, that its medium has gone (its tray opened while the
    // reader ran ahead) ends the read at its first failure instead of having it retried.
    ScratchedDrive opened;
    opened.goneFrom = 54;
    ParanoiaImage tray(cue, SECTORS, &opened, "full");
    ASSERT_TRUE(tray.Ready());
    int looks = 0;
    tray.Reads().OnFailure([&] { return ++looks, false; });
    tray.Reads().Read(54, 27, buf.data(), &unreadable);
    EXPECT_TRUE(tray.Reads().Gone());
    EXPECT_EQ(opened.failures, 1);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(std::count(unreadable.begin(), unreadable.end(), true), 27);
}

// A scratch on a drive that is slow to fail spends a read's budget of failing time; the audio
// after it is still read, and only the scratch itself plays as silence.
TEST(ParanoiaReads, AScratchThatSpendsTheBudgetLosesOnlyItsOwnSectors) {
    const std::string cue =
        WriteCueImage(FixtureFolder("paranoia-budget"), "disc", {{true, SECTORS}});
    const std::set<std::uint32_t> bad = Range(100, 138);
    ScratchedDrive drive;
    drive.bad = bad;
    drive.failTime = std::chrono::milliseconds(25);  // 38 sectors asked twice: over 2.5 s
    ParanoiaImage disc(cue, SECTORS, &drive);
    ASSERT_TRUE(disc.Ready());
    std::vector<std::uint8_t> read(std::size_t(SECTORS) * 2352);
    std::set<std::uint32_t> flagged;
    for (std::uint32_t at = 0; at < SECTORS; at += 27) {
        const std::uint32_t n = std::min<std::uint32_t>(27, SECTORS - at);
        std::vector<bool> unreadable;
        disc.Reads().Read(at, n, read.data() + std::size_t(at) * 2352, &unreadable);
        for (std::uint32_t i = 0; i < n; ++i)
            if (unreadable[i]) flagged.insert(at + i);
    }
    EXPECT_EQ(flagged, bad);
    EXPECT_TRUE(read == WithSilence(bad));
}

TEST(ParanoiaReads, TheEnginePlaysThroughAScratchOnParanoiaWithSilenceOfItsLength) {
    const std::string cue =
        WriteCueImage(FixtureFolder("paranoia-play"), "disc", {{true, SECTORS}});
    ScratchedDrive drive;
    drive.bad = Range(200, 238);
    auto disc = std::make_unique<ParanoiaImage>(cue, SECTORS, &drive, "overlap");
    ASSERT_TRUE(disc->Ready());
    auto out = std::make_shared<FakeOutput::Shared>();
    out->hearAtOnce = true;
    CdEngine engine([out] { return std::make_unique<FakeOutput>(out); });
    engine.Load(std::move(disc));
    ASSERT_TRUE(engine.Play());
    ASSERT_TRUE(
        Until([&] { return engine.Status() == CDAUDIO_STOPPED; }, std::chrono::seconds(60)));
    std::lock_guard lock(out->mutex);
    EXPECT_TRUE(out->heard == WithSilence(drive.bad)) << out->heard.size() << " bytes heard";
}

}  // namespace
