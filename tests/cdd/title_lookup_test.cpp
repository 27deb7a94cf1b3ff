// Titles completed from the metadata service (a stand-in on 127.0.0.1) and the cache: the
// right release for the disc, replies of other shapes ignored, one request a second, failures
// not retried at once, lookups that hang costing nothing, and the service's client reading them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "cdd/disc_fixture.h"
#include "cdd/discs/disc_id.h"
#include "cdd/lookup_server.h"
#include "cdd/titles/release_reader.h"
#include "cdd/titles/title_board.h"
#include "cdd/titles/title_cache.h"

namespace {

using namespace std::chrono_literals;

// The tracks lie end to end: 750 sectors from 0, 750 from 750 and 150 from 1500, so the lead-out
// is 1500 + 150 = 1650. Change one start or length and the neighbours have to follow, as
// RequestsAreSpacedASecondApart does when it moves the second track.
DiscToc ThreeTracks() {
    DiscToc toc;
    toc.tracks = {{true, 0, 750}, {true, 750, 750}, {false, 1500, 150}};
    toc.leadOutSector = 1650;
    return toc;
}

// A reply in the service's form: a bootleg and an official release both hold the disc; a third
// release holds another disc.
std::string ReleasesFor(const std::string& id) {
    // The recording carries the title "rec", unlike the track's own title, so a reader that took
    // the wrong one of the two would fail the check for "Album one".
    auto track = [](int position, const std::string& title, const std::string& artist) {
        return "{\"position\":" + std::to_string(position) + ",\"number\":\"" +
               std::to_string(position) + "\",\"title\":\"" + title +
               "\",\"artist-credit\":[{\"name\":\"" + artist +
               "\",\"joinphrase\":\"\"}],\"recording\":{\"title\":\"rec\"}}";
    };
    // The disc's artist is split over two credits with the join text between them, which has to
    // come out as "Ann & Bob". The first entry of the track list has position 0, so a reader that
    // counted entries instead of using their positions would put "Hidden" into the first track.
    auto release = [&](const std::string& title, const std::string& status,
                       const std::string& disc) {
        return "{\"title\":\"" + title + "\",\"status\":\"" + status +
               "\",\"artist-credit\":[{\"name\":\"Ann\",\"joinphrase\":\" & \"},{\"name\":"
               "\"Bob\",\"joinphrase\":\"\"}],\"media\":[{\"position\":1,\"discs\":[{\"id\":\"" +
               disc + "\"}],\"tracks\":[" + track(0, "Hidden", "X") + "," +
               track(1, title + " one", "Ann") + "," + track(2, "Caf\\u00e9", "Bob") + "]}]}";
    };
    // The order matters: the first release is official but for another disc, the second holds this
    // disc but is a bootleg, and the right one comes last. Neither the first release nor the first
    // match may win.
    return "{\"id\":\"" + id + "\",\"releases\":[" +
           release("Elsewhere", "Official", "aaaaaaaaaaaaaaaaaaaaaaaaaaa-") + "," +
           release("Bootleg", "Bootleg", id) + "," + release("Album", "Official", id) + "]}";
}

TEST(ReleaseReader, ChoosesTheOfficialReleaseOfThisDiscAndIgnoresOtherShapes) {
    const std::string id = DiscIdOf(ThreeTracks());
    DiscTitles t;
    ASSERT_TRUE(ReadRelease(ReleasesFor(id), id, 3, &t));
    EXPECT_EQ(t.disc.title, "Album");
    EXPECT_EQ(t.disc.performer, "Ann & Bob");
    ASSERT_EQ(t.tracks.size(), 3u);
    EXPECT_EQ(t.tracks[0].title, "Album one");
    EXPECT_EQ(t.tracks[0].performer, "Ann");
    EXPECT_EQ(t.tracks[1].title, "Caf\xC3\xA9");
    // The disc has three tracks but the reply names only positions 1 and 2, so the third entry is
    // there and stays empty.
    EXPECT_TRUE(t.tracks[2].Empty());

    // These range from cut or mistyped JSON to replies that are sound in themselves. The last one
    // is the right reply followed by spaces, which JSON allows, so only its length beyond
    // MAX_REPLY_BYTES can refuse it.
    const std::string wrongShapes[] = {
        "",
        "not json",
        "{\"releases\":[",
        "{\"releases\":{}}",
        "{\"releases\":[{\"media\":[{\"discs\":[{\"id\":7}]}]}]}",
        "{\"releases\":[{\"title\":1,\"media\":\"x\"}]}",
        "[1,2,3]",
        std::string(100000, '[') + std::string(100000, ']'),
        ReleasesFor("bbbbbbbbbbbbbbbbbbbbbbbbbbb-"),  // for another disc
        ReleasesFor(id) + std::string(MAX_REPLY_BYTES, ' '),
    };
    for (const auto& reply : wrongShapes) {
        // A title is put in beforehand to show that a refused reply leaves the caller's titles as
        // they were.
        DiscTitles untouched;
        untouched.disc.title = "kept";
        EXPECT_FALSE(ReadRelease(reply, id, 3, &untouched)) << reply.substr(0, 60);
        EXPECT_EQ(untouched.disc.title, "kept");
    }
}

TEST(ReleaseReader, RefusesARightReplyNestedTooDeep) {
    const std::string id = DiscIdOf(ThreeTracks());
    // The reply of the test above with one more member, `levels` arrays deep.
    auto nested = [&](std::size_t levels, const std::string& inner = "") {
        // The extra member goes in front of a good reply: substr(1) drops the reply's own opening
        // brace, because this text already supplies one. With two levels the result starts
        // {"extra":[[]],"id": and goes on as before.
        return "{\"extra\":" + std::string(levels, '[') + inner + std::string(levels, ']') + "," +
               ReleasesFor(id).substr(1);
    };
    // The same splice with objects: two levels give {"a":{"a":1}}. The nesting limit has to count
    // braces as well as square brackets.
    auto objects = [&](std::size_t levels) {
        std::string open;
        for (std::size_t i = 0; i < levels; ++i) open += "{\"a\":";
        return "{\"extra\":" + open + "1" + std::string(levels, '}') + "," +
               ReleasesFor(id).substr(1);
    };
    // A text of 1000 opening brackets, then an escaped quote and a brace. Brackets inside a text
    // are not nesting, and a scan that took the escaped quote for the end of the text would count
    // the brace after it.
    const std::string bracketsInText = "[\"" + std::string(1000, '[') + "\\\"{\"]";
    const struct {
        const char* name;
        std::string reply;
        bool read;
    } cases[] = {
        {"a few levels", nested(60), true},
        {"brackets inside a text", nested(1, bracketsInText), true},
        {"a hundred levels", nested(100), false},
        {"objects a hundred deep", objects(100), false},
        {"a million levels", nested(1000000), false},
    };
    for (const auto& c : cases) {
        // Keeps the cases about depth: a reply over the size limit would be refused for its
        // length, and the test would pass without the nesting being looked at.
        ASSERT_LE(c.reply.size(), MAX_REPLY_BYTES) << c.name;
        DiscTitles t;
        EXPECT_EQ(ReadRelease(c.reply, id, 3, &t), c.read) << c.name;
        EXPECT_EQ(t.disc.title, c.read ? "Album" : "") << c.name;
    }
}

class TitleLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so an entry one test leaves in its cache
        // cannot answer the lookup of another.
        cache = FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "/cache/spindle";
        id = DiscIdOf(toc);
    }
    LookupSettings Settings(const LookupServer& server) const {
        return {true, server.BaseUrl(), "QuorvaSpindle/9.9 ( test@example )", cache};
    }
    // Waits for the board's titles to change from their first generation.
    static DiscTitles Changed(TitleBoard& board, std::chrono::milliseconds limit = 5s) {
        // The generation is taken when this is called, so call it right after DiscLoaded. If the
        // lookup's titles are already in by then, the wait runs to its limit. A timeout is not
        // reported here either: the current titles are returned and the caller's checks have to
        // notice.
        const std::uint32_t first = board.Current().generation;
        Until([&] { return board.Current().generation != first; }, limit);
        return board.Current();
    }
    DiscToc toc = ThreeTracks();
    std::string id;
    std::string cache;
};

