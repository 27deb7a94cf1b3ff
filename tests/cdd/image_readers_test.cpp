// Images as real tools write them, played through the engine byte for byte across every track
// change; and the files a reader must refuse, each with its reason and without blocking.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cdd/disc_fixture.h"
#include "cdd/discs/drive_unit.h"
#include "cdd/engine/cd_engine.h"
#include "cdd/service/cd_service.h"
#include "platform/cdaudio/cd_audio.h"
#include "support/fake_output.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary, so the file is flushed and closed before this returns and sox or a
// reader can open it straight away.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Turns little-endian 16-bit samples into big-endian ones and back. It works on its own copy, and
// an odd last byte stays where it is: 1 2 3 becomes 2 1 3.
Bytes Swapped(Bytes b) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

Bytes Zeros(std::size_t sectors) {
    return Bytes(sectors * SECTOR_BYTES, 0);
}

// Pattern frames padded with silence to whole sectors, as a track holds them.
Bytes Padded(std::uint64_t first, std::uint64_t frames) {
    // The size is rounded up to whole sectors. 1470 frames are 5880 bytes, (5880 + 2351) / 2352
    // gives 3, so the result is 7056 bytes with zeros at the end.
    Bytes b = PatternFrames(first, frames);
    b.resize((b.size() + SECTOR_BYTES - 1) / SECTOR_BYTES * SECTOR_BYTES, 0);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A fatal assertion returns from this function only. The test is marked failed, but the caller
// carries on with its next line, so later failures may just follow from this one.
void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A WAVE file written by sox from little-endian samples.
void WriteWave(const std::string& path, const Bytes& samples) {
    WriteFile(path + ".raw", samples);
    // Raw samples have no header, so rate, sample format, channels and byte order must all be
    // spelled out here. The quotes keep a path with spaces in one piece.
    Run("sox -t raw -r 44100 -e signed -b 16 -c 2 -L '" + path + ".raw' '" + path + "'");
    std::filesystem::remove(path + ".raw");
}

// An ISO 9660 image of a small folder, made by genisoimage; its size in 2048-byte sectors.
std::uint32_t WriteIso(const std::string& folder, const std::string& path) {
    std::filesystem::create_directories(folder + "/iso");
    WriteText(folder + "/iso/readme.txt", "data track\n");
    Run("genisoimage -quiet -o '" + path + "' '" + folder + "/iso'");
    // The tool decides how large the image gets, so the tests derive the later track starts from
    // this number instead of a constant.
    return std::uint32_t(std::filesystem::file_size(path) / 2048);
}

// Everything the engine hands the output from Play until it stops at the disc's end.
Bytes PlayWhole(const std::string& image, std::vector<std::uint32_t>* starts = nullptr) {
    // The state is shared: the engine's output records into it while the test drains and reads it.
    // It lives outside the output object because the engine creates that itself, through the
    // factory.
    auto out = std::make_shared<FakeOutput::Shared>();
    CdEngine engine([out] { return std::make_unique<FakeOutput>(out); },
                    [out] { return out->HeardMicros(); });
    std::string error;
    auto disc = OpenDiscImage(image, &error);
    EXPECT_TRUE(disc) << error;
    // A fatal assertion can't be used in a function that returns a value, so a failed open is
    // reported above and gives an empty result here.
    if (!disc) return {};
    // The table has to be copied out now, since the disc is moved into the engine below.
    if (starts) {
        for (const auto& t : disc->Toc().tracks) starts->push_back(t.startSector);
    }
    engine.Load(std::move(disc));
    EXPECT_TRUE(engine.Play());
    Until([&] {
        // The test plays the part of the sound device. It asks for the largest possible amount on
        // each pass, so the engine keeps getting room to deliver until it leaves the playing
        // state.
        out->Consume(~0u);
        return engine.Status() != CDAUDIO_PLAYING;
    });
    // The recording is copied while the lock is still held, because the return value is built
    // before the guard is released.
    std::lock_guard lock(out->mutex);
    return out->heard;
}

// One image with the start sector of each track and the exact bytes expected from Play to the end
// of the disc.
struct ImageCase {
    const char* name;
    std::string image;
    std::vector<std::uint32_t> starts;
    Bytes heard;
};

TEST(ImageReaders, EveryKindOfImagePlaysEachSampleOnceAcrossItsTrackChanges) {
    const std::string dir = FixtureFolder("kinds");
    std::vector<ImageCase> cases;
    {  // CUE+BIN, data first (MODE1/2352), then audio with a pre-gap stored in the file
        // The data track is filled with a non-zero byte, so a data sector that got played would
        // show up in the comparison.
        Bytes bin(10 * SECTOR_BYTES, 0x7F);
        const Bytes audio = PatternFrames(0, 14 * FRAMES_PER_SECTOR);
        bin.insert(bin.end(), audio.begin(), audio.end());
        WriteFile(dir + "/mixed.bin", bin);
        WriteText(dir + "/mixed.cue",
                  "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:12\n"
                  "  TRACK 03 AUDIO\n    INDEX 01 00:00:18\n");
        // The file is 24 sectors long: 10 of data, then 14 of audio. Play starts at track 2's
        // INDEX 01 in sector 12, so the two pre-gap sectors are not heard and the pattern begins
        // two sectors in. The remaining 12 sectors run through track 3's start at 18 without a
        // break.
        cases.push_back({"mixed cue+bin",
                         dir + "/mixed.cue",
                         {0, 12, 18},
                         PatternFrames(2 * FRAMES_PER_SECTOR, 12 * FRAMES_PER_SECTOR)});
    }
    {  // an ISO and WAVE files, each audio track with a PREGAP that no file holds
        const std::uint32_t iso = WriteIso(dir, dir + "/disc.iso");
        WriteWave(dir + "/t2.wav", PatternFrames(1000, 1470));  // 2.5 sectors
        WriteWave(dir + "/t3.wav", PatternFrames(90000, 3 * FRAMES_PER_SECTOR));
        WriteText(dir + "/isowav.cue",
                  "FILE \"disc.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                  "FILE \"t2.wav\" WAVE\nTRACK 02 AUDIO\nPREGAP 00:00:02\nINDEX 01 00:00:00\n"
                  "FILE \"t3.wav\" WAVE\nTRACK 03 AUDIO\nPREGAP 00:00:03\nINDEX 01 00:00:00\n");
        // Track 2 starts after the ISO and its 2-sector PREGAP. Its 2.5 sectors take up 3, and
        // track 3's PREGAP adds 3 more, hence iso + 2 + 3 + 3 = iso + 8. The first gap lies before
        // the point where Play starts; the second is heard as three silent sectors.
        cases.push_back(
            {"iso+wav with pre-gaps",
             dir + "/isowav.cue",
             {0, iso + 2, iso + 8},
             Join({Padded(1000, 1470), Zeros(3), PatternFrames(90000, 3 * FRAMES_PER_SECTOR)})});
    }
    {  // cdrdao's TOC: big-endian raw, a SWAP file with a byte offset, WAVE, SILENCE and PREGAP
        // The pattern is little-endian, while a raw file named in a TOC without SWAP is read as
        // big-endian, so the bytes are exchanged before writing.
        WriteFile(dir + "/be.raw", Swapped(PatternFrames(5000, 700)));
        // These eight bytes stand in front of the samples and are what \"#8\" in the TOC must
        // skip. If they were read, the track would come out two frames late.
        Bytes le = {1, 2, 3, 4, 5, 6, 7, 8};
        const Bytes more = PatternFrames(20000, 2 * FRAMES_PER_SECTOR);
        le.insert(le.end(), more.begin(), more.end());
        WriteFile(dir + "/le.raw", le);
        WriteWave(dir + "/w.wav", PatternFrames(40000, 1000));
        // The first track reuses the disc.iso written by the block before, so that block has to
        // run first. The lengths mix the two notations on purpose: 0:0:1 is one sector, a plain
        // number counts samples, and 1176 of those make two sectors.
        WriteText(dir + "/cdrdao.toc",
                  "CD_ROM\n// a comment\nTRACK MODE1\nDATAFILE \"disc.iso\"\nZERO 00:00:02\n"
                  "TRACK AUDIO\nSILENCE 00:00:01\nSTART\nFILE \"be.raw\" 0\n"
                  "TRACK AUDIO\nPREGAP 0:0:2\nFILE \"le.raw\" SWAP #8 0 1176\n"
                  "INDEX 00:00:01\n"
                  "TRACK AUDIO\nFILE \"w.wav\" 100 0:0:1\nSILENCE 10\nFILE \"w.wav\" 0 4\n");
        const std::uint32_t iso =
            std::uint32_t(std::filesystem::file_size(dir + "/disc.iso") / 2048);
        // Track 2 starts after the ISO, two ZERO sectors and the one SILENCE sector before START.
        // Its 700 frames fill two sectors, and track 3's PREGAP adds two more. Track 3 is two
        // sectors long, so track 4 starts at t3 + 2.
        const std::uint32_t t2 = iso + 2 + 1, t3 = t2 + 2 + 2;
        cases.push_back(
            {"cdrdao toc",
             dir + "/cdrdao.toc",
             {0, t2, t3, t3 + 2},
             Join({Padded(5000, 700), Zeros(2), PatternFrames(20000, 1176),
                   [] {  // one sector from frame 100, ten silent frames, four from the start
                       // The WAVE file starts at pattern frame 40000, so its frame 100 is pattern
                       // frame 40100. Ten silent frames are 40 bytes. Together that makes 602
                       // frames, which the resize below fills up to two sectors.
                       Bytes b = Join({PatternFrames(40100, FRAMES_PER_SECTOR), Bytes(40, 0),
                                       PatternFrames(40000, 4)});
                       b.resize(2 * SECTOR_BYTES, 0);
                       return b;
                   }()})});
    }
    {  // a Latin-1 sheet in a folder of its own naming UTF-8 files elsewhere, in any case
        std::filesystem::create_directories(dir + "/sheets");
        std::filesystem::create_directories(dir + "/M\xC3\xBCsik");
        // The names on disk are UTF-8, while the sheet below spells them in Latin-1. A hex escape
        // runs on for as long as hex digits follow, so a changed name must not put a letter from a
        // to f right after one.
        WriteWave(dir + "/M\xC3\xBCsik/Caf\xC3\xA9.wav", PatternFrames(0, 2 * FRAMES_PER_SECTOR));
        WriteWave(dir + "/M\xC3\xBCsik/Two.wav", PatternFrames(7000, FRAMES_PER_SECTOR));
        WriteFile(dir + "/abs.bin", PatternFrames(9000, FRAMES_PER_SECTOR));
        // Each FILE line needs another kind of lookup: backslashes with Latin-1 letters, forward
        // slashes with different upper and lower case, and an absolute path. The relative ones
        // count from the sheet's own folder.
        WriteText(dir + "/sheets/latin1.cue",
                  "TITLE \"Caf\xE9\"\nFILE \"..\\M\xFCsik\\Caf\xE9.wav\" WAVE\n  TRACK 01 AUDIO\n"
                  "    INDEX 01 00:00:00\nFILE \"../M\xFCsik/two.WAV\" WAVE\n  TRACK 02 AUDIO\n"
                  "    INDEX 01 00:00:00\nFILE \"" +
                      dir +
                      "/abs.bin\" BINARY\n"
                      "  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        cases.push_back(
            {"latin-1 sheet",
             dir + "/sheets/latin1.cue",
             {0, 2, 3},
             Join({PatternFrames(0, 2 * FRAMES_PER_SECTOR), PatternFrames(7000, FRAMES_PER_SECTOR),
                   PatternFrames(9000, FRAMES_PER_SECTOR)})});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> starts;
        const Bytes heard = PlayWhole(c.image, &starts);
        EXPECT_EQ(starts, c.starts);
        // This must be fatal, because the loop below indexes both buffers by the size of one.
        ASSERT_EQ(heard.size(), c.heard.size());
        for (std::size_t i = 0; i < heard.size(); i += 4) {
            // Whole stereo frames are compared, and the loop stops at the first that differs. A
            // shift by one frame would otherwise report nearly every frame after it.
            if (std::memcmp(&heard[i], &c.heard[i], 4) != 0) {
                ADD_FAILURE() << "first difference at output frame " << i / 4;
                break;
            }
        }
    }
}

// What cdrdao itself would write for a TOC, as little-endian samples from the disc's start.
// cdrdao finds files from its working folder, so it runs in the TOC's.
Bytes CdrdaoSamples(const std::string& folder, const std::string& toc) {
    Bytes out;
    // Messages are dropped so that the pipe carries standard output alone, and input comes from
    // /dev/null so the tool can't wait for an answer.
    FILE* p = ::popen(
        ("cd '" + folder + "' && cdrdao show-data --force '" + toc + "' 2>/dev/null </dev/null")
            .c_str(),
        "r");
    if (!p) return out;
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
        long n = 0, l = 0, r = 0;
        // Lines that are not a frame number and two samples are skipped.
        if (std::sscanf(line, "%ld: %ld %ld", &n, &l, &r) != 3) continue;
        for (long v : {l, r}) {
            // Each sample is split low byte first, and this holds for negative values too: -2
            // gives FE FF.
            out.push_back(std::uint8_t(v & 0xFF));
            out.push_back(std::uint8_t((v >> 8) & 0xFF));
        }
    }
    ::pclose(p);
    return out;
}

