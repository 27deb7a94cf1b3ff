// A panel window around the remote client and keys for the tests, with the recording player
// standing in for the player, volume, window actions and the on-screen display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "core/timer_ids.h"
#include "input/remote_control.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/remote/dl_library_loader.h"
#include "support/call_log.h"
#include "support/headless_desktop.h"
#include "support/recording_player.h"

// Routes the remote messages to the handler, and the hold timers the way the player does: the
// timer is one-shot and records whether it started a scan.
class RemoteTestPanel final : public FrameWindow {
public:
    RemoteTestPanel(Desktop& desktop, PlayerState& state, RecordingPlayer& player)
        : FrameWindow(desktop), state_(state), player_(player) {}

    RemoteControl* remote = nullptr;
    RemoteClient* client = nullptr;
    std::vector<LRESULT> keyAnswers;  // results of WM_REMOTE_KEY, in order
    int commands = 0;                 // WM_REMOTE_COMMAND messages handled

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (remote && msg == WM_REMOTE_KEY) {
            keyAnswers.push_back(remote->OnRemoteKey(w, l));
            return keyAnswers.back();
        }
        if (remote && msg == WM_REMOTE_COMMAND) {
            ++commands;
            const LRESULT result = remote->OnRemoteCommand(w, l);
            client->PublishState();
            return result;
        }
        if (remote && msg == WM_REMOTE_REQUEST) {
            const LRESULT result = remote->OnRemoteRequest(w, l);
            client->PublishState();
            return result;
        }
        if (msg == WM_TIMER && w == TIMER_NEXT_HOLD) {
            KillTimer(TIMER_NEXT_HOLD);
            state_.fastForwardActive = 1;
            state_.nextHoldScanStarted = player_.StartFastForward();
            return 0;
        }
        if (msg == WM_TIMER && w == TIMER_PREV_HOLD) {
            KillTimer(TIMER_PREV_HOLD);
            state_.fastBackwardActive = 1;
            state_.prevHoldScanStarted = player_.StartFastBackward();
            return 0;
        }
        return FrameWindow::WindowProc(msg, w, l);
    }

private:
    PlayerState& state_;
    RecordingPlayer& player_;
};

// Everything a remote-control test needs, with the library taken from `libraryFolder`.
struct RemoteRig {
    explicit RemoteRig(std::string libraryFolder, PanelSettings panelSettings = {})
        : settings(panelSettings), loader("libKvxRmt32.so"), folder(std::move(libraryFolder)) {
        player.discTracks = 5;
        panel.Create("SpindleRemoteTest", "remote test", WS_POPUP, Rect{0, 0, 100, 40});
        client = std::make_unique<RemoteClient>(state, settings, panel, loader, folder);
        remote = std::make_unique<RemoteControl>(state, settings, panel, *client, player, player,
                                                 player, player);
        panel.remote = remote.get();
        panel.client = client.get();
    }
    ~RemoteRig() {
        panel.remote = nullptr;
        panel.client = nullptr;
        panel.DestroyWindow();
    }

    // Delivers a key event as the library would and lets the panel handle everything that
    // follows from it; returns the answer to WM_REMOTE_KEY.
    LRESULT Key(WPARAM code, LPARAM data) {
        panel.keyAnswers.clear();
        SpindlePostMessage(panel.GetSafeHwnd(), WM_REMOTE_KEY, code, data);
        desktop.RunPending();
        return panel.keyAnswers.empty() ? -1 : panel.keyAnswers.front();
    }

    HeadlessDesktop desktop;
    PlayerState state;
    PanelSettings settings;
    CallLog log;
    SharedPlayback playback;
    RecordingPlayer player{state, log, playback};
    RemoteTestPanel panel{desktop, state, player};
    DlRemoteLibraryLoader loader;
    std::string folder;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<RemoteControl> remote;
};
