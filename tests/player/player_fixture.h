// A CD player wired to a simulated drive, recording doubles and a headless window whose timers
// reach the player, as the panel routes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "core/timer_ids.h"
#include "framework/frame_window.h"
#include "player/cd_player.h"
#include "player/disc_lifecycle.h"
#include "support/call_log.h"
#include "support/headless_desktop.h"
#include "support/player_doubles.h"
#include "support/sim_drive.h"

// Builds a bench in which virtual time drives the real player: the desktop's timers arrive as
// WM_TIMER, the window hands each one to the player and then to the disc lifecycle, and both act
// on the simulated drive. Player, lifecycle and LCD double share one PlayerState, which tests read
// and sometimes write directly. Drive and doubles append to one CallLog, so the order of calls
// across them can be compared. Open a disc with OpenAndScan or OpenAndPlay, which also empty the
// records, before checking calls.
class TimerRoutingWindow final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    CdPlayer* player = nullptr;
    DiscLifecycle* disc = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_TIMER && player) {
            player->OnTimer(static_cast<UINT>(w));
            disc->OnTimer(static_cast<UINT>(w));
            return 0;
        }
        if (msg == WM_DEVICECHANGE && player) return disc->OnDeviceChange(w, l);
        return FrameWindow::WindowProc(msg, w, l);
    }
};

// Track starts on the default disc: 2000, 62000, 152000, 182000; total 302000.
struct PlayerFixture : ::testing::Test {
    // Members are constructed in this order and destroyed in reverse. Whatever is handed to a
    // later member, such as the clock, log, state and lifecycle, must stay above it.
    HeadlessDesktop desktop;
    CallLog log;
    PlayerState state;
    SeekBurst burst;
    PanelSettings settings;
    TimerRoutingWindow window{desktop};
    RecordingLcd lcd{&state, &log};
    RecordingOsd osd{&log};
    RecordingRemoteSuspend remote{&log};
    RecordingPanelActions panel{&log};
    SimDrive drive{desktop.Clock(), &log};
    DiscLifecycle lifecycle{
        {state, burst, settings, window, lcd, drive}, drive, osd, remote, panel};
    CdPlayer player{{state, burst, settings, window, lcd, drive}, lifecycle};

    PlayerFixture() {
        PlaceLcdElementsApart(state);
        window.player = &player;
        window.disc = &lifecycle;
        window.Create("", "Panel", 0, {0, 0, 200, 100});
        drive.InsertDisc(SimDisc::Audio({60000, 90000, 30000, 120000}));
    }
    ~PlayerFixture() override {
        // With the pointers cleared first, messages sent while the window is destroyed go to
        // FrameWindow and no longer reach the player.
        window.player = nullptr;
        window.disc = nullptr;
        window.DestroyWindow();
    }

    // Opens the disc and lets the initial scan select the first playable track.
    void OpenAndScan() {
        ASSERT_EQ(lifecycle.OpenDisc(), 1);
        // The wait grows with the disc: four tracks give 100 * 6 = 600 ms, by which time the scan
        // timer must be gone.
        desktop.RunFor(100 * (state.trackCount + 2));
        ASSERT_FALSE(window.HasTimer(TIMER_INITIAL_SCAN));
        ASSERT_EQ(state.commandsEnabled, 1);
        log.Clear();
        lcd.Clear();
    }
    void OpenAndPlay() {
        OpenAndScan();
        ASSERT_EQ(player.PlayDisc(), 1);
        log.Clear();
        lcd.Clear();
    }
    std::vector<std::string> Actions() const { return ActionsOnly(log.calls); }
    // The logged calls of the named operations, in order.
    std::vector<std::string> CallsOf(std::initializer_list<std::string> names) const {
        // Compares the text before the parenthesis, so arguments don't matter for the match but
        // are kept in the result.
        std::vector<std::string> kept;
        for (const auto& call : log.calls) {
            const std::string name = call.substr(0, call.find('('));
            for (const auto& wanted : names) {
                if (name == wanted) kept.push_back(call);
            }
        }
        return kept;
    }
    static std::vector<std::string> Calls(std::initializer_list<const char*> list) {
        return {list.begin(), list.end()};
    }
};
