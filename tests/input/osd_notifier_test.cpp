/*
 * Checks the messages sent to an on-screen display controller in another process. A fake window
 * registry plays that process: it answers the search for the window, and records each message and
 * its time limit. FindOsdWindow has to run first, since the notify calls send to the handle it
 * stores in the player state and do nothing while that is null. Sends and paints of the panel go
 * into one list, which shows that the panel is repainted between an announcement and the state
 * message after it.
 */
#include "input/osd_notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "core/player_state.h"
#include "platform/remote/osd_codes.h"
#include "support/headless_desktop.h"
#include "support/test_panel.h"

namespace {

using Message = std::tuple<UINT, std::uint32_t, std::uint32_t>;

// A controller in another process, as the registry shows it; records what reaches it.
class PeerRegistry final : public WindowRegistry {
public:
    // A made-up handle that stands for a window of another process; IsRemote is true for this
    // value only.
    static inline HWND const PEER = reinterpret_cast<HWND>(std::uintptr_t{0x1000});
    // These two flags cover different cases: without present the search finds nothing, while with
    // gone the window was found but no longer answers a send.
    bool present = true;
    bool gone = false;
    std::vector<Message> received;
    std::vector<int> timeouts;
    std::vector<std::string> findQueries;
    std::function<void()> onSend;

    void Register(HWND, const std::string&, const std::string&) override {}
    void Unregister(HWND) override {}
    HWND Find(const char* className, const char* title) override {
        // A null class or title is recorded as "*", so a search that leaves one out looks
        // different from the full one.
        findQueries.push_back(std::string(className ? className : "*") + "|" +
                              (title ? title : "*"));
        const bool match = className && title && std::string(className) == OSD_WINDOW_CLASS &&
                           std::string(title) == OSD_WINDOW_TITLE;
        return present && match ? PEER : nullptr;
    }
    bool IsRemote(HWND window) const override { return window == PEER; }
    std::optional<LRESULT> Send(HWND, UINT msg, WPARAM w, LPARAM l, int timeoutMs) override {
        // The time limit and the order are noted before the check for gone, so tries that reach
        // nobody are still counted.
        timeouts.push_back(timeoutMs);
        if (onSend) onSend();
        if (gone) return std::nullopt;
        received.emplace_back(msg, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(l));
        return 1;
    }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return false; }
    bool IsIconic(HWND) override { return false; }
    bool ShowWindow(HWND, int) override { return false; }
};

struct OsdTest : ::testing::Test {
    // The desktop is given the registry's address, so the registry has to be declared, and so
    // built, before it.
    PeerRegistry registry;
    HeadlessDesktop desktop{&registry};
    TestPanel window{desktop};
    PlayerState state;
    OsdNotifier osd{state, window, desktop};
    std::vector<std::string> order;  // sends and paints of the panel, interleaved

    void SetUp() override {
        ASSERT_TRUE(window.Create("CTestPanel", "panel", 0, {0, 0, 100, 50}));
        window.ShowWindow(SW_SHOW);
        // Showing the panel leaves a paint pending. It is run off before the paint handler is set,
        // so that the order list starts empty.
        desktop.RunPending();
        registry.onSend = [this] { order.push_back("send"); };
        window.handlers[WM_PAINT] = [this](WPARAM, LPARAM) -> LRESULT {
            order.push_back("paint");
            return 0;
        };
    }
};

TEST_F(OsdTest, FindsTheControllerByClassAndTitle) {
    osd.FindOsdWindow();
    EXPECT_EQ(state.osdWindow, PeerRegistry::PEER);
    EXPECT_EQ(
        registry.findQueries,
        (std::vector<std::string>{"KvxKbOSDCtrlWndClass|Quorva Keyboard OSD Controler Window"}));
}

TEST_F(OsdTest, WithoutAControllerNothingIsSent) {
    registry.present = false;
    osd.FindOsdWindow();
    EXPECT_EQ(state.osdWindow, nullptr);
    // Leaves a paint waiting, so that a repaint would show up in the order list if one were
    // forced.
    window.InvalidateRect(nullptr, false);
    osd.NotifyOsd(OSD_PLAY);
    osd.NotifyOsdVolume();
    osd.NotifyOsdDoor(OSD_DOOR_OPEN);
    EXPECT_TRUE(registry.received.empty());
    EXPECT_TRUE(order.empty()) << "no repaint either";
}

