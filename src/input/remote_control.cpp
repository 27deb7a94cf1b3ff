// Taking remote keys and the media-player requests and running what they ask for.
#include "input/remote_control.h"

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "core/timer_ids.h"
#include "platform/remote/osd_codes.h"
#include "platform/remote/remote_exports.h"
#include "platform/remote/remote_keys.h"

namespace {

bool IsTakenKey(WPARAM code) {
    switch (code) {
        case REMOTE_KEY_POWER:
        case REMOTE_KEY_TAKEN_IGNORED:
        case REMOTE_KEY_VOLUME_UP:
        case REMOTE_KEY_VOLUME_DOWN:
        case REMOTE_KEY_MUTE:
        case REMOTE_KEY_NEXT:
        case REMOTE_KEY_PREV:
        case REMOTE_KEY_SEEK_FORWARD:
        case REMOTE_KEY_SEEK_BACKWARD:
        case REMOTE_KEY_EJECT:
            return true;
        default:
            return (code >= REMOTE_KEY_DIGIT_0 && code <= REMOTE_KEY_DIGIT_9) ||
                   (code >= REMOTE_KEY_PLAY && code <= REMOTE_KEY_STOP_EJECT);
    }
}

}  // namespace

RemoteControl::RemoteControl(PlayerState& state, const PanelSettings& settings, FrameWindow& window,
                             RemoteClient& client, PlayerControls& player, VolumeControls& volume,
                             PanelActions& actions, OsdNotifications& osd)
    : state_(state),
      settings_(settings),
      window_(window),
      client_(client),
      player_(player),
      volume_(volume),
      actions_(actions),
      osd_(osd) {}

LRESULT RemoteControl::OnRemoteKey(WPARAM w, LPARAM l) {
    if (IsTakenKey(w)) {
        window_.PostMessage(WM_REMOTE_COMMAND, w, l);
        return 1;
    }
    switch (w) {
        case REMOTE_KEY_MINIMIZE:
        case REMOTE_KEY_RESTORE:
            // Acted on, yet answered as not taken so that the library may pass it on.
            window_.PostMessage(WM_REMOTE_COMMAND, w, l);
            return 0;
        case REMOTE_KEY_MINIMIZE_FOREGROUND:
        case REMOTE_KEY_RESTORE_FOREGROUND:
            if (!window_.IsForeground()) return 0;
            window_.PostMessage(WM_REMOTE_COMMAND, w, l);
            return 1;
        default:
            return 0;
    }
}

LRESULT RemoteControl::OnRemoteCommand(WPARAM w, LPARAM l) {
    std::uint16_t keyState = 0xFFFF;
    std::int32_t keyRepeat = 0;
    if (!client_.ParseKeyData(l, &keyState, &keyRepeat)) return 0;

    if (w == REMOTE_KEY_NEXT || w == REMOTE_KEY_PREV) {
        return OnHoldKey(w == REMOTE_KEY_NEXT, keyState, keyRepeat);
    }
    if (w == REMOTE_KEY_VOLUME_UP || w == REMOTE_KEY_VOLUME_DOWN) {
        return OnVolumeKey(w == REMOTE_KEY_VOLUME_UP, keyState);
    }
    // Every other key acts once, when it is released.
    if (keyState != REMOTE_KEY_RELEASED) return 0;

    if (w >= REMOTE_KEY_DIGIT_0 && w <= REMOTE_KEY_DIGIT_9) {
        player_.EnterDigit(static_cast<int>(w - REMOTE_KEY_DIGIT_0));
        return 1;
    }
    switch (w) {
        case REMOTE_KEY_POWER:
            actions_.PostClose();
            return 1;
        case REMOTE_KEY_MUTE:
            // The controller shows the key, not the resulting state.
            osd_.NotifyOsd(OSD_MUTE_ON);
            volume_.ToggleMute();
            return 1;
        case REMOTE_KEY_PLAY:
            player_.EnsureDiscOpen();
            osd_.NotifyOsd(OSD_PLAY);
            player_.PlayDisc();
            return 1;
        case REMOTE_KEY_PAUSE:
            osd_.NotifyOsd(OSD_PAUSE);
            player_.TogglePause();
            return 1;
        case REMOTE_KEY_STOP:
            osd_.NotifyOsd(OSD_STOP);
            player_.StopDisc();
            return 1;
        case REMOTE_KEY_PLAY_PAUSE: {
            const TransportStep step = player_.PlayOrPause();
            if (step == TransportStep::NONE) return 0;
            player_.AnnounceAndRun(osd_, step);
            return 1;
        }
        case REMOTE_KEY_PLAY_STOP:
            // Without a disc this key still announces Play and calls PlayDisc (which then does
            // nothing), as the plain PLAY key does: the display confirms the key was received.
            player_.AnnounceAndRun(osd_, player_.PlayOrStop(WithoutDisc::PLAY));
            return 1;
        case REMOTE_KEY_STOP_EJECT:
            player_.AnnounceAndRun(osd_, player_.StopOrEject());
            return 1;
        case REMOTE_KEY_SEEK_FORWARD:
            osd_.NotifyOsd(OSD_SEEK_FORWARD);
            player_.SeekStep(Direction::FORWARD);
            return 1;
        case REMOTE_KEY_SEEK_BACKWARD:
            osd_.NotifyOsd(OSD_SEEK_BACKWARD);
            player_.SeekStep(Direction::BACKWARD);
            return 1;
        case REMOTE_KEY_EJECT:
            return player_.EjectDisc();
        case REMOTE_KEY_MINIMIZE:
        case REMOTE_KEY_MINIMIZE_FOREGROUND:
            actions_.MinimizePanel();
            return 1;
        case REMOTE_KEY_RESTORE:
        case REMOTE_KEY_RESTORE_FOREGROUND:
            actions_.RestorePanel();
            return 1;
        default:
            return 0;
    }
}

