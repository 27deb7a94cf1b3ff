// Titles from outside cleaned before anything shows them: control characters, terminal escapes
// and bidi controls left open, whether they come from a disc's text, the lookup or the cache.
#include <gtest/gtest.h>

#include "cdd/disc_fixture.h"
#include "cdd/discs/disc_id.h"
#include "cdd/lookup_server.h"
#include "cdd/titles/title_board.h"
#include "cdd/titles/title_cache.h"
#include "cdd/titles/title_text.h"

namespace {

using namespace std::chrono_literals;

// The UTF-8 bytes of Unicode's bidi controls, as macros so that they join with the literals beside
// them. RLO and LRE open a stretch that PDF closes; RLI and FSI open an isolate that PDI closes.
#define RLO "\xE2\x80\xAE"
#define LRE "\xE2\x80\xAA"
#define PDF "\xE2\x80\xAC"
#define RLI "\xE2\x81\xA7"
#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"

// Some inputs are split into two literals because a hex escape takes in every hex digit after it:
// "\x1B" directly followed by "c" would be read as one escape. In the bidi cases a control stays
// only if its own closer follows at the same level. In LRE "a" RLI "b" PDF "c" the PDF stands
// inside the isolate and cannot close the LRE outside it, so all three go and "abc" is left.
TEST(TitleText, ControlsEscapesAndOpenBidiControlsAreTakenOut) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Plain Title", "Plain Title"},
        {"Caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
         "Caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"Bell\a, back\bspace, nul\x01", "Bell, backspace, nul"},
        {"Two\r\nlines\tand a tab", "Two lines and a tab"},
        {"\n Edges \r", "Edges"},
        {"\x1B[31mRed\x1B[0m text", "Red text"},
        {"\x1B[2J\x1B[1;1HCleared", "Cleared"},
        {"Title\x1B]0;window title\aAfter", "TitleAfter"},
        {"Title\x1B]8;;http://x\x1B\\Link\x1B]8;;\x1B\\", "TitleLink"},
        {"Key\x1B"
         "cReset",
         "KeyReset"},
        {"Cut escape\x1B[", "Cut escape"},
        {"C1 \xC2\x9B"
         "31mcolour\xC2\x85"
         "next\xC2\x9D"
         "0;x\xC2\x9C!",
         "C1 colour next!"},
        {"Del\x7F"
         "ete",
         "Delete"},
        {"Bad \xFF\xC0\xAF bytes \xED\xA0\x80!", "Bad  bytes !"},
        {"Line\xE2\x80\xA8"
         "sep",
         "Line sep"},
        {RLO "gpj.exe", "gpj.exe"},
        {"a " RLO "closed" PDF " b", "a " RLO "closed" PDF " b"},
        {"a " RLI "isolated" PDI " b", "a " RLI "isolated" PDI " b"},
        {"stray " PDF "and " PDI "closers", "stray and closers"},
        {FSI "open " LRE "inside" PDI " end", FSI "open inside" PDI " end"},
        {RLI "x" PDF "y" PDI, RLI "xy" PDI},
        {LRE "a" RLI "b" PDF "c", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanTitleText(c.in), c.out) << c.in;
}

// Two tracks, while the reply in the test below names only the first, so the second keeps what the
// disc itself says.
DiscToc TwoTracks() {
    DiscToc toc;
    toc.tracks = {{true, 0, 750}, {true, 750, 750}};
    toc.leadOutSector = 1500;
    return toc;
}

// Each way in: the disc's own text, the lookup's reply and a cache file someone wrote.
TEST(TitleText, EveryWayInToTheBoardIsCleaned) {
    const DiscToc toc = TwoTracks();
    const std::string id = DiscIdOf(toc);
    // The controls are written as JSON escapes, so they exist only once the reply has been
    // decoded. Cleaning the raw reply would not find them.
    const std::string reply =
        "{\"releases\":[{\"title\":\"\\u001b[2JAl\\u0007bum\",\"status\":\"Official\","
        "\"artist-credit\":[{\"name\":\"\\u202eBand\"}],\"media\":[{\"discs\":[{\"id\":\"" +
        id + "\"}],\"tracks\":[{\"position\":1,\"title\":\"One\\r\\nTwo\"}]}]}]}";
    LookupServer server([&](const std::string&) { return LookupAnswer{200, reply}; });
    const std::string cache =
        FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/cache";
    const LookupSettings settings{true, server.BaseUrl(), "QuorvaSpindle/9.9 ( test@example )",
                                  cache};
    DiscTitles own;
    own.tracks.resize(2);
    own.tracks[1].title = "Own\x1B]0;pwned\a title\n";
    {
        TitleBoard board(settings);
        board.DiscLoaded(toc, own);
        EXPECT_EQ(board.Current().tracks[1].title, "Own title");
        // The disc's own text has no disc title, so a title that is not empty means the lookup's
        // answer has arrived.
        ASSERT_TRUE(Until([&] { return board.Current().disc.title != ""; }));
        const DiscTitles t = board.Current();
        EXPECT_EQ(t.disc.title, "Album");
        EXPECT_EQ(t.disc.performer, "Band");
        EXPECT_EQ(t.tracks[0].title, "One Two");
        EXPECT_EQ(t.tracks[1].title, "Own title");
    }
    server.Stop();
    CachedTitles poisoned{true, 0, {}};
    poisoned.titles.disc = {"\x1B[5mKept\x1B[0m", RLI "Artist", ""};
    // Written under the same id, this replaces the entry the first board kept. With the server
    // stopped and no text from the disc, the titles checked below can come only from this file, so
    // they show that cached text is cleaned on its way in as well.
    ASSERT_TRUE(TitleCache(cache).Write(id, poisoned));
    TitleBoard offline(settings);
    offline.DiscLoaded(toc, {});
    ASSERT_TRUE(Until([&] { return offline.Current().disc.title != ""; }));
    EXPECT_EQ(offline.Current().disc.title, "Kept");
    EXPECT_EQ(offline.Current().disc.performer, "Artist");
}

}  // namespace