TEST(ImageReaders, TocReadsTheSamplesCdrdaoWouldWrite) {
    const std::string dir = FixtureFolder("cdrdao");
    WriteFile(dir + "/be.raw", Swapped(PatternFrames(5000, 2000)));
    WriteFile(dir + "/le.raw", PatternFrames(30000, 2000));
    WriteWave(dir + "/w.wav", PatternFrames(60000, 1500));
    // The first and last tracks end inside a sector, after 907 and 1505 frames, so the comparison
    // also covers how a track is filled up. The 400-byte offset equals 100 frames and is combined
    // with a start of 10.
    WriteText(dir + "/audio.toc",
              "CD_DA\nTRACK AUDIO\nFILE \"be.raw\" #400 10 900\nSILENCE 7\n"
              "TRACK AUDIO\nSILENCE 0:0:1\nSTART\nFILE \"le.raw\" SWAP 3 0:0:2\n"
              "TRACK AUDIO\nPREGAP 0:0:1\nFILE \"w.wav\" 0\nFILE \"be.raw\" 0 5\n");
    const Bytes expected = CdrdaoSamples(dir, "audio.toc");
    // If the tool is missing or prints nothing, the result is empty; this says so before the
    // reader is blamed.
    ASSERT_GT(expected.size(), 4u * SECTOR_BYTES) << "cdrdao show-data gave nothing";
    std::string error;
    auto disc = OpenDiscImage(dir + "/audio.toc", &error);
    ASSERT_TRUE(disc) << error;
    // The sizes must agree before reading, since the buffer is sized from cdrdao's output while
    // the read covers the reader's own sector count.
    ASSERT_EQ(std::uint64_t(disc->Toc().leadOutSector) * SECTOR_BYTES, expected.size());
    Bytes read(expected.size());
    ASSERT_TRUE(disc->ReadSectors(0, disc->Toc().leadOutSector, read.data()));
    EXPECT_TRUE(read == expected);
}