TEST_F(TitleLookup, FoundTitlesFillTheGapsAndAreKeptForTheNextStartOffline) {
    LookupServer server([&](const std::string& target) {
        // The target must begin with this path and the disc's id. A request for anything else gets
        // 404, so a wrongly built address shows up as titles that never arrive.
        return target.find("/ws/2/discid/" + id + "?") == 0 ? LookupAnswer{200, ReleasesFor(id)}
                                                            : LookupAnswer{404, "{}"};
    });
    DiscTitles own;
    own.tracks.resize(3);
    own.tracks[1].title = "Own title";  // the disc's own text wins over the lookup
    {
        // The board lives in a block of its own, so it has ended before the requests are counted
        // and the server is stopped.
        TitleBoard board(Settings(server));
        board.DiscLoaded(toc, own);
        // Checked before the wait: the disc's own text is there as soon as the disc is loaded and
        // does not depend on the lookup.
        EXPECT_EQ(board.Current().tracks[1].title, "Own title");
        const DiscTitles t = Changed(board);
        EXPECT_EQ(t.disc.title, "Album");
        EXPECT_EQ(t.tracks[0].title, "Album one");
        EXPECT_EQ(t.tracks[1].title, "Own title");
        // Gaps are filled field by field: this track keeps its own title but takes its missing
        // performer from the reply.
        EXPECT_EQ(t.tracks[1].performer, "Bob");
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ws/2/discid/" + id + "?inc=artist-credits+recordings&fmt=json");
    EXPECT_EQ(requests[0].userAgent, "QuorvaSpindle/9.9 ( test@example )");
    // With the server stopped, the second board can get "Album" only from what the first one left
    // in the cache.
    server.Stop();

    TitleBoard offline(Settings(server));
    offline.DiscLoaded(toc, own);
    EXPECT_EQ(Changed(offline).disc.title, "Album");
}

TEST_F(TitleLookup, RepliesOfOtherShapesAreIgnoredAndNotRetriedAtOnce) {
    // A cut reply, a good reply for another disc, one byte more than the size limit, and an error
    // status. The board has to treat all four alike: no titles, no cache entry and no quick retry.
    const LookupAnswer answers[] = {
        {200, "{\"releases\":[{\"title\":"},
        {200, ReleasesFor("bbbbbbbbbbbbbbbbbbbbbbbbbbb-")},
        {200, std::string(MAX_REPLY_BYTES + 1, ' ')},
        {503, "busy"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.body.substr(0, 40));
        // Each answer starts with an empty cache, so that a kept entry cannot stand in for a
        // request.
        std::filesystem::remove_all(cache);
        LookupServer server([&](const std::string&) { return answer; });
        TitleBoard board(Settings(server));
        board.DiscLoaded(toc, {});
        Until([&] { return !server.Requests().empty(); });
        board.DiscLoaded(toc, {});  // the same disc again, at once: no second request
        // Longer than the one second between requests, so that a second request merely held back
        // by the spacing would still arrive before the count.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(board.Current().Empty());
        // A failure must leave no entry. A cached "not found" here would hide the disc's titles
        // from later lookups until it ran out.
        EXPECT_FALSE(TitleCache(cache).Read(id, std::time(nullptr)).has_value());
    }
}

TEST_F(TitleLookup, NothingFoundIsRememberedForADay) {
    LookupServer server([](const std::string&) { return LookupAnswer{404, "{}"}; });
    {
        TitleBoard board(Settings(server));
        board.DiscLoaded(toc, {});
        // Waits for the cache entry and not just for the request: the block ends the board next,
        // and the answer might not have been written by then.
        Until([&] { return TitleCache(cache).Read(id, std::time(nullptr)).has_value(); });
    }
    TitleBoard again(Settings(server));
    again.DiscLoaded(toc, {});
    std::this_thread::sleep_for(300ms);
    // The one request is the first board's. The second board found the remembered answer and asked
    // nothing.
    EXPECT_EQ(server.Requests().size(), 1u);
    const auto now = std::time(nullptr);
    auto kept = TitleCache(cache).Read(id, now);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->found);
    // The entry was written no later than `now`, so at this time it is at least NOT_FOUND_SECONDS
    // old and must no longer count.
    EXPECT_FALSE(TitleCache(cache).Read(id, now + TitleCache::NOT_FOUND_SECONDS));
}

