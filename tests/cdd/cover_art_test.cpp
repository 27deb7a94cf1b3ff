// Front covers from a stand-in cover archive on 127.0.0.1: asked for after the titles, followed
// through a few redirects and no more, kept only when the body is a small image, a missing cover
// remembered, the cached image found offline and with lookups off, and the cache files read and
// written without following what is planted under their names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cdd/disc_fixture.h"
#include "cdd/discs/disc_id.h"
#include "cdd/lookup_server.h"
#include "cdd/titles/cover_art.h"
#include "cdd/titles/title_board.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* RELEASE = "0b2c4e6a-1d3f-4a5b-8c7d-9e0f1a2b3c4d";
// 608 bytes with a long run of zeros inside: code that took the body for a C string would cut it
// after four bytes, and the comparison with the cached file would show it.
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(600, '\0') + "jpeg";
const std::string PNG = std::string("\x89PNG\r\n\x1A\n", 8) + "png body";

// The tracks lie back to back: 900 sectors from 0, then 600 from 900, which puts the lead-out at
// 1500. The disc id is worked out from these numbers.
DiscToc TwoTracks() {
    DiscToc toc;
    toc.tracks = {{true, 0, 900}, {true, 900, 600}};
    toc.leadOutSector = 1500;
    return toc;
}

// The metadata service's answer for the disc, naming RELEASE.
std::string ReleaseReply(const std::string& discId) {
    // The disc id is repeated inside the medium so that the release can be matched to the disc.
    // Only track 1 gets a title, though the disc has two.
    return "{\"releases\":[{\"id\":\"" + std::string(RELEASE) +
           "\",\"title\":\"Album\",\"status\":\"Official\",\"media\":[{\"discs\":[{\"id\":\"" +
           discId + "\"}],\"tracks\":[{\"position\":1,\"title\":\"One\"}]}]}]}";
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The archive answers the cover's address with `cover`, or with `hops` redirects first, each to
// the next "/hop/<n>" on the same server, the last of which gives `cover`.
struct Archive {
    LookupAnswer cover;
    int hops = 0;
};

// Each test gets a folder named after itself, so no cached image or record passes from one test to
// another.
class CoverArt : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        cache = folder + "/cache/spindle";
        id = DiscIdOf(toc);
    }
    // The handler keeps its own copy of the archive but reaches the disc id through the fixture,
    // so a server using it must not outlive the test object.
    std::function<LookupAnswer(const std::string&)> Serve(const Archive& archive) {
        return [this, archive](const std::string& target) {
            const std::string cover = "/release/" + std::string(RELEASE) + "/front-250";
            if (target.rfind("/ws/2/discid/" + id + "?", 0) == 0)
                return LookupAnswer{200, ReleaseReply(id)};
            // The cover's address counts as hop 0. With hops = 1 it redirects to /hop/1, where 1
            // >= 1 gives the cover; with hops = 0 the cover comes at once.
            int hop = -1;
            if (target == cover) hop = 0;
            if (target.rfind("/hop/", 0) == 0) hop = std::stoi(target.substr(5));
            // An unknown address gets 500 and not 404, because a 404 would be taken as a missing
            // cover and remembered.
            if (hop < 0) return LookupAnswer{500, "unexpected"};
            if (hop >= archive.hops) return archive.cover;
            LookupAnswer moved{307, ""};
            moved.location = "/hop/" + std::to_string(hop + 1);
            return moved;
        };
    }
    LookupSettings Settings(const LookupServer& server, bool enabled = true) const {
        // Titles and covers share one server address, so a single request list shows the order of
        // both. The values are positional and must follow the order of LookupSettings' fields.
        return {enabled, server.BaseUrl(), "QuorvaSpindle/9.9 ( test@example )", cache,
                server.BaseUrl()};
    }
    static std::vector<std::string> Targets(const LookupServer& server) {
        std::vector<std::string> targets;
        for (const auto& r : server.Requests()) targets.push_back(r.target);
        return targets;
    }
    DiscToc toc = TwoTracks();
    std::string folder, cache, id;
};

