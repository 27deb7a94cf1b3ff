// Stepped seeking with its silent burst, and the fast scan of a held NEXT or PREV key.
#include "player/cd_player.h"

#include "config/settings.h"
#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/cdaudio/cd_audio.h"

namespace {
constexpr std::uint32_t SCAN_STEP_MS = 1000;
// The forward scan on the last track stops this far before the disc's end.
constexpr std::uint32_t LAST_TRACK_SCAN_MARGIN_MS = 2000;

// a - b, or 0 where it would pass below zero.
std::uint32_t MinusFloor(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : 0;
}
}  // namespace

int CdPlayer::SeekStep(Direction direction) {
    if (state_.trackCount == 0) return 0;
    std::uint32_t positionMs = 0;
    if (!cd_.GetCDAudioCurrentTrackPosition(&positionMs)) return 0;

    // A run of steps while playing is taken silently: the audio stops at the first step and
    // restarts once, shortly after the last.
    if (!burst_.seekBurstActive) {
        burst_.statusBeforeBurst = GetCDAudioStatus();
        if (burst_.statusBeforeBurst == CDAUDIO_PLAYING) {
            cd_.StopCurrentCDAudio();
            window_.KillTimer(TIMER_PLAY_CLOCK);
            burst_.seekBurstActive = 1;
        }
    }

    const std::uint32_t stepMs = 2u * static_cast<std::uint32_t>(settings_.seekSpeedMs);
    const std::uint16_t count = state_.trackCount;
    bool showTime = true;
    std::uint32_t shownMs = 0;

    if (direction == Direction::FORWARD) {
        const std::uint32_t targetMs = positionMs + stepMs;
        if (targetMs <= state_.trackLengthMs) {
            cd_.SeekCDAudioCurrentTrack(targetMs);
            shownMs = targetMs;
        } else if (state_.currentTrack < count) {
            const std::uint32_t overshootMs = targetMs - state_.trackLengthMs;
            const auto next = static_cast<std::uint16_t>(state_.currentTrack + 1);
            cd_.GetCDAudioTrackStartPosition(next, &state_.trackStartMs);
            cd_.SeekCDAudio(state_.trackStartMs + overshootMs);
            state_.currentTrack = next;
            cd_.GetCDAudioTrackLength(next, &state_.trackLengthMs);
            lcd_.ShowTrackNumber(next, false);
            showTime = false;
        } else {
            SelectFirstPlayableFrom(1);
            showTime = false;
        }
    } else if (positionMs >= stepMs) {
        cd_.SeekCDAudioCurrentTrack(positionMs - stepMs);
        shownMs = positionMs - stepMs;
    } else if (state_.currentTrack <= 1) {
        cd_.SeekCDAudioCurrentTrack(0);
        shownMs = 0;
    } else {
        // One step before the end of the previous playable track; a track shorter than the
        // step is entered at its start.
        auto track = static_cast<std::uint16_t>(state_.currentTrack - 1);
        auto aim = [&](std::uint16_t t) {
            state_.currentTrack = t;
            cd_.GetCDAudioTrackStartPosition(t, &state_.trackStartMs);
            cd_.GetCDAudioTrackLength(t, &state_.trackLengthMs);
            lcd_.ShowTrackNumber(t, false);
        };
        aim(track);
        for (std::uint32_t tried = 1; !SelectTrack(state_.currentTrack) && tried < count; ++tried) {
            track = track > 1 ? static_cast<std::uint16_t>(track - 1) : count;
            aim(track);
        }
        shownMs = MinusFloor(state_.trackLengthMs, stepMs);
        cd_.SeekCDAudio(state_.trackStartMs + shownMs);
    }

    if (showTime) lcd_.ShowTime(shownMs, true);
    // Inside a burst the position settles only when play resumes.
    if (!burst_.seekBurstActive) ++state_.positionJumps;
    if (burst_.statusBeforeBurst == CDAUDIO_PLAYING && !state_.autoRepeating &&
        !state_.pausedIndicator) {
        window_.KillTimer(TIMER_SEEK_RESUME);
        window_.SetTimer(TIMER_SEEK_RESUME, SEEK_RESUME_MS);
    }
    return 1;
}

void CdPlayer::OnSeekResumeTimer() {
    window_.KillTimer(TIMER_SEEK_RESUME);
    ResumeAfterSeek();
}