TEST_F(TitleLookup, RequestsAreSpacedASecondApart) {
    LookupServer server([](const std::string&) { return LookupAnswer{404, "{}"}; });
    TitleBoard board(Settings(server));
    DiscToc other = toc;
    // Moves the border between the first two tracks from 750 to 700. The lengths 700 and 800 still
    // add up to 1500, so the rest of the disc stays valid, but the disc gets another id and the
    // answer kept for the first one does not serve it.
    other.tracks[1].startSector = 700;
    other.tracks[0].sectorCount = 700;
    other.tracks[1].sectorCount = 800;
    board.DiscLoaded(toc, {});
    Until([&] { return server.Requests().size() == 1; });
    board.DiscLoaded(other, {});
    ASSERT_TRUE(Until([&] { return server.Requests().size() == 2; }, 5s));
    const auto r = server.Requests();
    // Ten milliseconds short of a second, because the times compared are those the server noted
    // and not those of sending.
    EXPECT_GE(r[1].at - r[0].at, 990ms);
}

// The third value of the answer makes the server hang. The clock runs until the block has ended,
// so it covers the board's destructor too: one that waited for the transfer to finish would exceed
// TIMEOUT_MS.
TEST_F(TitleLookup, AHangingServiceIsLeftBehindWhenTheDiscGoesAndTheBoardEnds) {
    LookupServer server([](const std::string&) { return LookupAnswer{200, "", true}; });
    const auto start = std::chrono::steady_clock::now();
    {
        TitleBoard board(Settings(server));
        board.DiscLoaded(toc, {});
        ASSERT_TRUE(Until([&] { return !server.Requests().empty(); }));
        board.DiscGone();
        EXPECT_EQ(board.Current().generation, 0u);
    }
    // Well before the transfer's own time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TitleBoard::TIMEOUT_MS));
}