// Opening a FIFO for reading normally waits for a writer, and none comes here. It returns the path
// so that a case can create its FIFO in place.
std::string MakeFifo(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    return path;
}

void MakeSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address field is a small fixed array; snprintf stays within it and ends the name with a
    // null.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);  // the socket file stays
}

TEST(ImageReaders, FilesNoDiscHasAreRefusedAtOnceWithTheirReason) {
    const std::string dir = FixtureFolder("refused");
    WriteFile(dir + "/ok.bin", PatternFrames(0, 4 * FRAMES_PER_SECTOR));
    auto sheet = [&](const std::string& name, const std::string& file) {
        WriteText(dir + "/" + name,
                  "FILE \"" + file + "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
        return dir + "/" + name;
    };
    // Writes any text under any name, so the table below uses it for broken cue sheets as well as
    // TOCs.
    auto toc = [&](const std::string& name, const std::string& text) {
        WriteText(dir + "/" + name, text);
        return dir + "/" + name;
    };
    MakeFifo(dir + "/pipe.bin");
    // The link leads to the FIFO, so the check has to look at what a link points to and not at the
    // link itself.
    std::filesystem::create_symlink(dir + "/pipe.bin", dir + "/link.bin");
    MakeSocket(dir + "/sock.bin");
    // One MiB of filler plus \"REM \" and the newline lands five bytes over the limit. It is a
    // comment in a cue sheet, and with // in front also in a TOC, so size is the only thing to
    // object to.
    std::string big = "REM " + std::string(1 << 20, 'x') + "\n";
    std::string many;
    // The tracks run from 1 to 100, one more than a disc can have.
    for (int i = 1; i <= 100; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 00:00:00\n", i);
        many += line;
    }
    struct Case {
        std::string image;
        std::string reason;
    };
    // The files are created while this table is built, so all exist before the loop. ok.bin holds
    // 4 sectors, or 2352 frames: an index at 00:00:04 is the first position outside it, and a
    // length of 3000 is too long. Frames in a time run from 0 to 74, so 75 is bad. The
    // twenty-digit numbers do not fit in 64 bits.
    const Case cases[] = {
        {MakeFifo(dir + "/sheet.cue"), "not a regular file (a FIFO)"},
        {MakeFifo(dir + "/table.toc"), "not a regular file (a FIFO)"},
        {sheet("fifo.cue", "pipe.bin"), "not a regular file (a FIFO)"},
        {sheet("link.cue", "link.bin"), "not a regular file (a FIFO)"},
        {sheet("socket.cue", "sock.bin"), "not a regular file (a socket)"},
        {sheet("device.cue", "/dev/zero"), "not a regular file (a device)"},
        {sheet("missing.cue", "gone.bin"), "file \"gone.bin\" is missing"},
        {toc("fifo.toc", "TRACK AUDIO\nFILE \"pipe.bin\" 0\n"), "not a regular file (a FIFO)"},
        {toc("big.cue", big), "over 1 MiB"},
        {toc("big.toc", "//" + big), "over 1 MiB"},
        {toc("many.cue", "FILE \"ok.bin\" BINARY\n" + many), "bad TRACK"},
        {toc("backwards.cue",
             "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:02\n"
             "TRACK 02 AUDIO\nINDEX 01 00:00:01\n"),
         "run backwards"},
        {toc("past.cue",
             "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nINDEX 01 00:00:04\n"),
         "past the end of its file"},
        {toc("frames.cue", "FILE \"ok.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n"),
         "bad time"},
        {toc("hash.toc", "TRACK AUDIO\nFILE \"ok.bin\" # 0\n"), "bad byte offset"},
        {toc("hashzz.toc", "TRACK AUDIO\nFILE \"ok.bin\" #zz 0\n"), "bad byte offset"},
        {toc("hashhuge.toc", "TRACK AUDIO\nFILE \"ok.bin\" #99999999999999999999 0\n"),
         "bad byte offset"},
        {toc("hugelen.toc", "TRACK AUDIO\nFILE \"ok.bin\" 0 99999999999999999999\n"), "bad length"},
        {toc("toolong.toc", "TRACK AUDIO\nFILE \"ok.bin\" 0 3000\n"), "shorter than the length"},
        {toc("manytracks.toc",
             [] {
                 std::string t;
                 for (int i = 0; i < 100; ++i) t += "TRACK AUDIO\nSILENCE 0:0:1\n";
                 return t;
             }()),
         "more than 99 tracks"},
        {toc("start.toc", "TRACK AUDIO\nSILENCE 0:0:2\nSTART 0:0:2\n"), "at or after its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::string error;
        EXPECT_FALSE(OpenDiscImage(c.image, &error));
        // The message must name the image that was opened, even when the trouble lies in a file it
        // refers to.
        EXPECT_NE(error.find(c.image), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ImageReaders, TheServiceSaysWhyADiscOrTheOutputFailed) {
    const std::string dir = FixtureFolder("why");
    auto out = std::make_shared<FakeOutput::Shared>();
    // The output refuses to open, which only matters for PLAY; the other cases fail earlier, at
    // the disc.
    out->failOpen = true;
    auto outputs = [out] { return std::make_unique<FakeOutput>(out); };
    struct Case {
        std::string drive;
        const char* request;
        std::string why;
    };
    // A newline is legal in a file name here. The sheet has a FILE line but no TRACK, so it is
    // found and then refused.
    WriteText(dir + "/line\nbreak.cue", "FILE \"x.bin\" BINARY\n");
    const Case cases[] = {
        {dir + "/gone.cue", "OPEN 3", "FAIL " + dir + "/gone.cue: missing"},
        {dir + "/gone.cue", "KIND", "FAIL " + dir + "/gone.cue: missing"},
        // A name that would break the one-line wire comes back without its control characters.
        {dir + "/line\nbreak.cue", "OPEN 3", "FAIL " + dir + "/line?break.cue: no tracks"},
        {WriteCueImage(dir, "disc", {{true, 4}}), "PLAY", "FAIL no device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Each case gets a new service, so no reason can carry over from the one before.
        CdService service(CreateDriveUnit(c.drive), outputs, {});
        // PLAY needs an opened disc, or it would fail for another reason than the output.
        // Searching backwards from position 0 tests for a prefix.
        if (std::string(c.request) == "PLAY") {
            ASSERT_EQ(service.Handle("OPEN 3").rfind("OK ", 0), 0u);
        }
        EXPECT_EQ(service.Handle(c.request), c.why);
        // The reason went with that answer only: what follows answers for itself.
        EXPECT_EQ(service.Handle("WORKDRIVE"), "OK 3");
    }
}

}  // namespace
