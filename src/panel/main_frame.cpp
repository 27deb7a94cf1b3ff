#include "panel/main_frame.h"

#include <cstdlib>

#include "app/about_box.h"
#include "app/instance_command.h"
#include "app/panel_app.h"
#include "config/skin_button_loader.h"
#include "config/user_settings.h"
#include "core/message_ids.h"
#include "core/timer_ids.h"
#include "display/resources.h"
#include "platform/buttons/skin_buttons.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/media_monitor.h"
#include "platform/hints/hints.h"

CMainFrame::CMainFrame(Desktop& desktop, PanelLibraries& libraries, const CPanelApp& app)
    : FrameWindow(desktop),
      desktop_(desktop),
      libs_(libraries),
      app_(app),
      scaler_(desktop),
      lcd_(state_, scaler_, *this, libraries.bitmaps, app.resourcePath, app.bitmapFolder),
      skin_(scaler_, lcd_, *this, libraries.bitmaps,
            SkinPaths{app.resourcePath, app.bitmapFolder, app.settingsPath, app.appTitle}),
      interaction_(*this, skin_,
                   [this](UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(msg, w, l); }),
      osd_(state_, *this, desktop),
      titleWatch_(libraries.titles),
      titleHints_(libraries.hints),
      remoteClient_(state_, settings_, *this, libraries.remoteLoader, app.programFolder),
      playerParts_{state_, seekBurst_, settings_, *this, lcd_, libraries.cdAudio},
      disc_(playerParts_, libraries.drive, osd_, remoteClient_, interaction_),
      player_(playerParts_, disc_),
      volume_(state_, settings_, lcd_, libraries.mixer, *this),
      commands_(state_, *this, player_, volume_, interaction_),
      keyboard_(state_, settings_, *this, desktop, player_, volume_, interaction_, osd_),
      remote_(state_, settings_, *this, remoteClient_, player_, volume_, interaction_, osd_) {
    remoteClient_.UseTitles(&titleWatch_);
}

CMainFrame::~CMainFrame() {
    // The window must go while the subsystems its destruction calls still exist.
    DestroyWindow();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    const BOOL result = FrameWindow::PreCreateWindow(cs);
    cs.exStyle = 0;
    return result;
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const LRESULT result = Dispatch(msg, w, l);
    // Whatever the message changed (a key, a button, the mixer, a timer), the desktop's media
    // controls learn at once.
    remoteClient_.PublishState();
    titleHints_.Update(titleWatch_.Titles(), state_.trackCount ? state_.currentTrack : 0,
                       state_.trackCount);
    return result;
}

LRESULT CMainFrame::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_ACTIVATE:
            DefWindowProc(msg, w, l);
            remoteClient_.OnActivate(w, l);
            return 0;
        case WM_PAINT:
            if (DC* dc = PaintDC()) skin_.ComposePanel(*dc);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR:
            // lParam: the hit-test code in the low half, the mouse message behind it in the high.
            return interaction_.OnSetCursor(reinterpret_cast<HWND>(w), LOWORD(l), HIWORD(l));
        case WM_KEYDOWN:
            // lParam: repeat count low, scan code and flags high; the map acts on neither, so a
            // held key acts once per auto-repeated key-down.
            keyboard_.OnKeyDown(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
            return DefWindowProc(msg, w, l);
        case WM_KEYUP:
            keyboard_.OnKeyUp(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
            return DefWindowProc(msg, w, l);
        case WM_TIMER:
            OnTimer(static_cast<UINT>(w));
            return DefWindowProc(msg, w, l);
        case WM_LBUTTONDOWN:
            // lParam: x low, y high, each a signed 16-bit value, since a press the window holds
            // the mouse for may lie left of or above its corner.
            interaction_.OnLButtonDown(
                static_cast<UINT>(w),
                {static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))});
            return 0;
        case WM_POWERBROADCAST:
            return OnPowerBroadcast(w, l);
        case WM_DEVICECHANGE:
            return disc_.OnDeviceChange(w, l);
        case WM_COMMAND:
            if (w == ID_APP_ABOUT) {
                ShowAboutBox(libs_.aboutBox, desktop_, GetSafeHwnd(), app_.appTitle);
                return 0;
            }
            return DefWindowProc(msg, w, l);
        case WM_BUTTON_COMMAND:
            return commands_.OnButtonCommand(w, l);
        case WM_REMOTE_KEY:
            return remote_.OnRemoteKey(w, l);
        case WM_REMOTE_COMMAND:
            return remote_.OnRemoteCommand(w, l);
        case WM_REMOTE_REQUEST:
            return remote_.OnRemoteRequest(w, l);
        case WM_INSTANCE_COMMAND:
            return OnInstanceCommand(*this, libs_.cdAudio, state_, w, l);
        case WM_MIXER_CHANGE:
            return volume_.OnMixerChange(w, l);
        case WM_TITLES_CHANGED:
            // Read and published by PublishState right after this.
            titleWatch_.Changed();
            return 0;
        default:
            return DefWindowProc(msg, w, l);
    }
}

namespace {

CMainFrame* windowUp = nullptr;  // the panel whose window was created and not yet destroyed

}  // namespace

