// NRG images through our own reader: where their tracks lie, the bytes they play, their
// CD-Text, and broken images refused with a reason rather than read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cdd/disc_fixture.h"
#include "cdd/discs/cd_text.h"
#include "cdd/discs/disc_source.h"
#include "cdd/nrg_fixture.h"

using namespace nrgfixture;

namespace {

const std::string SHARED_IMAGES = std::string(SPINDLE_SHARED_TESTDATA) + "/cdimages";

std::string Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// `sectors` stored sectors of `stride` bytes; the audio part of sector i is filled with i + 1.
Bytes Sectors(int first, int sectors, std::uint32_t stride) {
    Bytes b;
    // Sector 0 is filled with 1, so no sector these tests use looks like silence, and a misplaced
    // read shows which sector it hit. The stride must be at least 2352, since the difference below
    // is unsigned.
    for (int i = first; i < first + sectors; ++i) {
        b.insert(b.end(), 2352, std::uint8_t(i + 1));
        b.insert(b.end(), stride - 2352, 0xEE);
    }
    return b;
}

// If the read fails, the test is marked failed and the caller still gets a buffer of the full
// size.
std::vector<std::uint8_t> Read(DiscSource& disc, std::uint32_t sector, std::uint32_t count) {
    std::vector<std::uint8_t> out(count * 2352);
    EXPECT_TRUE(disc.ReadSectors(sector, count, out.data()));
    return out;
}

// Old footer and chunks: an audio track stored with sub-channel data, then a data track.
Bytes MixedV1Image() {
    // Each stored sector is 2352 bytes of audio plus 96 of filler. A reader that ignored the
    // stride would drift by 96 bytes with every sector.
    Bytes data = Sectors(0, 4, 2448);
    data.insert(data.end(), 3 * 2048, 0x7F);
    // The offsets are bytes in the file. The data track begins where the four long sectors end, at
    // 4 * 2448 = 9792.
    const std::vector<DaoEntry> dao = {{2448, 0x10, 0, 0, 4 * 2448},
                                       {2048, 0x00, 4 * 2448, 4 * 2448, 4 * 2448 + 3 * 2048}};
    // Cue points count in disc sectors, not bytes. Track 1's pre-gap lies at -150, before sector
    // 0, and no stored data belongs to it.
    const std::vector<nrgfixture::CuePoint> cue = {
        {0, 0, -150}, {1, 0, -150}, {1, 1, 0}, {2, 1, 4, true}, {0xAA, 1, 7, true}};
    Bytes text = CdTextPacks(0x80, {"Disc", "One"});
    Bytes more = CdTextPacks(0x81, {"Band", "\t"});
    text.insert(text.end(), more.begin(), more.end());
    return NrgFile(data,
                   {{"CUES", CueBody(cue, true)},
                    {"DAOI", DaoBody(dao, false)},
                    {"CDTX", text},
                    {"SINF", {0, 0, 0, 2}}},
                   false);
}

// New footer, no cue points: two audio tracks, the second with a stored pre-gap of 2 sectors.
Bytes AudioV2Image() {
    // The second track's index 0 is at sector 3 and its index 1 at sector 5, which leaves the two
    // sectors between them as the pre-gap.
    const std::vector<DaoEntry> dao = {{2352, 0x07, 0, 0, 3 * 2352},
                                       {2352, 0x07, 3 * 2352, 5 * 2352, 8 * 2352}};
    return NrgFile(Sectors(0, 8, 2352), {{"DAOX", DaoBody(dao, true)}}, true);
}

TEST(NrgImage, OldAndNewLayoutsGiveTheirTablesBytesAndText) {
    const std::string dir = FixtureFolder("nrg");
    {
        std::string error;
        auto disc = OpenDiscImage(Write(dir, "mixed.nrg", MixedV1Image()), &error);
        ASSERT_TRUE(disc) << error;
        const DiscToc& toc = disc->Toc();
        ASSERT_EQ(toc.tracks.size(), 2u);
        EXPECT_TRUE(toc.tracks[0].audio);
        EXPECT_FALSE(toc.tracks[1].audio);
        EXPECT_EQ(toc.tracks[1].startSector, 4u);
        EXPECT_EQ(toc.leadOutSector, 7u);
        EXPECT_EQ(Read(*disc, 0, 4), Sectors(0, 4, 2352)) << "sub-channel bytes are left out";
        ASSERT_TRUE(disc->Text());
        EXPECT_EQ(disc->Text()->disc.title, "Disc");
        EXPECT_EQ(disc->Text()->disc.performer, "Band");
        // The disc has two tracks but the packs name only the first, so the text list is shorter
        // than the track table.
        ASSERT_EQ(disc->Text()->tracks.size(), 1u);
        EXPECT_EQ(disc->Text()->tracks[0].title, "One");
        EXPECT_EQ(disc->Text()->tracks[0].performer, "Band") << "a tab repeats the disc's text";
    }
    {
        std::string error;
        auto disc = OpenDiscImage(Write(dir, "audio.nrg", AudioV2Image()), &error);
        ASSERT_TRUE(disc) << error;
        const DiscToc& toc = disc->Toc();
        ASSERT_EQ(toc.tracks.size(), 2u);
        EXPECT_EQ(toc.tracks[0].startSector, 0u);
        // The track starts at its index 1, not at sector 3 where the pre-gap begins.
        EXPECT_EQ(toc.tracks[1].startSector, 5u);
        EXPECT_EQ(toc.leadOutSector, 8u);
        // These four sectors cover the end of track 1, both pre-gap sectors and the first of track
        // 2, so a gap that was skipped or silenced would show.
        EXPECT_EQ(Read(*disc, 2, 4), Sectors(2, 4, 2352)) << "the pre-gap plays as stored";
        EXPECT_FALSE(disc->Text());
    }
}

TEST(NrgImage, SharedImageGivesItsTableLeadInLeftOutAndItsDiscText) {
    if (!std::filesystem::exists(SHARED_IMAGES)) GTEST_SKIP() << "no shared images on this machine";
    std::string error;
    auto disc = OpenDiscImage(SHARED_IMAGES + "/p1.nrg", &error);
    ASSERT_TRUE(disc) << error;
    // The expected bytes are taken from the image itself, so this checks where the reader looks
    // and not what the recording contains.
    const auto file = ReadWholeFile(SHARED_IMAGES + "/p1.nrg");
    // The file begins 150 sectors before sector 0.
    const Bytes want(file.begin() + 150 * 2352, file.begin() + 152 * 2352);
    EXPECT_EQ(Read(*disc, 0, 2), want);
    ASSERT_TRUE(disc->Text());
    EXPECT_EQ(disc->Text()->disc.title, "Join us now we have the software");
    EXPECT_EQ(disc->Text()->disc.performer, "Richard Stallman");
}

TEST(NrgImage, BrokenImagesAreRefusedWithAReason) {
    const std::string dir = FixtureFolder("nrgbad");
    const Bytes good = AudioV2Image();
    // The last eight bytes of a new-style file are the offset of the first chunk; only they are
    // replaced, and the rest of the image stays valid.
    auto withFooterAt = [&](std::uint64_t offset) {
        Bytes b(good.begin(), good.end() - 8);
        PutBe(b, offset, 8);
        return b;
    };
    auto dao = [](std::vector<DaoEntry> t) {
        return NrgFile(Sectors(0, 2, 2352), {{"DAOX", DaoBody(t, true)}}, true);
    };
    Bytes longChunk = NrgFile({}, {{"DAOX", {}}}, true);
    // With no data the chunk starts at byte 0, and its length fills bytes 4 to 7. Setting the
    // lowest byte claims 127 bytes in a file of 28.
    longChunk[7] = 0x7F;  // the chunk's length runs far past the file
    // All hundred tracks share one valid sector, so their number is the only thing wrong.
    std::vector<DaoEntry> many(100, DaoEntry{2352, 0x07, 0, 0, 2352});
    // The cases build on the two-sector data from `dao` or on the good image. A new-style footer
    // takes 12 bytes, so an offset 12 before the end points at the footer itself, and cutting 20
    // bytes removes the end chunk along with it. The track beyond the data claims three sectors
    // where two are stored.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"footer past the end", withFooterAt(good.size())},
        {"footer inside itself", withFooterAt(good.size() - 12)},
        {"chunk past the end", longChunk},
        {"no end chunk", Bytes(good.begin(), good.end() - 20)},
        {"track beyond the data", dao({{2352, 0x07, 0, 0, 3 * 2352}})},
        {"index after the end", dao({{2352, 0x07, 0, 2 * 2352, 2352}})},
        {"unknown sector size", dao({{1234, 0x07, 0, 0, 1234}})},
        // Each played sector would be filled from a shorter buffer.
        {"audio in data-sized sectors", dao({{2048, 0x07, 0, 0, 2 * 2048}})},
        {"audio in form-2 sectors", dao({{2336, 0x07, 0, 0, 2336}})},
        {"no tracks", NrgFile({}, {{"DAOX", DaoBody({}, true)}}, true)},
        {"more than 99 tracks", dao(many)},
        {"cue of broken length", NrgFile({}, {{"CUEX", {1, 2, 3}}}, true)},
        {"empty track", dao({{2352, 0x07, 2352, 2352, 2352}})},
    };
    // The same file name is written again for each case; opening it for writing empties it, so
    // nothing of a longer image stays behind.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(OpenDiscImage(Write(dir, "bad.nrg", c.bytes), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Every cut of a good image: opened or refused, never read past what is there.
    const Bytes mixed = MixedV1Image();
    // Starts with an empty file and moves on seven bytes at a time, so the cuts fall in the data,
    // the chunks and the footer.
    for (std::size_t n = 0; n < mixed.size(); n += 7) {
        std::string error;
        auto disc =
            OpenDiscImage(Write(dir, "cut.nrg", Bytes(mixed.begin(), mixed.begin() + n)), &error);
        // Either outcome passes; a refusal that gives no reason does not.
        EXPECT_TRUE(disc || !error.empty()) << n;
    }
}

