// The titles the panel tells the remote-control library with its state: the playing track's
// title and artist and the album, read from the playback service at once on a new track and
// otherwise at most once a second, so a lookup that completes later still reaches the desktop.
#include <gtest/gtest.h>

#include "input/title_watch.h"
#include "support/remote_doubles.h"

namespace {

class FakeTitles final : public DiscTitleSource {
public:
    int GetDiscTitles(DiscTitles* titles) override {
        ++reads;
        if (!reachable) return 0;
        if (titles->generation != current.generation) *titles = current;
        return 1;
    }
    DiscTitles current;
    bool reachable = true;
    int reads = 0;
};

DiscTitles Titles(std::uint32_t generation, const char* first) {
    DiscTitles t;
    t.generation = generation;
    t.disc = {"Album", "Band", ""};
    t.tracks = {{first, "", ""}, {"Duet", "Guest", ""}};
    return t;
}

TEST(TitleWatch, AsksAtOnceWhenToldOtherwiseOnceASecond) {
    VirtualClock clock;
    FakeTitles source;
    source.current = Titles(1, "Opening");
    TitleWatch watch(&source, clock);
    EXPECT_TRUE(watch.Refresh(false));  // the first read is never held back
    EXPECT_EQ(watch.Titles().tracks[0].title, "Opening");
    source.current = Titles(2, "Found later");
    EXPECT_FALSE(watch.Refresh(false));
    EXPECT_EQ(source.reads, 1);
    clock.Advance(TitleWatch::kRefreshMs);
    EXPECT_TRUE(watch.Refresh(false));
    EXPECT_EQ(watch.Titles().tracks[0].title, "Found later");
    EXPECT_FALSE(watch.Refresh(true));  // asked, nothing new
    EXPECT_EQ(source.reads, 3);
    source.reachable = false;
    clock.Advance(TitleWatch::kRefreshMs);
    EXPECT_FALSE(watch.Refresh(false));
    EXPECT_EQ(watch.Titles().tracks[0].title, "Found later");  // kept while unreachable

    TitleWatch none(nullptr, clock);
    EXPECT_FALSE(none.Refresh(true));
}

TEST(RemoteTitles, TheStateCarriesThePlayingTracksTitles) {
    RemoteRig rig(FAKE_REMOTE_DIR);
    FakeTitles source;
    source.current = Titles(1, "Opening");
    TitleWatch watch(&source, rig.desktop.Clock());
    rig.client->UseTitles(&watch);
    ASSERT_EQ(rig.client->LoadRemoteLibrary(), 1);
    auto library = rig.loader.Load(FAKE_REMOTE_DIR);
    ASSERT_NE(library, nullptr);
    using Fn = std::vector<std::string>* (*)();
    auto* states = reinterpret_cast<Fn>(library->GetProcAddress("FakeRemoteStates"))();
    states->clear();

    rig.state.trackCount = 2;
    rig.state.currentTrack = 1;
    rig.client->PublishState();
    ASSERT_FALSE(states->empty());
    EXPECT_EQ(states->back(), "1|Opening|Band|Album|Band");  // the disc's artist stands in

    rig.state.currentTrack = 2;
    rig.client->PublishState();
    EXPECT_EQ(states->back(), "2|Duet|Guest|Album|Band");

    // A lookup completes: told within a second, with nothing else changed.
    source.current = Titles(2, "Opening");
    source.current.tracks[1].title = "Duet (live)";
    const std::size_t told = states->size();
    rig.client->PublishState();
    EXPECT_EQ(states->size(), told);
    rig.desktop.Clock().Advance(TitleWatch::kRefreshMs);
    rig.client->PublishState();
    EXPECT_EQ(states->back(), "2|Duet (live)|Guest|Album|Band");

    rig.client->UseTitles(nullptr);
    rig.state.currentTrack = 1;
    rig.client->PublishState();
    EXPECT_EQ(states->back(), "1||||");
}

}  // namespace
