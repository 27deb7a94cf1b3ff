// The remote-control client library's side of the panel: loading it, holding it quiet while the
// drive moves, registering the panel window and telling it what the panel shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/frame_window.h"
#include "input/remote_suspend.h"
#include "input/title_watch.h"
#include "platform/remote/remote_library.h"

struct PlayerState;
struct PanelSettings;

// Panel thread only. Every call that needs an export looks it up afresh and does nothing (or
// returns 0) without the library or the export.
class RemoteClient final : public RemoteSuspend {
public:
    RemoteClient(const PlayerState& state, const PanelSettings& settings, FrameWindow& window,
                 RemoteLibraryLoader& loader, std::string programFolder);
    ~RemoteClient() override;

    // Loads the library when "Load Remote DLL" is non-zero; non-zero when it was loaded.
    int LoadRemoteLibrary();
    void FreeRemoteLibrary();
    bool IsLibraryLoaded() const { return remoteLibrary_ != nullptr; }

    void KVX_RMT_BeginSuspend() override;
    void KVX_RMT_EndSuspend() override;
    int ClientRegister();
    int ClientActive();
    int ClientUnRegister();
    // Decodes the key data of a WM_REMOTE_COMMAND; 0 when the library cannot.
    int ParseKeyData(LPARAM data, std::uint16_t* keyState, std::int32_t* keyRepeat);

    // WM_ACTIVATE, after the frame's own handling: tells the library this client is active
    // again unless the window is being deactivated.
    void OnActivate(WPARAM w, LPARAM l);
    // Tells the library what the panel shows when that changed since the last call; cheap
    // otherwise, so the panel calls it after every message it handles.
    void PublishState();
    // Where the titles sent with the state come from (may be null: none are sent).
    void UseTitles(TitleWatch* titles) { titles_ = titles; }

private:
    template <typename Fn>
    Fn Export(const char* name) const;

    struct Published {
        std::uint32_t status, trackLengthMs, volumeLevel, loop, positionJumps, single;
        std::uint16_t track, trackCount;
        bool operator==(const Published&) const = default;
    };
    Published Current() const;

    const PlayerState& state_;
    const PanelSettings& settings_;
    FrameWindow& window_;
    RemoteLibraryLoader& loader_;
    TitleWatch* titles_ = nullptr;
    std::string programFolder_;
    std::unique_ptr<DynamicLibrary> remoteLibrary_;
    bool published_ = false;  // last_ went out to the library loaded now
    Published last_{};
    bool scanning_ = false;
    std::uint32_t scansEnded_ = 0;
};
