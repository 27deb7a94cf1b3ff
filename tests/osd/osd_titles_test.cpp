// The title line of the on-screen display: what it says for a track, and that it comes under
// play and track messages only, read a moment after the panel's announcement.
#include <gtest/gtest.h>

#include "osd/osd_titles.h"
#include "osd/osd_window.h"
#include "platform/remote/osd_codes.h"
#include "support/headless_desktop.h"

namespace {

TEST(OsdTitleLine, TrackTitleWithItsArtistOrTheDiscs) {
    DiscTitles t;
    t.disc = {"Album", "Band", ""};
    t.tracks = {{"Opening", "", ""}, {"Duet", "Guest", ""}, {"", "Nobody", ""}};
    const struct {
        std::uint16_t track;
        const char* line;
    } cases[] = {
        {1, "1  Opening \xE2\x80\x93 Band"},
        {2, "2  Duet \xE2\x80\x93 Guest"},
        {3, ""},  // no title
        {4, ""},  // no such track
        {0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OsdTitleLine(t, c.track), c.line) << c.track;
    t.disc.performer.clear();
    EXPECT_EQ(OsdTitleLine(t, 1), "1  Opening");
}

TEST(OsdWindowTitles, PlayAndTrackMessagesGainTheTitleLineOthersDoNot) {
    HeadlessDesktop desktop;
    int asked = 0;
    OsdWindow window(desktop, nullptr, [&] {
        ++asked;
        return std::string("2  Duet");
    });
    ASSERT_TRUE(window.Create(OSD_WINDOW_CLASS, OSD_WINDOW_TITLE, WS_POPUP,
                              {0, 0, OsdWindow::OSD_WIDTH, OsdWindow::OSD_HEIGHT}));
    const struct {
        std::uint32_t code;
        bool titled;
    } cases[] = {
        {OSD_NEXT_TRACK, true}, {OSD_PLAY, true},  {OSD_PREV_TRACK, true},
        {OSD_VOLUME, false},    {OSD_STOP, false}, {OSD_MUTE_ON, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        asked = 0;
        window.SendMessage(WM_OSD_STATE, c.code, 0);
        EXPECT_EQ(window.GetWindowRect().Height(), OsdWindow::OSD_HEIGHT);
        EXPECT_EQ(asked, 0);  // not before the panel has acted
        desktop.RunFor(OsdWindow::TITLE_DELAY_MS);
        EXPECT_EQ(asked, c.titled ? 1 : 0);
        EXPECT_EQ(window.GetWindowRect().Height(),
                  c.titled ? OsdWindow::TITLED_HEIGHT : OsdWindow::OSD_HEIGHT);
    }
}

}  // namespace