TEST_F(CoverArt, FetchedAfterTheTitlesKeptPrivateAndFoundAgainOfflineAndWithLookupsOff) {
    // One redirect makes three requests in all: the titles, the cover's address and /hop/1.
    LookupServer server(Serve({{200, JPEG}, 1}));
    const std::string image = cache + "/" + id + "-front.jpg";
    {
        // The board lives in an inner scope so that it has ended before the requests are counted
        // and the file is examined.
        TitleBoard board(Settings(server));
        std::atomic<int> changes{0};
        board.OnChange([&] { ++changes; });
        board.DiscLoaded(toc, {});
        ASSERT_TRUE(Until([&] { return !board.ArtUrl().empty(); }, 10s));
        EXPECT_EQ(board.ArtUrl(), "file://" + image);
        EXPECT_EQ(board.Current().disc.title, "Album");
        EXPECT_TRUE(Until([&] { return changes == 2; }));  // the titles, then the cover
        EXPECT_EQ(board.Current().generation, 2u);  // clients read the titles once, not twice
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target.rfind("/ws/2/discid/" + id, 0), 0u);
    EXPECT_EQ(requests[1].target, "/release/" + std::string(RELEASE) + "/front-250");
    EXPECT_EQ(requests[2].target, "/hop/1");
    EXPECT_EQ(requests[1].userAgent, "QuorvaSpindle/9.9 ( test@example )");
    // The times are taken at the server, so 10 ms are allowed below the full second.
    EXPECT_GE(requests[1].at - requests[0].at, 990ms);  // the titles' spacing holds for covers

    EXPECT_EQ(FileText(image), JPEG);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the image's place would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(image.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    server.Stop();
    // Both rounds run with the server stopped, so the title and the cover have to come from what
    // the first board left in the cache.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "server down" : "lookups off");
        TitleBoard again(Settings(server, enabled));
        again.DiscLoaded(toc, {});
        EXPECT_TRUE(Until([&] { return again.ArtUrl() == "file://" + image; }));
        EXPECT_EQ(again.Current().disc.title, "Album");
        again.DiscGone();
        EXPECT_EQ(again.ArtUrl(), "");
    }
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(CoverArt, ADiscWithAllItsOwnTitlesStillGetsItsCover) {
    LookupServer server(Serve({{200, PNG}}));
    DiscTitles own;
    own.disc.title = "Own album";
    // Both tracks and the disc have titles of their own, yet the lookup is still needed, as only
    // its answer names the release. Its "Album" and "One" must not replace them.
    own.tracks = {{"First", "", ""}, {"Second", "", ""}};
    TitleBoard board(Settings(server));
    board.DiscLoaded(toc, own);
    ASSERT_TRUE(Until([&] { return !board.ArtUrl().empty(); }, 10s));
    EXPECT_EQ(board.ArtUrl(), "file://" + cache + "/" + id + "-front.png");
    EXPECT_EQ(board.Current().disc.title, "Own album");
    EXPECT_EQ(board.Current().tracks[0].title, "First");
}

