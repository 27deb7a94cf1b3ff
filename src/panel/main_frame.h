// The panel window: owns the shared state and one object per subsystem, brings them up in the
// order window creation requires, routes messages and timers to them, and tears them down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/settings.h"
#include "core/player_state.h"
#include "display/lcd.h"
#include "display/panel_skin.h"
#include "display/scaler.h"
#include "framework/frame_window.h"
#include "input/command_dispatcher.h"
#include "input/keyboard_map.h"
#include "input/osd_notifier.h"
#include "input/remote_control.h"
#include "input/title_hints.h"
#include "panel/window_interaction.h"
#include "player/cd_player.h"
#include "player/disc_lifecycle.h"
#include "player/volume_control.h"

class AboutBox;
class BitmapLoader;
class CPanelApp;
class CdAudio;
class Drive;
class Hints;
class MediaMonitor;
class Mixer;
class RemoteLibraryLoader;
class SkinButtonLoader;
class SkinButtons;

// The platform libraries the panel calls; all outlive the panel window.
struct PanelLibraries {
    CdAudio& cdAudio;
    Drive& drive;
    Mixer& mixer;
    Hints& hints;
    BitmapLoader& bitmaps;
    RemoteLibraryLoader& remoteLoader;
    AboutBox& aboutBox;
    // The button library places stretched buttons with the panel's own scale factors.
    std::function<std::unique_ptr<SkinButtons>(const Scaler&)> makeButtons;
    // Media arrival and removal of the work drive, and WM_TITLES_CHANGED when the service's
    // titles change; may give none.
    std::function<std::unique_ptr<MediaMonitor>()> makeMediaMonitor;
    // The disc's titles, as the playback service knows them; may be null.
    DiscTitleSource* titles = nullptr;
};

class CMainFrame final : public FrameWindow {
public:
    CMainFrame(Desktop& desktop, PanelLibraries& libraries, const CPanelApp& app);
    ~CMainFrame() override;

    // Window creation and destruction, in the order the rest of the panel relies on.
    int OnCreate();
    void OnDestroy();
    void OnTimer(UINT id);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
    // Writes the window's top-left corner, in skin pixels, to the settings file.
    void SavePanelPosition();

    PlayerState& State() { return state_; }
    const PanelSettings& Settings() const { return settings_; }
    CdPlayer& Player() { return player_; }
    DiscLifecycle& Disc() { return disc_; }
    Lcd& GetLcd() { return lcd_; }
    const PanelSkin& Skin() const { return skin_; }

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    int FailCreation();
    LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);
    // What closing does to the disc: stopped, or left playing on its own, as the settings say.
    void LeaveDisc();
    // At a process exit that never destroyed the window (the display's connection lost, which
    // the toolkit answers by ending the process from inside its loop): the disc is left as a
    // close would leave it.
    static void LeaveDiscAtExit();

    Desktop& desktop_;
    PanelLibraries& libs_;
    const CPanelApp& app_;

    PlayerState state_;
    SeekBurst seekBurst_;
    PanelSettings settings_;

    Scaler scaler_;
    Lcd lcd_;
    PanelSkin skin_;
    WindowInteraction interaction_;
    OsdNotifier osd_;
    TitleWatch titleWatch_;
    TitleHints titleHints_;
    RemoteClient remoteClient_;
    PlayerParts playerParts_;
    DiscLifecycle disc_;
    CdPlayer player_;
    VolumeControl volume_;
    CommandDispatcher commands_;
    KeyboardMap keyboard_;
    RemoteControl remote_;

    std::unique_ptr<SkinButtons> buttons_;
    std::unique_ptr<SkinButtonLoader> buttonLoader_;
    std::unique_ptr<MediaMonitor> mediaMonitor_;
};