TEST_F(OsdTest, AnnouncementThenPaintThenState) {
    osd.FindOsdWindow();
    window.InvalidateRect(nullptr, false);  // something the action changed before
    osd.NotifyOsd(OSD_PAUSE);
    // The announcement 1024 carries the plain code 257. The state message 1025 carries 65536 + 257
    // = 65793, with 0xFFFF as its second value.
    EXPECT_EQ(registry.received, (std::vector<Message>{{1024, 257, 0}, {1025, 65793, 0xFFFF}}));
    // The paint has to come before the second send, so the panel already shows its change when the
    // state message goes out.
    EXPECT_EQ(order, (std::vector<std::string>{"send", "paint", "send"}));
}

TEST_F(OsdTest, StateMessagesOfEveryCode) {
    osd.FindOsdWindow();
    for (std::uint32_t code : {OSD_MUTE_ON, OSD_MUTE_OFF, OSD_PLAY, OSD_STOP, OSD_SEEK_FORWARD,
                               OSD_SEEK_BACKWARD, OSD_PREV_TRACK, OSD_NEXT_TRACK}) {
        registry.received.clear();
        osd.NotifyOsd(code);
        EXPECT_EQ(registry.received,
                  (std::vector<Message>{{1024, code, 0}, {1025, 65536 + code, 0xFFFF}}))
            << code;
    }
}

TEST_F(OsdTest, VolumeCarriesTheRoundedDownMeanLevel) {
    osd.FindOsdWindow();
    // The mean of 6 and 7 is rounded down to 6. The last message holds it in the upper half, 6 *
    // 65536 + 0xFFFF = 458751; the two before it do not depend on the level.
    state.volumeLeft = 6;  // after a step up from 5 and 6
    state.volumeRight = 7;
    window.InvalidateRect(nullptr, false);
    osd.NotifyOsdVolume();
    EXPECT_EQ(registry.received,
              (std::vector<Message>{
                  {1024, 2, 3}, {1025, 65538, 0xFFFF}, {1025, 65539, 6 * 65536 + 0xFFFF}}));
    EXPECT_EQ(order, (std::vector<std::string>{"send", "paint", "send", "send"}));

    // With both sides at 8 the mean is exact, and the upper half is 8.
    registry.received.clear();
    state.volumeLeft = state.volumeRight = 8;
    osd.NotifyOsdVolume();
    EXPECT_EQ(std::get<2>(registry.received.back()), 8u * 65536 + 0xFFFF);
}

TEST_F(OsdTest, DoorSendsOnlyItsStateMessage) {
    osd.FindOsdWindow();
    window.InvalidateRect(nullptr, false);
    osd.NotifyOsdDoor(OSD_DOOR_OPEN);
    osd.NotifyOsdDoor(OSD_DOOR_CLOSE);
    // 65801 is 65536 + 265 and 65808 is 65536 + 272, built like the other state messages, but with
    // no 1024 announcement before them.
    EXPECT_EQ(registry.received,
              (std::vector<Message>{{1025, 65801, 0xFFFF}, {1025, 65808, 0xFFFF}}));
    EXPECT_EQ(order, (std::vector<std::string>{"send", "send"})) << "no repaint for the door";
}

TEST_F(OsdTest, EverySendIsBoundedAndAGoneControllerIsHarmless) {
    osd.FindOsdWindow();
    registry.gone = true;
    osd.NotifyOsd(OSD_STOP);
    osd.NotifyOsdVolume();
    osd.NotifyOsdDoor(OSD_DOOR_CLOSE);
    // Two sends for the stop, three for the volume and one for the door make six: a send that
    // fails does not keep the later ones from being tried.
    ASSERT_EQ(registry.timeouts.size(), 6u);
    // A limit above 0 and within the maximum means that a controller that hangs can hold up the
    // panel only briefly.
    for (int t : registry.timeouts) {
        EXPECT_GT(t, 0);
        EXPECT_LE(t, OsdNotifier::OSD_SEND_TIMEOUT_MS);
    }
    EXPECT_EQ(state.osdWindow, PeerRegistry::PEER) << "the handle is never refreshed";
}

}  // namespace
