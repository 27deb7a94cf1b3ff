// The titles the panel tells the remote-control library with its state: the playing track's
// title and artist and the album, read from the playback service on a new track and when the
// service pushed new titles, so a lookup that completes later still reaches the desktop while a
// panel with nothing new never asks.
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

TEST(TitleWatch, AsksOnANewTrackOrAfterAPushNeverOnItsOwn) {
    FakeTitles source;
    source.current = Titles(1, "Opening");
    TitleWatch watch(&source);
    EXPECT_TRUE(watch.Refresh(false));  // the first read is never held back
    EXPECT_EQ(watch.Titles().tracks[0].title, "Opening");
    source.current = Titles(2, "Found later");
    EXPECT_FALSE(watch.Refresh(false));
    EXPECT_EQ(source.reads, 1);
    watch.Changed();
    EXPECT_TRUE(watch.Refresh(false));
    EXPECT_EQ(watch.Titles().tracks[0].title, "Found later");
    EXPECT_FALSE(watch.Refresh(false));  // the push is used up
    EXPECT_FALSE(watch.Refresh(true));   // asked, nothing new
    EXPECT_EQ(source.reads, 3);
    source.reachable = false;
    watch.Changed();
    EXPECT_FALSE(watch.Refresh(false));
    EXPECT_FALSE(watch.Refresh(false));  // not retried after every message
    EXPECT_EQ(source.reads, 4);
    EXPECT_EQ(watch.Titles().tracks[0].title, "Found later");  // kept while unreachable

    TitleWatch none(nullptr);
    none.Changed();
    EXPECT_FALSE(none.Refresh(true));
}

TEST(RemoteTitles, TheStateCarriesThePlayingTracksTitles) {
    RemoteRig rig(FAKE_REMOTE_DIR);
    FakeTitles source;
    source.current = Titles(1, "Opening");
    TitleWatch watch(&source);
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

    // Playing with nothing new: the clock runs, the panel publishes, the service is not asked.
    const int reads = source.reads;
    const std::size_t told = states->size();
    for (int second = 0; second < 5; ++second) {
        rig.desktop.Clock().Advance(1000);
        rig.client->PublishState();
    }
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(states->size(), told);

    // A lookup completes and the service pushes it: published with nothing else changed.
    source.current = Titles(2, "Opening");
    source.current.tracks[1].title = "Duet (live)";
    watch.Changed();
    rig.client->PublishState();
    EXPECT_EQ(source.reads, reads + 1);
    EXPECT_EQ(states->back(), "2|Duet (live)|Guest|Album|Band");

    rig.client->UseTitles(nullptr);
    rig.state.currentTrack = 1;
    rig.client->PublishState();
    EXPECT_EQ(states->back(), "1||||");
}

}  // namespace
