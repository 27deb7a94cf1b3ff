// Which track is current: selection, next and previous, the end of a track under the repeat and
// single modes, direct entry of a track number, and the scan after a disc is opened.
#include "player/cd_player.h"

#include "config/settings.h"
#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"

int CdPlayer::SelectTrack(std::uint16_t track) {
    if (track > state_.trackCount) return 0;
    int isAudio = 1;
    // A failed check counts as audio: the seek below still has its say.
    if (cd_.IsCDAudioTrack(track, &isAudio) && isAudio == 0) return 0;
    if (!SeekToTrackStart(track)) return 0;
    if (!cd_.GetCDAudioTrackLength(track, &state_.trackLengthMs)) return 0;
    state_.currentTrack = track;
    lcd_.ShowTime(settings_.showTrackLength ? state_.trackLengthMs : 0, false);
    lcd_.ShowTrackNumber(track, true);
    return 1;
}

std::uint16_t CdPlayer::AudioTrackFrom(std::uint16_t first) {
    for (std::uint32_t track = first; track <= state_.trackCount; ++track) {
        int isAudio = 1;
        if (cd_.IsCDAudioTrack(static_cast<std::uint16_t>(track), &isAudio) && isAudio != 0)
            return static_cast<std::uint16_t>(track);
    }
    return 0;
}

CdPlayer::Halted CdPlayer::HaltForTrackChange() {
    Halted halted{state_.fastForwardActive || state_.fastBackwardActive, false};
    if (halted.scan) StopScanTicks();
    halted.playing = GetCDAudioStatus() == CDAUDIO_PLAYING;
    if (halted.playing) {
        cd_.StopCurrentCDAudio();
        window_.KillTimer(TIMER_PLAY_CLOCK);
    }
    return halted;
}

int CdPlayer::StepTrack(Direction direction) {
    if (state_.trackCount == 0) return 0;
    const auto [scanWasActive, wasPlaying] = HaltForTrackChange();

    const bool previous = direction == Direction::BACKWARD;
    const std::uint16_t count = state_.trackCount;
    const std::uint16_t before = state_.currentTrack;
    std::uint16_t candidate = state_.currentTrack;
    if (previous && settings_.cdPlayerPrevTrack) {
        // Within the first second PREV goes back a track; later it restarts the current one.
        std::uint32_t positionMs = 0;
        cd_.GetCDAudioCurrentTrackPosition(&positionMs);
        const bool intoTrack = positionMs >= 1000;
        if (candidate <= 1) {
            candidate = intoTrack ? 1 : count;
        } else if (!intoTrack) {
            candidate = static_cast<std::uint16_t>(candidate - 1);
        }
    } else if (previous) {
        candidate = candidate > 1 ? static_cast<std::uint16_t>(candidate - 1) : count;
    } else {
        candidate = candidate < count ? static_cast<std::uint16_t>(candidate + 1) : 1;
    }
    if (candidate > count) candidate = count;

    // Each track is tried at most once, wrapping at either end of the disc, so that a data
    // track at the end of a mixed disc does not strand the player past its last track.
    bool selected = false;
    for (std::uint32_t tried = 0; tried < count && !selected; ++tried) {
        selected = SelectTrack(candidate) != 0;
        if (previous) {
            candidate = candidate > 1 ? static_cast<std::uint16_t>(candidate - 1) : count;
        } else {
            candidate = candidate < count ? static_cast<std::uint16_t>(candidate + 1) : 1;
        }
    }
    if (!selected) return 0;
    // Back to the start of the same track: the position jumped, the track did not change.
    if (state_.currentTrack == before) ++state_.positionJumps;

    if (wasPlaying) {
        if (!PlayFromHere()) return 0;
        return 1;
    }
    ClearTransportIndicators();
    if (scanWasActive) ResumePlayAfterScan();
    return 1;
}

bool CdPlayer::ResumePlayAfterScan() {
    state_.fastForwardActive = 0;
    state_.fastBackwardActive = 0;
    if (!state_.resumeAfterScan) return true;
    state_.playingIndicator = 1;
    InvalidateElement(LCD_PLAY);
    if (!PlayFromHere()) return false;
    state_.resumeAfterScan = 0;
    return true;
}

