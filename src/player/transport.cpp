// Play, pause and stop, the seek to a track's start, and the play clock.
#include "player/cd_player.h"

#include "config/settings.h"
#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/cdaudio/cd_audio.h"

bool CdPlayer::PlayFromHere() {
    if (!cd_.PlayCDAudio()) return false;
    ArmPlayClock();
    return true;
}

void CdPlayer::StopScanTicks() {
    window_.KillTimer(TIMER_FAST_BACKWARD);
    window_.KillTimer(TIMER_FAST_FORWARD);
    state_.scanOffsetMs = 0;
}

void CdPlayer::AbandonFastScan() {
    StopScanTicks();
    state_.fastForwardActive = 0;
    state_.fastBackwardActive = 0;
}

void CdPlayer::EndFastScan() {
    if (!state_.fastForwardActive && !state_.fastBackwardActive) return;
    const std::uint32_t scannedMs = state_.scanOffsetMs;
    AbandonFastScan();
    // The ticks only moved the display; the drive goes to the scanned place now, once.
    if (scannedMs != 0) cd_.SeekCDAudio(state_.trackStartMs + scannedMs);
}

int CdPlayer::PlayDisc() {
    if (state_.trackCount == 0) return 0;
    EndFastScan();
    if (state_.commandsEnabled == 0) {
        // Play chosen while the opened disc's tracks are still counted through: the count ends
        // here, or the clock would take its step from no track to track 1 for the disc's end.
        state_.playOnOpen = 0;
        EndInitialScan();
    }
    if (GetCDAudioStatus() == CDAUDIO_PLAYING) return 1;
    if (!PlayFromHere()) return 0;
    state_.playingIndicator = 1;
    if (state_.pausedIndicator) {
        state_.pausedIndicator = 0;
        InvalidateElement(LCD_PAUSE);
    } else {
        InvalidateElement(LCD_PLAY);
    }
    return 1;
}

int CdPlayer::TogglePause() {
    EndFastScan();
    if (!state_.playingIndicator) return 0;
    if (state_.pausedIndicator) {
        if (!PlayFromHere()) return 0;
    } else {
        if (!cd_.PauseCDAudio()) return 0;
        window_.KillTimer(TIMER_PLAY_CLOCK);
    }
    state_.pausedIndicator = state_.pausedIndicator ? 0 : 1;
    InvalidateElement(LCD_PAUSE);
    return 1;
}

int CdPlayer::StopDisc() {
    if (state_.trackCount == 0) return 0;
    AbandonFastScan();
    EndSeekBurst();
    if (!cd_.StopCurrentCDAudio()) return 0;
    if (!SeekToTrackStart(state_.currentTrack)) return 0;
    window_.KillTimer(TIMER_PLAY_CLOCK);
    ClearTransportIndicators();
    lcd_.ShowTime(settings_.stopShowsZero ? 0 : state_.trackLengthMs, true);
    return 1;
}

int CdPlayer::SeekToTrackStart(std::uint16_t track) {
    if (track > state_.trackCount) return 0;
    if (!cd_.GetCDAudioTrackStartPosition(track, &state_.trackStartMs)) return 0;
    if (!cd_.SeekCDAudio(state_.trackStartMs)) return 0;
    std::uint32_t positionMs = 0;
    if (!cd_.GetCDAudioPosition(&positionMs)) return 0;
    // Drives land on a frame near the target; the same or the neighbouring second counts.
    const std::uint32_t startSecond = state_.trackStartMs / 1000;
    const std::uint32_t landedSecond = positionMs / 1000;
    const std::uint32_t apart =
        startSecond > landedSecond ? startSecond - landedSecond : landedSecond - startSecond;
    return apart <= 1 ? 1 : 0;
}

void CdPlayer::OnPlayClockTick() {
    state_.clockTicked = 1;
    const std::uint32_t status = GetCDAudioStatus();
    if (status == CDAUDIO_STOPPED) {
        // The drive stopped by itself, as at the end of the disc. It stops there at once, so a
        // tick seldom sees the last track end while it still plays: repeat starts over here.
        if (state_.repeatOn) {
            if (state_.currentTrack > state_.trackCount) state_.currentTrack = state_.trackCount;
            const bool selected = state_.singleOn ? SelectTrack(state_.currentTrack) != 0
                                                  : SelectFirstPlayableFrom(1) != 0;
            if (selected && cd_.PlayCDAudio()) return;
        }
        state_.currentTrack = 1;
        cd_.GetCDAudioTrackLength(1, &state_.trackLengthMs);
        StopDisc();
        lcd_.ShowTrackNumber(1, true);
        return;
    }
    if (status > CDAUDIO_PLAYING) {
        // Not ready: the next disc poll runs instead of being skipped, and closes the disc.
        window_.KillTimer(TIMER_PLAY_CLOCK);
        state_.clockTicked = 0;
        return;
    }
    std::uint32_t trackPositionMs = 0;
    cd_.GetCDAudioCurrentTrackPosition(&trackPositionMs);
    lcd_.ShowTime(trackPositionMs, true);
    if (state_.currentTrack >= state_.trackCount) state_.currentTrack = state_.trackCount;
    std::uint32_t positionMs = 0;
    cd_.GetCDAudioPosition(&positionMs);
    bool ended = false;
    if (state_.currentTrack == state_.trackCount) {
        cd_.GetCDAudioTotalLength(&discLengthMs_);
        ended = positionMs >= discLengthMs_;
    } else {
        cd_.GetCDAudioTrackStartPosition(static_cast<std::uint16_t>(state_.currentTrack + 1),
                                         &nextTrackStartMs_);
        ended = positionMs >= nextTrackStartMs_;
    }
    if (ended) OnTrackEnd();
}
