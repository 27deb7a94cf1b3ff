// The play and track-step buttons' tooltips: the skin's hint with the titles of the track
// playing and the next one, other buttons left as the skin made them, texts replaced only when
// they change.
#include <gtest/gtest.h>

#include "input/title_hints.h"
#include "support/recording_hints.h"

namespace {

DiscTitles ThreeTracks() {
    DiscTitles t;
    t.generation = 1;
    t.disc = {"Album", "Band", ""};
    t.tracks = {{"Opening", "", ""}, {"Duet", "Guest", ""}, {"", "", ""}};
    return t;
}

TEST(TitleHints, TextsForEachButtonAndTrack) {
    const DiscTitles t = ThreeTracks();
    const std::string now1 = "\nNow: 1  Opening \xE2\x80\x93 Band";
    const std::string next2 = "\nNext: 2  Duet \xE2\x80\x93 Guest";
    const struct {
        CommandCode command;
        std::uint16_t track;
        std::string text;
    } cases[] = {
        {CMD_PLAY_PAUSE, 1, "Play" + now1 + next2},
        {CMD_NEXT, 1, "Play" + now1 + next2},
        {CMD_PREV, 2, "Play\nNow: 2  Duet \xE2\x80\x93 Guest"},  // track 3 has no title
        {CMD_PLAY, 3, "Play"},
        {CMD_STOP, 1, "Play"},        // not a title button
        {CMD_PLAY_PAUSE, 0, "Play"},  // no disc
        {CMD_PLAY_PAUSE, 4, "Play"},  // past the last track
    };
    for (const auto& c : cases)
        EXPECT_EQ(HintWithTitles(c.command, "Play", t, c.track, 3), c.text)
            << c.command << " " << c.track;
}

TEST(TitleHints, OnlyChangedTextsReachTheHintLibrary) {
    RecordingHints hints;
    TitleHints titles(hints);
    int play = 0, stop = 0;
    titles.Use({{CMD_PLAY_PAUSE, &play, "Play/Pause"}, {CMD_STOP, &stop, "Stop"}});
    DiscTitles none;
    titles.Update(none, 1, 3);
    EXPECT_TRUE(hints.added.empty());  // no titles: the skin's texts stand
    const DiscTitles t = ThreeTracks();
    titles.Update(t, 1, 3);
    ASSERT_EQ(hints.added.size(), 1u);
    EXPECT_EQ(hints.added[0].first, &play);
    titles.Update(t, 1, 3);
    EXPECT_EQ(hints.added.size(), 1u);
    titles.Update(t, 2, 3);
    ASSERT_EQ(hints.added.size(), 2u);
    EXPECT_EQ(hints.added[1].second, "Play/Pause\nNow: 2  Duet \xE2\x80\x93 Guest");
    titles.Update(none, 0, 0);  // the disc is gone: back to the skin's text
    ASSERT_EQ(hints.added.size(), 3u);
    EXPECT_EQ(hints.added[2].second, "Play/Pause");
}

}  // namespace