int CMainFrame::OnCreate() {
    desktop_.BeginWaitCursor();
    settings_.loadRemoteDll = ReadLoadRemoteDll(app_.settingsPath);
    if (settings_.loadRemoteDll) remoteClient_.LoadRemoteLibrary();
    remoteClient_.KVX_RMT_BeginSuspend();
    osd_.FindOsdWindow();

    settings_.stretchOn = ReadStretchSetting(app_.settingsPath);
    scaler_.stretchOn = settings_.stretchOn;
    scaler_.ComputeScaleFactors(0);

    ReadCreationSettings(app_.settingsPath, settings_);
    scaler_.limitPosX = settings_.limitPosX;
    scaler_.limitPosY = settings_.limitPosY;
    if (settings_.hintsOn) libs_.hints.TIPKIT32_Init();

    volume_.InitMixer();
    if (!skin_.LoadMainSkin()) return FailCreation();

    buttons_ = libs_.makeButtons(scaler_);
    buttonLoader_ = std::make_unique<SkinButtonLoader>(
        app_.resourcePath, app_.bitmapFolder, app_.appTitle, GetSafeHwnd(), desktop_, *buttons_,
        libs_.hints, settings_, skin_.buttonCursor);
    if (!buttonLoader_->CreateSkinButtons()) return FailCreation();
    titleHints_.Use(buttonLoader_->AddedHints());

    SetIcon(LoadIconA(IDI_PANEL_ICON));
    libs_.cdAudio.EnableCDAudioVolumeControl(0);
    lcd_.LoadLcdElements();
    lcd_.ComputeDigitRects();
    if (remoteClient_.ClientRegister()) remoteClient_.ClientActive();

    // Media arrival and removal must reach the panel from the moment it holds a disc.
    if (libs_.makeMediaMonitor) mediaMonitor_ = libs_.makeMediaMonitor();
    if (mediaMonitor_) mediaMonitor_->Start(GetSafeHwnd());

    if (!disc_.OpenDisc()) return FailCreation();
    if (settings_.hintsOn) libs_.hints.TIPKIT32_Show(1);
    remoteClient_.KVX_RMT_EndSuspend();
    desktop_.EndWaitCursor();
    SetTimer(TIMER_DISC_POLL, DISC_POLL_MS);
    static const bool hooked = std::atexit(LeaveDiscAtExit) == 0;
    if (hooked) windowUp = this;
    return 0;
}

void CMainFrame::LeaveDiscAtExit() {
    if (windowUp) windowUp->LeaveDisc();
    windowUp = nullptr;
}

int CMainFrame::FailCreation() {
    remoteClient_.KVX_RMT_EndSuspend();
    desktop_.EndWaitCursor();
    return -1;
}

void CMainFrame::OnDestroy() {
    if (windowUp == this) windowUp = nullptr;
    if (mediaMonitor_) mediaMonitor_->Stop();
    remoteClient_.ClientUnRegister();
    remoteClient_.FreeRemoteLibrary();
    // No timer message is handled after this, so killing them is tidiness rather than safety;
    // timer 112, a one-shot, is simply left to end with the window.
    for (UINT id : {TIMER_PLAY_CLOCK, TIMER_AUTO_REPEAT, TIMER_TRACK_BLINK, TIMER_INITIAL_SCAN,
                    TIMER_PREV_HOLD, TIMER_NEXT_HOLD, TIMER_FAST_FORWARD, TIMER_FAST_BACKWARD,
                    TIMER_DISC_ARRIVED, TIMER_WIN_GUARD, TIMER_DISC_POLL}) {
        KillTimer(id);
    }
    skin_.DeleteSkinBitmaps();
    SavePanelPosition();
    lcd_.ReleaseLcdElements();
    LeaveDisc();
    volume_.DeInit();
    if (settings_.hintsOn) libs_.hints.TIPKIT32_DeInit();
    titleHints_.Use({});  // the hint library has forgotten the buttons
    buttonLoader_.reset();
    PostQuitMessage(0);
}

void CMainFrame::LeaveDisc() {
    CdAudio& cd = libs_.cdAudio;
    if (ReadStopCdAudioWhenClosed(app_.settingsPath)) {
        cd.StopCurrentCDAudio();
        cd.CloseCDAudio();
    } else if ((cd.GetCDAudioStatus() & 0xFFFF) == CDAUDIO_PLAYING) {
        // Leaves the disc playing on its own after the panel is gone.
        cd.StopCurrentCDAudio();
        cd.PlayCDAudio();
    }
}

void CMainFrame::OnTimer(UINT id) {
    switch (id) {
        case TIMER_AUTO_REPEAT:
            commands_.OnAutoRepeatTimer();
            break;
        case TIMER_WIN_GUARD:
            keyboard_.OnWinGuardTimer();
            break;
        case TIMER_PLAY_CLOCK:
        case TIMER_INITIAL_SCAN:
        case TIMER_TRACK_BLINK:
        case TIMER_NEXT_HOLD:
        case TIMER_PREV_HOLD:
        case TIMER_FAST_BACKWARD:
        case TIMER_FAST_FORWARD:
        case TIMER_SEEK_RESUME:
            player_.OnTimer(id);
            break;
        case TIMER_DISC_ARRIVED:
        case TIMER_DISC_POLL:
            disc_.OnTimer(id);
            break;
        default:
            break;
    }
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM, LPARAM) {
    return 1;
}

void CMainFrame::SavePanelPosition() {
    const Rect r = GetWindowRect();
    StorePanelPosition(app_.settingsPath, app_.userSettingsPath, scaler_.UnscaleX(r.left),
                       scaler_.UnscaleY(r.top));
}