TEST_F(CoverArt, OnlyAnImageWithinTheLimitsIsKeptAndAMissingCoverIsRememberedForADay) {
    struct Case {
        const char* name;
        Archive archive;
        const char* kept;        // the cached file's extension, nullptr for none
        // False for a kept image and also for a 404, since both leave an answer in the cache. The
        // other failures leave the next start free to try again.
        bool askedAgainOnStart;  // by a board of the next start
    };
    // The archive's second value is its number of redirects. The two size cases sit on either side
    // of the limit: exactly MAX_ART_BYTES is kept, while the limit plus the 608 bytes of JPEG is
    // refused.
    const Case cases[] = {
        {"three redirects", {{200, JPEG}, MAX_ART_REDIRECTS}, ".jpg", false},
        {"png", {{200, PNG}}, ".png", false},
        {"four redirects", {{200, JPEG}, MAX_ART_REDIRECTS + 1}, nullptr, true},
        {"html page", {{200, "<html>cover</html>"}}, nullptr, true},
        {"image too large", {{200, JPEG + std::string(MAX_ART_BYTES, 'x')}}, nullptr, true},
        {"largest image",
         {{200, JPEG + std::string(MAX_ART_BYTES - JPEG.size(), 'x')}},
         ".jpg",
         false},
        {"server error", {{503, "busy"}}, nullptr, true},
        {"redirect without a target", {{302, ""}}, nullptr, true},
        {"no cover", {{404, "Not Found"}}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases use the same disc id, so an image or record left by the previous case
        // would answer for this one.
        std::filesystem::remove_all(cache);
        LookupServer server(Serve(c.archive));
        const std::string cover = "/release/" + std::string(RELEASE) + "/front-250";
        auto asked = [&] {
            int n = 0;
            // Counts requests for the cover's first address only, so one attempt counts once
            // however many redirects follow it.
            for (const auto& t : Targets(server)) n += t == cover;
            return n;
        };
        {
            TitleBoard board(Settings(server));
            board.DiscLoaded(toc, {});
            if (c.kept) {
                ASSERT_TRUE(Until([&] { return !board.ArtUrl().empty(); }, 10s));
                EXPECT_EQ(board.ArtUrl(), "file://" + cache + "/" + id + "-front" + c.kept);
            } else {
                ASSERT_TRUE(Until([&] { return asked() == 1; }, 10s));
                // Gives the transfer time to end and its outcome to be noted before the same disc
                // is loaded again.
                std::this_thread::sleep_for(200ms);
                board.DiscLoaded(toc, {});  // the same disc again: not asked again at once
                // Longer than the one-second spacing between requests, so a repeat that was merely
                // held back would have arrived by now.
                std::this_thread::sleep_for(1300ms);
                EXPECT_EQ(board.ArtUrl(), "");
                EXPECT_EQ(asked(), 1);
            }
        }
        // Looks for both extensions, which also shows that a refused body left no image file
        // behind.
        for (const char* ext : {".jpg", ".png"}) {
            const bool expected = c.kept && std::string(c.kept) == ext;
            EXPECT_EQ(std::filesystem::exists(cache + "/" + id + "-front" + ext), expected) << ext;
        }
        TitleBoard next(Settings(server));
        next.DiscLoaded(toc, {});
        if (c.askedAgainOnStart) {
            // The server and its list are shared with the first board, so 2 means exactly one new
            // attempt.
            EXPECT_TRUE(Until([&] { return asked() == 2; }, 10s));
        } else {
            std::this_thread::sleep_for(1300ms);
            EXPECT_EQ(asked(), 1);
        }
    }
}

TEST_F(CoverArt, LookupsOffAskNothing) {
    LookupServer server(Serve({{200, JPEG}}));
    {
        TitleBoard board(Settings(server, false));
        board.DiscLoaded(toc, {});
        // Absence can only be shown by waiting, here for longer than the spacing between requests.
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_EQ(board.ArtUrl(), "");
    }
    // The release is known from an earlier start whose cover transfer failed.
    ASSERT_TRUE(CoverArtCache(cache).WriteRecord(id, {RELEASE, false}, std::time(nullptr)));
    TitleBoard board(Settings(server, false));
    board.DiscLoaded(toc, {});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(board.ArtUrl(), "");
}

TEST_F(CoverArt, AnArchiveThatNeverAnswersIsLeftAtOnceWhenTheBoardEnds) {
    LookupAnswer hanging{200, ""};
    hanging.hang = true;
    LookupServer server(Serve({hanging}));
    // Declared outside the block because it is set as the block's last step: the time measured
    // afterwards is that of the board's destructor.
    std::chrono::steady_clock::time_point start;
    {
        TitleBoard board(Settings(server));
        board.DiscLoaded(toc, {});
        // The second request is the one for the cover, so the board is now waiting on the answer
        // that hangs.
        ASSERT_TRUE(Until([&] { return server.Requests().size() == 2; }, 10s));
        start = std::chrono::steady_clock::now();
    }
    // Well before the transfer's own time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TitleBoard::TIMEOUT_MS));
}

TEST(CoverArtRedirects, OnlyHttpsOrFromLoopbackToLoopback) {
    struct Case {
        const char* first;
        const char* next;
        bool allowed;
    };
    const Case cases[] = {
        {"https://archive.test/release/x", "https://images.test/x.jpg", true},
        {"http://127.0.0.1:5/release/x", "HTTPS://images.test/x.jpg", true},
        {"http://127.0.0.1:5/release/x", "http://127.0.0.1:6/x.jpg", true},
        {"http://127.0.0.1:5/release/x", "http://localhost/x.jpg", true},
        {"http://127.0.0.1:5/release/x", "http://[::1]:7/x.jpg", true},
        {"https://archive.test/release/x", "http://images.test/x.jpg", false},
        {"https://archive.test/release/x", "http://127.0.0.1/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "http://images.test/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "http://127.0.0.1@images.test/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "http://127.0.0.1.images.test/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "ftp://127.0.0.1/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "file:///etc/passwd", false},
        {"http://127.0.0.1:5/release/x", "/x.jpg", false},
        {"http://127.0.0.1:5/release/x", "https://", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedirectAllowed(c.first, c.next), c.allowed) << c.first << " -> " << c.next;
}

TEST(CoverArtCacheFiles, WhatIsPlantedUnderTheNamesIsNeitherReadNorWrittenThrough) {
    // Only the parent folder exists at this point, so the first image that is accepted also has to
    // create "c".
    const std::string dir = FixtureFolder("artfiles") + "/c";
    const std::string id = DiscIdOf(TwoTracks());
    CoverArtCache art(dir);
    const std::string jpg = dir + "/" + id + "-front.jpg";
    const std::string elsewhere = FixtureFolder("artfiles-elsewhere") + "/cover.jpg";
    std::ofstream(elsewhere, std::ios::binary) << JPEG;

    // Three separate reasons to refuse: an unknown kind of image, an id that would lead out of the
    // folder, and a body over the size limit.
    EXPECT_FALSE(art.WriteImage(id, "GIF89a not kept"));
    EXPECT_FALSE(art.WriteImage("../../escape", JPEG));
    EXPECT_FALSE(art.WriteImage(id, JPEG + std::string(MAX_ART_BYTES, 'x')));
    ASSERT_TRUE(art.WriteImage(id, PNG));
    EXPECT_EQ(art.ImagePath(id), dir + "/" + id + "-front.png");
    ASSERT_TRUE(art.WriteImage(id, JPEG));  // a newer image of the other kind replaces it
    EXPECT_EQ(art.ImagePath(id), jpg);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + id + "-front.png"));

    std::filesystem::remove(jpg);
    // The link points at a genuine JPEG, so ImagePath can only be refusing it for being a link.
    std::filesystem::create_symlink(elsewhere, jpg);
    EXPECT_EQ(art.ImagePath(id), "");
    // The added "new" makes the bodies differ, which lets the next two checks tell the file that
    // was written from the one the link named.
    ASSERT_TRUE(art.WriteImage(id, JPEG + "new"));
    EXPECT_EQ(FileText(elsewhere), JPEG);  // the link was replaced, not written through
    EXPECT_EQ(FileText(jpg), JPEG + "new");
    EXPECT_EQ(art.ImagePath(id), jpg);
    std::filesystem::remove(jpg);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a careless
    // read would hang the test here.
    ASSERT_EQ(::mkfifo(jpg.c_str(), 0600), 0);
    EXPECT_EQ(art.ImagePath(id), "");  // returns instead of waiting for a writer
    std::filesystem::remove(jpg);
    // A regular file under the right name: it is refused for its first bytes, so the name alone is
    // not enough.
    std::ofstream(jpg, std::ios::binary) << "text under an image's name";
    EXPECT_EQ(art.ImagePath(id), "");

    // The records take the time as an argument, so a day can pass without waiting and any starting
    // number will do.
    const std::int64_t now = 100000;
    ASSERT_TRUE(art.WriteRecord(id, {RELEASE, true}, now));
    auto record = art.ReadRecord(id, now + 10);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->release, RELEASE);
    EXPECT_TRUE(record->none);
    // The limit itself already counts as expired: the "none" mark is dropped while the release id
    // stays usable.
    record = art.ReadRecord(id, now + CoverArtCache::NOT_FOUND_SECONDS);
    ASSERT_TRUE(record);  // a day later the release is asked for its cover again
    EXPECT_FALSE(record->none);
    ASSERT_TRUE(art.WriteRecord(id, {"", true}, now));
    EXPECT_TRUE(art.ReadRecord(id, now));
    // This record named no release, so once its mark expires nothing useful is left and no record
    // is returned at all.
    EXPECT_FALSE(art.ReadRecord(id, now + CoverArtCache::NOT_FOUND_SECONDS));
    EXPECT_FALSE(art.WriteRecord(id, {"../../x", false}, now));
    // Cut-off texts, a wrong id, number, word or version: each makes the whole record unreadable
    // instead of being half used. They are read at 6, just after the 5 they carry, so that age
    // does not explain the refusal.
    for (const char* damaged : {"", "spindle-art 1\n", "spindle-art 1\n- 5\n",
                                "spindle-art 1\nnot-an-id 5 found\n", "spindle-art 1\n- x found\n",
                                "spindle-art 1\n- 5 maybe\n", "spindle-art 2\n- 5 none\n"}) {
        std::ofstream(dir + "/" + id + ".art") << damaged;
        EXPECT_FALSE(art.ReadRecord(id, 6)) << damaged;
    }
}

