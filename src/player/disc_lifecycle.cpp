// Opening and closing the disc, the tray, media arrival and removal, and the disc poll.
#include "player/disc_lifecycle.h"

#include "config/settings.h"
#include "core/panel_actions.h"
#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "framework/messages.h"
#include "input/osd_notifications.h"
#include "input/remote_suspend.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"
#include "platform/remote/osd_codes.h"

DiscLifecycle::DiscLifecycle(const PlayerParts& parts, Drive& drive, OsdNotifications& osd,
                             RemoteSuspend& remote, PanelActions& panel)
    : PlayerPart(parts), drive_(drive), osd_(osd), remote_(remote), panel_(panel) {}

void DiscLifecycle::OnTimer(UINT id) {
    if (id == TIMER_DISC_ARRIVED) OnDiscArrivedTimer();
    if (id == TIMER_DISC_POLL) OnDiscPollTimer();
}

int DiscLifecycle::OpenDisc() {
    if (state_.trackCount != 0) return 1;
    std::uint16_t driveIndex = 0;
    if (!drive_.BAYKIT_GetWorkDrive(&driveIndex)) return 0;
    std::uint16_t kind = 0;
    if (!drive_.BAYKIT_GetCDTitle(&kind)) return 0;
    state_.discKind = static_cast<std::int16_t>(kind);
    if (!IsAudioKind(state_.discKind)) return 0;
    if (!cd_.OpenCDAudio(driveIndex)) return 0;
    cd_.GetCDAudioTracks(&state_.trackCount);

    if (CdStatus() == CDAUDIO_PLAYING) {
        // A drive left playing (by an earlier run, say) is adopted as it stands.
        cd_.GetCDAudioCurrentTrack(&state_.currentTrack);
        cd_.GetCDAudioTrackLength(state_.currentTrack, &state_.trackLengthMs);
        std::uint32_t positionMs = 0;
        cd_.GetCDAudioCurrentTrackPosition(&positionMs);
        cd_.GetCDAudioTrackStartPosition(state_.currentTrack, &state_.trackStartMs);
        state_.playingIndicator = 1;
        InvalidateElement(LCD_PLAY);
        lcd_.ShowTrackNumber(state_.currentTrack, false);
        lcd_.ShowTime(positionMs, true);
        state_.commandsEnabled = 1;
        ArmPlayClock();
        return 1;
    }
    // Skin buttons stay refused until the initial scan has chosen the first playable track.
    // Without AUTOSHOW the scan is one tick with nothing to show: it comes as soon as the
    // messages already queued are handled (a start's PLAY word among them), so a cold start is
    // not held back a tick's length before it is heard.
    state_.commandsEnabled = 0;
    window_.SetTimer(TIMER_INITIAL_SCAN, settings_.autoShow ? INITIAL_SCAN_MS : 0);
    return 1;
}

int DiscLifecycle::EnsureDiscOpen() {
    if (state_.trackCount == 0) OpenAudioDiscInDrive();
    return state_.trackCount != 0 ? 1 : 0;
}

int DiscLifecycle::CloseDisc() {
    window_.KillTimer(TIMER_PLAY_CLOCK);
    EndSeekBurst();
    cd_.StopCurrentCDAudio();
    cd_.CloseCDAudio();
    state_.playingIndicator = 0;
    state_.pausedIndicator = 0;
    InvalidateElement(LCD_PLAY);
    InvalidateElement(LCD_PAUSE);
    state_.currentTrack = 0;
    state_.trackCount = 0;
    state_.trackLengthMs = 0;
    lcd_.ShowTrackNumber(0, false);
    lcd_.ShowTime(0, true);
    return 1;
}

int DiscLifecycle::EjectDisc() {
    int doorOpen = 0;
    if (!drive_.BAYKIT_IsDoorOpened(&doorOpen)) return 0;
    remote_.KVX_RMT_BeginSuspend();
    if (settings_.alwaysEject) doorOpen = 0;
    if (doorOpen) {
        // The disc is opened later, by the media arrival or the poll, once the drive has read it.
        osd_.NotifyOsdDoor(OSD_DOOR_CLOSE);
        drive_.BAYKIT_Eject(0, 0);
    } else {
        if (state_.trackCount != 0) CloseDisc();
        osd_.NotifyOsdDoor(OSD_DOOR_OPEN);
        drive_.BAYKIT_Eject(1, 0);
    }
    remote_.KVX_RMT_EndSuspend();
    return 1;
}

bool DiscLifecycle::IsWorkUnitInMask(std::uint32_t unitMask) {
    std::uint16_t driveIndex = 0;
    if (!drive_.BAYKIT_GetWorkDrive(&driveIndex)) return false;
    if (driveIndex >= 32) return false;
    return ((unitMask >> driveIndex) & 1u) != 0;
}

LRESULT DiscLifecycle::OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return 0;
    // Other device events come without a broadcast.
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(data);
    if (volume == nullptr || volume->dbcv_devicetype != DBT_DEVTYP_VOLUME) return 0;
    if ((volume->dbcv_flags & DBTF_MEDIA) == 0) return 0;
    if (!IsWorkUnitInMask(volume->dbcv_unitmask)) return 0;
    if (event == DBT_DEVICEARRIVAL) {
        // The drive needs a moment to read the new disc's table of contents.
        window_.SetTimer(TIMER_DISC_ARRIVED, DISC_ARRIVED_MS);
    } else {
        CloseDisc();
    }
    return 0;
}

void DiscLifecycle::OnDiscArrivedTimer() {
    window_.KillTimer(TIMER_DISC_ARRIVED);
    std::uint16_t kind = 0;
    if (!drive_.BAYKIT_GetCDTitle(&kind)) return;
    state_.discKind = static_cast<std::int16_t>(kind);
    state_.playOnOpen = 0;
    if (IsAudioKind(state_.discKind)) {
        OpenDisc();
    } else {
        // A disc without audio in the work drive ends the panel.
        panel_.PostClose();
    }
}

void DiscLifecycle::OnDiscPollTimer() {
    // While the play clock ticks it already watches the drive, so the poll stands aside.
    if (state_.clockTicked) {
        state_.clockTicked = 0;
        return;
    }
    if (state_.trackCount != 0) {
        if (CdStatus() > CDAUDIO_PLAYING) CloseDisc();
        return;
    }
    OpenAudioDiscInDrive();
}

void DiscLifecycle::OpenAudioDiscInDrive() {
    std::uint16_t kind = 0;
    if (!drive_.BAYKIT_GetCDTitle(&kind)) return;
    state_.discKind = static_cast<std::int16_t>(kind);
    if (IsAudioKind(state_.discKind)) {
        state_.playOnOpen = 0;
        OpenDisc();
    }
}