TEST(TitleCacheFiles, DamagedFilesAndForeignNamesAreRefused) {
    const std::string dir = FixtureFolder("cachefiles") + "/c";
    TitleCache cache(dir);
    const std::string id = DiscIdOf(ThreeTracks());
    CachedTitles entry{true, 1000, {}};
    // Awkward fields for a text file: one with a space, one that is only a dash and one that is
    // empty. They have to come back as three different things, and so does the second track, which
    // has no text at all.
    entry.titles.disc = {"A b", "-", ""};
    entry.titles.tracks = {{"x", "", ""}, {}};
    ASSERT_TRUE(cache.Write(id, entry));
    auto back = cache.Read(id, 2000);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->titles.disc, entry.titles.disc);
    EXPECT_EQ(back->titles.tracks, entry.titles.tracks);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The id becomes part of the file's name, so one with "../" in it would lead out of the cache
    // folder. Both writing and reading have to refuse it.
    EXPECT_FALSE(cache.Write("../../etc/passwd", entry));
    EXPECT_FALSE(cache.Read("../x", 0));
    for (const char* damaged :
         {"", "spindle-titles 1\n", "spindle-titles 1\nfound x\n",
          "spindle-titles 1\nfound 1\n0 a b\n", "spindle-titles 1\nfound 1\n100 a b c\n"}) {
        // The stream is a temporary that closes at the end of this statement, so the damaged text
        // is in the file before it is read.
        std::ofstream(dir + "/" + id + ".titles") << damaged;
        EXPECT_FALSE(cache.Read(id, 2000)) << damaged;
    }
}

TEST(TitleCacheFiles, OnlyRegularFilesAreReadAndNothingIsWaitedOn) {
    const std::string dir = FixtureFolder("cacheplanted") + "/c";
    TitleCache cache(dir);
    const std::string id = DiscIdOf(ThreeTracks());
    const std::string entry = dir + "/" + id + ".titles";
    CachedTitles kept{true, 1000, {}};
    kept.titles.disc = {"Kept", "", ""};
    ASSERT_TRUE(cache.Write(id, kept));
    const std::string elsewhere = dir + "/elsewhere";
    // The good entry is moved and not deleted, so the link planted below leads to contents that
    // would be accepted. What gets refused is the link itself.
    std::filesystem::rename(entry, elsewhere);
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a link to a good file", [&] { std::filesystem::create_symlink(elsewhere, entry); }},
        {"a folder", [&] { std::filesystem::create_directory(entry); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(entry);
        // A failed ASSERT inside `plant` leaves only that function; the loop goes on with this
        // case.
        c.plant();
        // Opening a pipe for reading blocks until someone opens it for writing. The read therefore
        // runs on a thread of its own, where the wait can be given a limit.
        auto read = std::async(std::launch::async, [&] { return cache.Read(id, 2000); });
        const bool answered = read.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(answered) << "the read waits on what was planted";
        // Needed because get() below, like the destructor of a future from std::async, waits for
        // the thread. Opening the pipe for writing releases a blocked reader, and closing it again
        // gives that reader the end of the file.
        if (!answered) {
            // Lets a blocked open go on, so that the test ends.
            const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_FALSE(read.get());
    }
    // A good entry written in its place is read again.
    std::filesystem::remove_all(entry);
    ASSERT_TRUE(cache.Write(id, kept));
    ASSERT_TRUE(cache.Read(id, 2000));
    EXPECT_EQ(cache.Read(id, 2000)->titles.disc.title, "Kept");
}

}  // namespace
