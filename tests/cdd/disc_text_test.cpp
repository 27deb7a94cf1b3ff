// The disc's own titles: cue sheets in their encodings, TOC CD_TEXT blocks, CD-Text through
// libcdio; their form on the service's wire; and the disc ID computed from a table of contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cdd/disc_fixture.h"
#include "cdd/discs/cdio_source.h"
#include "cdd/discs/disc_id.h"
#include "cdd/discs/disc_source.h"
#include "cdd/discs/sheet_text.h"
#include "protocol/titles_wire.h"

// Holds the title readers to one result, UTF-8 text, whatever bytes the sheet was written in. Some
// tests hand sheet strings straight to the parsers, one takes titles through the wire encoding and
// back, and others open image files, where EntryOf picks the disc's or a track's entry out of the
// source. The last test feeds hand-built tables of contents to the disc ID and compares the
// results with fixed strings. The tests share no state, but two need the shared image folder and
// skip without it. GoogleTest finds PrintTo through the type's namespace, so a failed comparison
// shows readable fields.
void PrintTo(const CdTextEntry& t, std::ostream* os) {
    *os << "{" << t.title << " | " << t.performer << " | " << t.songwriter << "}";
}

namespace {

// The trailing slash lets the tests append a bare file name.
const std::string SHARED_IMAGES = std::string(SPINDLE_SHARED_TESTDATA) + "/cdimages/";

TEST(SheetText, CueFieldsOfDiscAndTracksInEachEncoding) {
    struct Case {
        const char* name;
        std::string sheet;
        CdTextEntry disc, track1, track2;
    };
    const std::string body =
        "PERFORMER \"Caf\xC3\xA9 Ensemble\"\r\nTITLE \"D\xC3\xA9j\xC3\xA0 vu\"\r\n"
        "FILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE \"Intro\"\r\n"
        "    SONGWRITER \"M\xC3\xBCller\"\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    TITLE Unquoted words\r\n    PERFORMER \"Guest\"\r\n";
    // The same titles with one byte per accented letter: a lone E9 before a space or a "j" is not
    // valid UTF-8, which is what tells this sheet from the one above. It also drops the CRLF line
    // ends, the indentation and the INDEX lines, so none of these may matter to the reader.
    const std::string latin1 =
        "PERFORMER \"Caf\xE9 Ensemble\"\nTITLE \"D\xE9j\xE0 vu\"\nFILE \"a.bin\" BINARY\n"
        "TRACK 01 AUDIO\nTITLE \"Intro\"\nSONGWRITER \"M\xFCller\"\nTRACK 02 AUDIO\n"
        "TITLE Unquoted words\nPERFORMER \"Guest\"\n";
    const CdTextEntry disc{"D\xC3\xA9j\xC3\xA0 vu", "Caf\xC3\xA9 Ensemble", ""};
    const CdTextEntry one{"Intro", "", "M\xC3\xBCller"};
    const CdTextEntry two{"Unquoted words", "Guest", ""};
    const Case cases[] = {
        {"utf-8", body, disc, one, two},
        {"utf-8 with BOM", "\xEF\xBB\xBF" + body, disc, one, two},
        {"latin-1", latin1, disc, one, two},
        {"no text", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdText t = ReadCueText(c.sheet);
        // The sheet may yield fewer than two entries, as the case without text might, and indexing
        // past the end would be undefined. Padding adds empty entries, which equal the expected
        // {}; it also means the number of tracks is not checked here.
        t.tracks.resize(2);
        EXPECT_EQ(t.disc, c.disc);
        EXPECT_EQ(t.tracks[0], c.track1);
        EXPECT_EQ(t.tracks[1], c.track2);
    }
}

TEST(SheetText, TocCdTextBlocksLanguageZeroEscapesAndLatin1) {
    // Language 1 stands before language 0, so taking the first block found would give "Zweite
    // Sprache". The TITLE inside the // comment and the nested braces of SIZE_INFO must not
    // disturb the block around them. The doubled backslash leaves \366 in the sheet itself: octal
    // for F6, the Latin-1 o with diaeresis, which becomes C3 B6 in UTF-8.
    const std::string toc =
        "CD_DA\n"
        "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN 1 : 8 }\n"
        "  LANGUAGE 1 { TITLE \"Zweite Sprache\" }\n"
        "  LANGUAGE 0 {\n    TITLE \"Say \\\"hi\\\"\" // a comment with TITLE \"x\"\n"
        "    PERFORMER \"Bj\\366rk\"\n    SIZE_INFO { 0, 1, 2, 0 }\n  }\n}\n"
        "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"First\" SONGWRITER \"W\xE9\" } }\n"
        "SILENCE 0:2:0\n"
        "TRACK AUDIO\nSILENCE 0:2:0\n"
        "TRACK AUDIO\nCD_TEXT { LANGUAGE 3 { TITLE \"Only other language\" } }\n"
        "SILENCE 0:2:0\n";
    const CdText t = ReadTocText(toc);
    // Stops the test here on a wrong count, since the lines below index the tracks.
    ASSERT_EQ(t.tracks.size(), 3u);
    EXPECT_EQ(t.disc, (CdTextEntry{"Say \"hi\"", "Bj\xC3\xB6rk", ""}));
    EXPECT_EQ(t.tracks[0], (CdTextEntry{"First", "", "W\xC3\xA9"}));
    // A track without a CD_TEXT block still takes its place in the list; otherwise the third
    // track's title would move to the second.
    EXPECT_TRUE(t.tracks[1].Empty());
    EXPECT_EQ(t.tracks[2].title, "Only other language");
}

TEST(SheetText, MalformedUtf8IsReadAsLatin1AndControlsBecomeSpaces) {
    // One bad sequence makes each byte count as a Latin-1 character of its own: E0 80 AF turns
    // into C3 A0, C2 80, C2 AF. The last pair is valid UTF-8 and must come through unchanged.
    const std::string cases[][2] = {
        {"\xC3", "\xC3\x83"},                          // cut sequence
        {"\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},  // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate
        {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextAsUtf8(c[0]), c[1]) << c[0];
    EXPECT_EQ(ReadCueText("TITLE \"a\tb\"\n").disc.title, "a b");
}

TEST(TitlesWire, WordsRoundTripAndMalformedWordsAreRefused) {
    const std::string texts[] = {
        "", "-", "a b", "100% - live", "x\ny", "\xC3\xA9t\xC3\xA9", std::string(300, 'a')};
    for (const auto& text : texts) {
        // The empty text needs a word that is not empty, because decoding "" is refused below. A
        // lone "-" is read as an empty field, so the title "-" has to be encoded as something else
        // to come back intact.
        const std::string word = cdservice::EncodeTitleWord(text);
        EXPECT_EQ(word.find_first_of(" \n\t"), std::string::npos) << word;
        std::string back;
        ASSERT_TRUE(cdservice::DecodeTitleWord(word, &back)) << word;
        // The expected text is cut to the same limit, so a title longer than MAX_TITLE_BYTES
        // passes when it comes back shortened at a character boundary.
        EXPECT_EQ(back, cdservice::CutUtf8(text, cdservice::MAX_TITLE_BYTES));
    }
    // An escape needs two hex digits after the percent sign, and a bare dash is accepted only as
    // the whole word.
    for (const char* bad : {"", "%", "%4", "%zz", "a-b", "--"}) {
        std::string out;
        EXPECT_FALSE(cdservice::DecodeTitleWord(bad, &out)) << bad;
    }
    // A cut never splits a character.
    EXPECT_EQ(cdservice::CutUtf8("a\xC3\xA9", 2), "a");
    TrackTitle t;
    EXPECT_FALSE(cdservice::ParseTitleWords({"a", "b"}, &t));
    ASSERT_TRUE(cdservice::ParseTitleWords({"a%20b", "-", "c"}, &t));
    EXPECT_EQ(t, (TrackTitle{"a b", "", "c"}));
}

// Entry `n` (0: the disc) of a source's text, empty where it has none.
CdTextEntry EntryOf(const DiscSource& source, std::size_t n) {
    const CdText* text = source.Text();
    if (!text) return {};
    if (n == 0) return text->disc;
    // Track numbers start at 1 and the vector at 0. A number past the end gives an empty entry, so
    // a missing track compares equal to one without text.
    return n <= text->tracks.size() ? text->tracks[n - 1] : CdTextEntry{};
}

TEST(DiscText, ImagesCarryTheirTextThroughTheReaders) {
    if (!std::filesystem::exists(SHARED_IMAGES))
        GTEST_SKIP() << "no shared images at " << SHARED_IMAGES;
    struct Case {
        std::string path;
        CdTextEntry disc, track1;
    };
    const CdTextEntry stallman{"Join us now we have the software", "Richard Stallman", ""};
    const Case cases[] = {
        {SHARED_IMAGES + "cdda.cue", stallman, {"Soft", "Richard S", ""}},
        {SHARED_IMAGES + "cdtext.toc",
         {"CD Title", "Performer", ""},
         {"Track Title", "Performer", ""}},
        {SHARED_IMAGES + "p1.nrg", stallman, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto source = OpenDiscImage(c.path, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(EntryOf(*source, 0), c.disc);
        EXPECT_EQ(EntryOf(*source, 1), c.track1);
    }
}

TEST(DiscText, LibcdioCdTextOfAnImage) {
    if (!std::filesystem::exists(SHARED_IMAGES))
        GTEST_SKIP() << "no shared images at " << SHARED_IMAGES;
    // The deleter closes the image even when an assertion leaves the test early; unique_ptr does
    // not call it for a null handle.
    std::unique_ptr<CdIo_t, void (*)(CdIo_t*)> cdio(
        cdio_open((SHARED_IMAGES + "p1.nrg").c_str(), DRIVER_NRG), cdio_destroy);
    ASSERT_TRUE(cdio);
    const CdText text = ReadCdioText(cdio.get(), 2);
    EXPECT_EQ(text.disc.title, "Join us now we have the software");
    EXPECT_EQ(text.disc.performer, "Richard Stallman");
    EXPECT_EQ(text.tracks.size(), 2u);
}

TEST(DiscText, LatinSheetBesideItsImageGivesUtf8Titles) {
    const std::string dir = FixtureFolder("latin");
    const std::string cue = WriteCueImage(dir, "disc", {{true, 75}, {true, 75}});
    std::ifstream in(cue, std::ios::binary);
    std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is opened for writing, which truncates it; the old sheet is
    // already held in memory.
    in.close();
    // The title goes ahead of the FILE line and so belongs to the disc. The temporary stream is
    // flushed and closed at the end of this statement, before the image is opened.
    std::ofstream(cue, std::ios::binary) << "TITLE \"Tr\xE4ume\"\n" << sheet;
    std::string error;
    auto source = OpenDiscImage(cue, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(EntryOf(*source, 0).title, "Tr\xC3\xA4ume");
}

TEST(DiscId, KnownTablesOfContents) {
    // Offsets are written as disc ID tables give them, counting the 150 sectors (two seconds)
    // before the first track, while DiscToc counts from 0: 150 becomes 0 and 15363 becomes 15213.
    // Track lengths stay 0, so the expected IDs must come from the starts and the lead-out alone.
    auto audio = [](std::initializer_list<std::uint32_t> offsets, std::uint32_t leadOut) {
        DiscToc toc;
        for (auto o : offsets) toc.tracks.push_back({true, o - 150, 0});
        toc.leadOutSector = leadOut - 150;
        return toc;
    };
    struct Case {
        const char* name;
        DiscToc toc;
        const char* id;
    };
    // An enhanced CD: its data track follows the audio session's lead-out, lead-in and gap.
    DiscToc enhanced = audio({150, 17510, 33275, 45910, 57805, 78310, 94650, 109580, 132010, 149160,
                              165115, 177710, 203325, 215555, 235590},
                             300000);
    // The audio ends at offset 258725 and the data track starts 11400 later, at 270125, stored as
    // 269975. The ID has to use 258725 as the lead-out, not the disc's own 300000, and leave the
    // data track out of the count.
    enhanced.tracks.push_back({false, 258725 + 11400 - 150, 0});
    const Case cases[] = {
        {"22 audio tracks",
         audio({150,    9700,   25887,  39297,  53795,  63735,  77517,  94877,
                107270, 123552, 135522, 148422, 161197, 174790, 192022, 205545,
                218010, 228700, 239590, 255470, 266932, 288750},
               303602),
         "xUp1F2NkfP8s8jaeFn_Av3jNEI4-"},
        {"the documentation's six tracks", audio({150, 15363, 32314, 46592, 63414, 80489}, 95462),
         "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
        {"data session last", enhanced, "TqvKjMu7dMliSfmVEBtrL7sBSno-"},
    };
    for (const auto& c : cases) EXPECT_EQ(DiscIdOf(c.toc), c.id) << c.name;

    // With no audio track there is nothing to identify, and the result is an empty string rather
    // than the hash of an empty table.
    DiscToc data;
    data.tracks.push_back({false, 0, 100});
    data.leadOutSector = 100;
    EXPECT_EQ(DiscIdOf(data), "");
}

}  // namespace