void CdPlayer::OnTrackEnd() {
    if (state_.singleOn && state_.repeatOn) {
        if (!SeekToTrackStart(state_.currentTrack)) return;
        ++state_.positionJumps;
        lcd_.ShowTime(0, true);
        lcd_.ShowTrackNumber(state_.currentTrack, true);
        return;
    }
    if (state_.singleOn) {
        StopDisc();
        lcd_.ShowTrackNumber(state_.currentTrack, true);
        return;
    }
    const std::uint16_t count = state_.trackCount;
    state_.currentTrack =
        state_.currentTrack < count ? static_cast<std::uint16_t>(state_.currentTrack + 1) : 1;
    bool wrapped = state_.currentTrack == 1;
    bool discEnded = wrapped && !state_.repeatOn;

    if (state_.discKind == DISC_MIXED) {
        // The drive plays on past data tracks by itself, so the next audio track is already
        // being heard: seeking to its start would play its first moments twice.
        std::uint16_t found = wrapped ? 0 : AudioTrackFrom(state_.currentTrack);
        if (found != 0) {
            cd_.GetCDAudioTrackStartPosition(found, &state_.trackStartMs);
            cd_.GetCDAudioTrackLength(found, &state_.trackLengthMs);
            lcd_.ShowTime(settings_.showTrackLength ? state_.trackLengthMs : 0, false);
        } else {
            found = SelectFirstPlayableFrom(state_.currentTrack);
        }
        if (found == 0 && state_.currentTrack != 1) {
            // No audio after this track (a mixed disc's data track comes last): that is the
            // disc's end, as if the last track had ended.
            wrapped = true;
            discEnded = !state_.repeatOn;
            found = SelectFirstPlayableFrom(1);
        }
        if (found == 0) return;
        state_.currentTrack = found;
    } else {
        // The drive is already playing into the next track; only the bookkeeping follows.
        cd_.GetCDAudioTrackStartPosition(state_.currentTrack, &state_.trackStartMs);
        cd_.GetCDAudioTrackLength(state_.currentTrack, &state_.trackLengthMs);
    }

    if (discEnded) {
        StopDisc();
    } else if (wrapped) {
        // The drive stops at the disc's end by itself; the disc starts over.
        if (!SeekToTrackStart(state_.currentTrack)) return;
        if (!cd_.PlayCDAudio()) return;
    }
    lcd_.ShowTrackNumber(state_.currentTrack, true);
}

void CdPlayer::ToggleRepeat() {
    state_.repeatOn = state_.repeatOn ? 0 : 1;
    InvalidateElement(LCD_REP);
    cd_.SetCDAudioPlayModes(state_.repeatOn, state_.singleOn);
}

void CdPlayer::ToggleSingle() {
    state_.singleOn = state_.singleOn ? 0 : 1;
    InvalidateElement(LCD_SINGLE);
    cd_.SetCDAudioPlayModes(state_.repeatOn, state_.singleOn);
}

int CdPlayer::EnterDigit(int digit) {
    if (state_.trackCount == 0) return 0;
    state_.enteredTrack = static_cast<std::uint16_t>(state_.enteredTrack * 10 + digit);
    if (state_.enteredTrack == 0 || state_.enteredTrack > state_.trackCount) {
        CancelTrackEntry(state_.currentTrack);
        return 0;
    }
    state_.trackDigitsHidden = 0;
    lcd_.ShowTrackNumber(state_.enteredTrack, true);
    state_.blinkCount = 0;
    window_.KillTimer(TIMER_TRACK_BLINK);
    window_.SetTimer(TIMER_TRACK_BLINK, TRACK_BLINK_MS);
    return 1;
}

void CdPlayer::OnBlinkTick() {
    // Eight blinks (two seconds, ending visible), then the number is taken.
    if (state_.blinkCount == 8) {
        CommitEnteredTrack();
        return;
    }
    state_.trackDigitsHidden = state_.trackDigitsHidden ? 0 : 1;
    ++state_.blinkCount;
    lcd_.ShowTrackNumber(state_.enteredTrack, true);
}

int CdPlayer::CommitEnteredTrack() {
    if (state_.enteredTrack == 0 || state_.enteredTrack > state_.trackCount) return 0;
    const auto [scanWasActive, wasPlaying] = HaltForTrackChange();
    // With nothing playable from the entered number up, the number stays shown until the next
    // digit replaces it.
    if (SelectFirstPlayableFrom(state_.enteredTrack) == 0) return 0;
    if (wasPlaying) {
        if (!PlayFromHere()) return 0;
    } else {
        ClearTransportIndicators();
        if (scanWasActive && !ResumePlayAfterScan()) return 0;
    }
    CancelTrackEntry(state_.currentTrack);
    return 1;
}

void CdPlayer::CancelTrackEntry(std::uint16_t track) {
    window_.KillTimer(TIMER_TRACK_BLINK);
    state_.enteredTrack = 0;
    state_.trackDigitsHidden = 0;
    state_.blinkCount = 0;
    lcd_.ShowTrackNumber(track, false);
}

void CdPlayer::OnInitialScanTick() {
    if (settings_.autoShow) {
        // Each track's number and length show for one tick in turn.
        ++state_.shownTrack;
        if (state_.shownTrack <= state_.trackCount) {
            std::uint32_t lengthMs = 0;
            cd_.GetCDAudioTrackLength(static_cast<std::uint16_t>(state_.shownTrack), &lengthMs);
            lcd_.ShowTrackNumber(state_.shownTrack, false);
            lcd_.ShowTime(lengthMs, true);
            return;
        }
    }
    EndInitialScan();
    if (state_.playOnOpen) {
        PlayDisc();
        state_.playOnOpen = 0;
    }
}

void CdPlayer::EndInitialScan() {
    window_.KillTimer(TIMER_INITIAL_SCAN);
    SelectFirstPlayableFrom(1);
    state_.commandsEnabled = 1;
}