int CdPlayer::ResumeAfterSeek() {
    if (burst_.statusBeforeBurst != CDAUDIO_PLAYING || state_.autoRepeating ||
        state_.pausedIndicator) {
        return 0;
    }
    // A failed restart keeps the burst open; the next step arms the resume again.
    if (!PlayFromHere()) return 0;
    burst_.seekBurstActive = 0;
    ++state_.positionJumps;
    return 1;
}

int CdPlayer::SeekInTrack(std::uint32_t ms) {
    if (state_.trackCount == 0 || state_.fastForwardActive || state_.fastBackwardActive) return 0;
    if (ms > state_.trackLengthMs) return 0;
    if (!cd_.SeekCDAudioCurrentTrack(ms)) return 0;
    lcd_.ShowTime(ms, true);
    ++state_.positionJumps;
    return 1;
}

int CdPlayer::StartFastForward() {
    return StartFastScan(Direction::FORWARD);
}

int CdPlayer::StartFastBackward() {
    return StartFastScan(Direction::BACKWARD);
}

int CdPlayer::StartFastScan(Direction direction) {
    if (state_.trackCount == 0) return 0;
    const bool forward = direction == Direction::FORWARD;
    int& thisDirection = forward ? state_.fastForwardActive : state_.fastBackwardActive;
    thisDirection = 1;
    if (state_.fastForwardActive && state_.fastBackwardActive) {
        // A scan the other way is running: it goes on, from the track's start.
        thisDirection = 0;
        state_.scanOffsetMs = 0;
        return 0;
    }
    if (GetCDAudioStatus() == CDAUDIO_STOPPED) {
        state_.playingIndicator = 1;
        InvalidateElement(LCD_PLAY);
    } else if (!cd_.PauseCDAudio()) {
        return 0;
    }
    window_.KillTimer(TIMER_PLAY_CLOCK);
    cd_.GetCDAudioCurrentTrackPosition(&state_.scanOffsetMs);
    cd_.GetCDAudioTrackLength(state_.currentTrack, &state_.scanTrackLengthMs);
    state_.resumeAfterScan = state_.playingIndicator;
    window_.SetTimer(forward ? TIMER_FAST_FORWARD : TIMER_FAST_BACKWARD, FAST_SCAN_TICK_MS);
    return 1;
}

void CdPlayer::OnNextHoldTimer() {
    window_.KillTimer(TIMER_NEXT_HOLD);
    state_.fastForwardActive = 1;
    if (state_.scanOffsetMs != 0) cd_.SeekCDAudio(state_.trackStartMs + state_.scanOffsetMs);
    state_.nextHoldScanStarted = StartFastForward();
}

void CdPlayer::OnPrevHoldTimer() {
    window_.KillTimer(TIMER_PREV_HOLD);
    state_.fastBackwardActive = 1;
    if (state_.scanOffsetMs != 0) cd_.SeekCDAudio(state_.trackStartMs + state_.scanOffsetMs);
    state_.prevHoldScanStarted = StartFastBackward();
}

void CdPlayer::OnFastForwardTick() {
    state_.scanOffsetMs += SCAN_STEP_MS;
    const std::uint32_t lengthMs = state_.scanTrackLengthMs;
    bool atEnd = false;
    if (state_.currentTrack >= state_.trackCount) {
        atEnd = state_.scanOffsetMs >= MinusFloor(lengthMs, LAST_TRACK_SCAN_MARGIN_MS) ||
                state_.scanOffsetMs == lengthMs;
    } else {
        atEnd = state_.scanOffsetMs > lengthMs;
    }
    if (!atEnd) {
        lcd_.ShowTime(state_.scanOffsetMs, true);
        return;
    }
    if (state_.resumeAfterScan) {
        AbandonFastScan();
        StepTrack(Direction::FORWARD);
        state_.resumeAfterScan = 0;
    } else {
        StopDisc();
    }
}

void CdPlayer::OnFastBackwardTick() {
    // The offset is unsigned: the tick that would bring it to zero or below is the track's start.
    if (state_.scanOffsetMs > SCAN_STEP_MS) {
        state_.scanOffsetMs -= SCAN_STEP_MS;
        lcd_.ShowTime(state_.scanOffsetMs, true);
        return;
    }
    if (state_.currentTrack > 1 && state_.resumeAfterScan) {
        AbandonFastScan();
        StepTrack(Direction::BACKWARD);
        PlayDisc();
        state_.resumeAfterScan = 0;
        return;
    }
    if (state_.currentTrack <= 1) AbandonFastScan();
    StopDisc();
}
