// The steps that the disc lifecycle and the CD player share.
#include "player/player_part.h"

#include "core/timer_ids.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"

// Holds only references, so changes made here to state, burst or timers reach everything else
// built on the same parts.
PlayerPart::PlayerPart(const PlayerParts& parts)
    : state_(parts.state),
      burst_(parts.burst),
      settings_(parts.settings),
      window_(parts.window),
      lcd_(parts.lcd),
      cd_(parts.cd) {}

bool PlayerPart::IsAudioKind(std::int16_t kind) {
    return kind == DISC_AUDIO || kind == DISC_MIXED;
}

std::uint32_t PlayerPart::CdStatus() {
    // Any higher bit left in would pass the disc poll's greater-than-playing test and close the
    // disc.
    return cd_.GetCDAudioStatus() & 0xFFFFu;
}

void PlayerPart::InvalidateElement(LcdElementIndex element) {
    lcd_.InvalidateElement(state_.lcdElements[element].rect);
}

void PlayerPart::ArmPlayClock() {
    window_.SetTimer(TIMER_PLAY_CLOCK, PLAY_CLOCK_MS);
}

void PlayerPart::EndSeekBurst() {
    window_.KillTimer(TIMER_SEEK_RESUME);
    burst_.seekBurstActive = 0;
    // ResumeAfterSeek plays only if this is CDAUDIO_PLAYING, so a resume tick already queued does
    // nothing.
    burst_.statusBeforeBurst = CDAUDIO_STOPPED;
}
