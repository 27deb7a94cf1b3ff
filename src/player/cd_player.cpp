// Construction, timer routing and the helpers shared by the player's operations.
#include "player/cd_player.h"

#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/cdaudio/cd_audio.h"
#include "player/disc_lifecycle.h"

// The lifecycle is held by reference and not owned, so it must outlive the player.
CdPlayer::CdPlayer(const PlayerParts& parts, DiscLifecycle& disc)
    : PlayerPart(parts), disc_(disc) {}

int CdPlayer::EnsureDiscOpen() {
    return disc_.EnsureDiscOpen();
}

int CdPlayer::EjectDisc() {
    return disc_.EjectDisc();
}

// Only dispatches: nothing here stops a timer, so that is left to the handlers. A new timer needs
// its own case, or its ticks are dropped silently.
void CdPlayer::OnTimer(UINT id) {
    switch (id) {
        case TIMER_PLAY_CLOCK:
            OnPlayClockTick();
            break;
        case TIMER_INITIAL_SCAN:
            OnInitialScanTick();
            break;
        case TIMER_TRACK_BLINK:
            OnBlinkTick();
            break;
        case TIMER_NEXT_HOLD:
            OnNextHoldTimer();
            break;
        case TIMER_PREV_HOLD:
            OnPrevHoldTimer();
            break;
        case TIMER_FAST_BACKWARD:
            OnFastBackwardTick();
            break;
        case TIMER_FAST_FORWARD:
            OnFastForwardTick();
            break;
        case TIMER_SEEK_RESUME:
            OnSeekResumeTimer();
            break;
        default:
            break;
    }
}

std::uint32_t CdPlayer::GetCDAudioStatus() {
    return CdStatus();
}

// Each flag is tested first, so a repeated call invalidates nothing.
void CdPlayer::ClearTransportIndicators() {
    if (state_.pausedIndicator) {
        state_.pausedIndicator = 0;
        InvalidateElement(LCD_PAUSE);
    }
    if (state_.playingIndicator) {
        state_.playingIndicator = 0;
        InvalidateElement(LCD_PLAY);
    }
}

std::uint16_t CdPlayer::SelectFirstPlayableFrom(std::uint16_t first) {
    // The counter is wider than the 16-bit track numbers so that it can step past 65535 instead of
    // wrapping to 0. With first 3 and trackCount 5, if 3 fails and 4 succeeds, 4 stays selected
    // and 5 is not tried; with first 6 the loop never runs.
    for (std::uint32_t track = first; track <= state_.trackCount; ++track) {
        if (SelectTrack(static_cast<std::uint16_t>(track)))
            return static_cast<std::uint16_t>(track);
    }
    return 0;
}