TEST(CoverArtNames, ReleaseIdsImageKindsAndFileUrls) {
    EXPECT_TRUE(IsReleaseId(RELEASE));
    // Upper case, one character short, and a slash in place of a hyphen are all refused. The id
    // becomes part of an address, so near misses count as wrong.
    for (const char* wrong :
         {"", "0B2C4E6A-1D3F-4A5B-8C7D-9E0F1A2B3C4D", "0b2c4e6a-1d3f-4a5b-8c7d-9e0f1a2b3c4",
          "0b2c4e6a/1d3f-4a5b-8c7d-9e0f1a2b3c4d", "../../../../../../../../../../../etc"})
        EXPECT_FALSE(IsReleaseId(wrong)) << wrong;

    EXPECT_EQ(ImageKindOf(JPEG), ImageKind::JPEG);
    EXPECT_EQ(ImageKindOf(PNG), ImageKind::PNG);
    // The first bytes of a signature are not enough: two of a JPEG's, or six of the PNG's eight,
    // give NONE.
    for (const std::string& other :
         {std::string(), std::string("\xFF\xD8", 2), std::string("\x89PNG\r\n", 6),
          std::string("GIF89a"), std::string("<html>")})
        EXPECT_EQ(ImageKindOf(other), ImageKind::NONE) << other;

    EXPECT_EQ(FileUrlOf("/home/a b/.cache/spindle/x-front.jpg"),
              "file:///home/a%20b/.cache/spindle/x-front.jpg");
    // Escaping goes byte by byte, so the two UTF-8 bytes of one letter become %C3%BC. A % has to
    // become %25 or it would read as an escape, and a bare # or ? would end the path.
    EXPECT_EQ(FileUrlOf("/m\xC3\xBC/%#?.jpg"), "file:///m%C3%BC/%25%23%3F.jpg");
}

}  // namespace