TEST(NrgImage, ReaderIsChosenByWhatTheFileHoldsAndOnlyRegularFilesAreOpened) {
    const std::string dir = FixtureFolder("nrgname");
    std::string error;
    // The name says cue sheet but the content is an NRG image, which must win. The sheet below is
    // the reverse: cue text under a name that says nothing of the kind.
    auto disc = OpenDiscImage(Write(dir, "named.cue", AudioV2Image()), &error);
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->Toc().tracks.size(), 2u);

    Write(dir, "a.bin", Sectors(0, 3, 2352));
    const std::string sheet = "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    disc = OpenDiscImage(Write(dir, "sheet.img", Bytes(sheet.begin(), sheet.end())), &error);
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->Toc().leadOutSector, 3u);

    const std::string fifo = dir + "/pipe.nrg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Cleared so that the text checked below can only come from this call.
    error.clear();
    EXPECT_FALSE(OpenDiscImage(fifo, &error));  // would block for good if it were opened
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(CdText, PacksDecodeAcrossPackBoundariesInTheFirstBlockOnly) {
    const std::string longTitle = "A title longer than one pack";
    // The title's 28 characters and their null reach into the third pack, which also holds the
    // empty title and the last one. That pack is marked with track 0, so the decoder has to count
    // the nulls to find whose text it is.
    Bytes packs = CdTextPacks(0x80, {longTitle, "", "Caf\xE9"});
    // Block 1 is a second language. Its packs must not replace the titles of block 0.
    const Bytes german = CdTextPacks(0x80, {"Titel", "Eins"}, 1);
    // These packs belong to block 0 again although block 1 came in between, so the decoder must
    // not stop at the first foreign block.
    const Bytes writer = CdTextPacks(0x82, {"", "Someone"});
    packs.insert(packs.end(), german.begin(), german.end());
    packs.insert(packs.end(), writer.begin(), writer.end());
    // A single byte is too short for a pack and must be left alone, without reading past the end
    // or spoiling the titles.
    packs.push_back(0x80);  // a partial pack at the end
    const CdText text = DecodeCdTextPacks(packs.data(), packs.size());
    EXPECT_EQ(text.disc.title, longTitle);
    ASSERT_EQ(text.tracks.size(), 2u);
    EXPECT_EQ(text.tracks[0].title, "");
    EXPECT_EQ(text.tracks[0].songwriter, "Someone");
    EXPECT_EQ(text.tracks[1].title, "Caf\xC3\xA9") << "Latin-1 becomes UTF-8";
}

}  // namespace
