// The remote-control keys: which key events the panel takes from the client library, and the
// player, volume and window actions they and the library's media-player requests turn into.
#pragma once

#include <cstdint>

#include "core/panel_actions.h"
#include "framework/frame_window.h"
#include "input/osd_notifications.h"
#include "input/player_controls.h"
#include "input/remote_client.h"

struct PlayerState;
struct PanelSettings;

// Panel thread only. The library's own threads reach the panel by posting WM_REMOTE_KEY and
// WM_REMOTE_REQUEST; `client` decodes the key data.
class RemoteControl final {
public:
    RemoteControl(PlayerState& state, const PanelSettings& settings, FrameWindow& window,
                  RemoteClient& client, PlayerControls& player, VolumeControls& volume,
                  PanelActions& actions, OsdNotifications& osd);

    // WM_REMOTE_KEY: 1 when the panel takes the key; re-posts acted-on keys as
    // WM_REMOTE_COMMAND.
    LRESULT OnRemoteKey(WPARAM w, LPARAM l);
    // WM_REMOTE_COMMAND: 1 when it acted.
    LRESULT OnRemoteCommand(WPARAM w, LPARAM l);
    // WM_REMOTE_REQUEST, a media-player request (wParam REMOTE_REQUEST_*): 1 when it acted.
    LRESULT OnRemoteRequest(WPARAM w, LPARAM l);

private:
    LRESULT OnVolumeKey(bool up, std::uint16_t keyState);
    LRESULT OnHoldKey(bool next, std::uint16_t keyState, std::int32_t keyRepeat);
    void SetLoop(LPARAM loop);

    PlayerState& state_;
    const PanelSettings& settings_;
    FrameWindow& window_;
    RemoteClient& client_;
    PlayerControls& player_;
    VolumeControls& volume_;
    PanelActions& actions_;
    OsdNotifications& osd_;
};
