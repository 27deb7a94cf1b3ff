// The remote-control client: loading the optional client library, registering the panel with
// it, and turning its key events into player, volume and window actions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/panel_actions.h"
#include "framework/frame_window.h"
#include "input/osd_notifications.h"
#include "input/player_controls.h"
#include "input/remote_suspend.h"
#include "platform/remote/remote_library.h"

struct PlayerState;
struct PanelSettings;

// Panel thread only. The library's own threads reach the panel by posting WM_REMOTE_KEY.
class RemoteControl final : public RemoteSuspend {
public:
    RemoteControl(PlayerState& state, const PanelSettings& settings, FrameWindow& window,
                  PlayerControls& player, VolumeControls& volume, PanelActions& actions,
                  OsdNotifications& osd, RemoteLibraryLoader& loader, std::string programFolder);
    ~RemoteControl() override;

    // Loads the library when "Load Remote DLL" is non-zero; non-zero when it was loaded.
    int LoadRemoteLibrary();
    void FreeRemoteLibrary();
    bool IsLibraryLoaded() const { return remoteLibrary_ != nullptr; }

    // Each looks its export up afresh and returns 0 without the library or the export.
    void KVX_RMT_BeginSuspend() override;
    void KVX_RMT_EndSuspend() override;
    int ClientRegister();
    int ClientActive();
    int ClientUnRegister();

    // WM_ACTIVATE, after the frame's own handling: tells the library this client is active
    // again unless the window is being deactivated.
    void OnActivate(WPARAM w, LPARAM l);
    // WM_REMOTE_KEY: 1 when the panel takes the key; re-posts acted-on keys as
    // WM_REMOTE_COMMAND.
    LRESULT OnRemoteKey(WPARAM w, LPARAM l);
    // WM_REMOTE_COMMAND: 1 when it acted.
    LRESULT OnRemoteCommand(WPARAM w, LPARAM l);
    // WM_REMOTE_REQUEST, a media-player request (wParam REMOTE_REQUEST_*): 1 when it acted.
    LRESULT OnRemoteRequest(WPARAM w, LPARAM l);
    // Tells the library what the panel shows when that changed since the last call; cheap
    // otherwise, so the panel calls it after every message it handles.
    void PublishState();

private:
    template <typename Fn>
    Fn Export(const char* name) const;
    int ParseKeyData(LPARAM data, std::uint16_t* keyState, std::int32_t* keyRepeat);
    LRESULT OnHoldKey(bool next, std::uint16_t keyState, std::int32_t keyRepeat);
    void SetLoop(LPARAM loop);

    struct Published {
        std::uint32_t status, trackLengthMs, volumeLevel, loop, positionJumps;
        std::uint16_t track, trackCount;
        bool operator==(const Published&) const = default;
    };
    Published Current() const;

    PlayerState& state_;
    const PanelSettings& settings_;
    FrameWindow& window_;
    PlayerControls& player_;
    VolumeControls& volume_;
    PanelActions& actions_;
    OsdNotifications& osd_;
    RemoteLibraryLoader& loader_;
    std::string programFolder_;
    std::unique_ptr<DynamicLibrary> remoteLibrary_;
    bool published_ = false;  // last_ went out to the library loaded now
    Published last_{};
    bool scanning_ = false;
    std::uint32_t scansEnded_ = 0;
};