// The volume keys repeat while held, so they act on every pressed report, and announce the
// level after the step.
LRESULT RemoteControl::OnVolumeKey(bool up, std::uint16_t keyState) {
    if (keyState != REMOTE_KEY_PRESSED) return 0;
    if (up) {
        volume_.VolumeUp();
    } else {
        volume_.VolumeDown();
    }
    osd_.NotifyOsdVolume();
    return 1;
}

// A NEXT or PREV press arms its hold timer; the player's handler of that timer starts the fast
// scan and records it in the hold flag, so a release after the scan began must not also step.
LRESULT RemoteControl::OnHoldKey(bool next, std::uint16_t keyState, std::int32_t keyRepeat) {
    const UINT holdTimer = next ? TIMER_NEXT_HOLD : TIMER_PREV_HOLD;
    const bool holdStartsScan =
        next ? settings_.nextStartsFastForward != 0 : settings_.prevStartsFastBackward != 0;
    if (keyState == REMOTE_KEY_PRESSED) {
        if (keyRepeat == 0 && holdStartsScan) {
            window_.KillTimer(holdTimer);
            // A backward scan stops ticking while NEXT is held; the release's track step (or
            // the forward scan's refusal to run against it) then settles it.
            if (next) window_.KillTimer(TIMER_FAST_BACKWARD);
            window_.SetTimer(holdTimer, static_cast<UINT>(settings_.fastKeyWaitMs));
        }
        return 0;
    }
    if (keyState != REMOTE_KEY_RELEASED) return 0;
    int& scanStarted = next ? state_.nextHoldScanStarted : state_.prevHoldScanStarted;
    if (scanStarted) {
        scanStarted = 0;
        return 0;
    }
    window_.KillTimer(holdTimer);
    osd_.NotifyOsd(next ? OSD_NEXT_TRACK : OSD_PREV_TRACK);
    player_.StepTrack(next ? Direction::FORWARD : Direction::BACKWARD);
    return 1;
}

LRESULT RemoteControl::OnRemoteRequest(WPARAM w, LPARAM l) {
    switch (w) {
        case REMOTE_REQUEST_VOLUME:
            if (l < 0) return 0;
            volume_.SetVolumeLevel(static_cast<std::uint32_t>(l));
            osd_.NotifyOsdVolume();
            return 1;
        case REMOTE_REQUEST_SEEK:
            return l >= 0 && player_.SeekInTrack(static_cast<std::uint32_t>(l)) ? 1 : 0;
        case REMOTE_REQUEST_LOOP:
            if (l < REMOTE_LOOP_NONE || l > REMOTE_LOOP_PLAYLIST) return 0;
            SetLoop(l);
            return 1;
        case REMOTE_REQUEST_RAISE:
            actions_.RestorePanel();
            window_.SetForegroundWindow();
            return 1;
        case REMOTE_REQUEST_QUIT:
            actions_.PostClose();
            return 1;
        default:
            return 0;
    }
}

// Through the modes' own toggles, so the LCD shows the result. SINGLE alone loops nothing, so
// turning looping off leaves it as it is.
void RemoteControl::SetLoop(LPARAM loop) {
    const bool repeat = loop != REMOTE_LOOP_NONE;
    if ((state_.repeatOn != 0) != repeat) player_.ToggleRepeat();
    if (loop == REMOTE_LOOP_NONE) return;
    const bool single = loop == REMOTE_LOOP_TRACK;
    if ((state_.singleOn != 0) != single) player_.ToggleSingle();
}
