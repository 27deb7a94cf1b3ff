// The combined transport commands: one decision each, shared by every input path.
#include "input/player_controls.h"

#include "input/osd_notifications.h"
#include "platform/cdaudio/cd_audio.h"

// The status is in the low 16 bits, so the rest is masked off before comparing. Paused is not
// playing.
bool PlayerControls::IsPlaying() {
    return (GetCDAudioStatus() & 0xFFFFu) == CDAUDIO_PLAYING;
}

TransportStep PlayerControls::PlayOrPause() {
    EnsureDiscOpen();
    if (!IsDiscOpen()) return TransportStep::NONE;
    // A paused disc (status 1) gets PLAY, not TOGGLE_PAUSE, so continuing it is up to PlayDisc.
    return IsPlaying() ? TransportStep::TOGGLE_PAUSE : TransportStep::PLAY;
}

TransportStep PlayerControls::PlayOrStop(WithoutDisc withoutDisc) {
    EnsureDiscOpen();
    if (!IsDiscOpen()) {
        return withoutDisc == WithoutDisc::PLAY ? TransportStep::PLAY : TransportStep::NONE;
    }
    return IsPlaying() ? TransportStep::STOP : TransportStep::PLAY;
}

// Opens nothing first, unlike the two above: with no disc open the answer is EJECT. A not-ready
// status (above 2) also differs from stopped, so an open disc then gets STOP.
TransportStep PlayerControls::StopOrEject() {
    // Paused counts as not stopped: STOP/EJECT stops a paused disc rather than ejecting it.
    if (IsDiscOpen() && (GetCDAudioStatus() & 0xFFFFu) != CDAUDIO_STOPPED) {
        return TransportStep::STOP;
    }
    return TransportStep::EJECT;
}

int PlayerControls::RunStep(TransportStep step) {
    switch (step) {
        case TransportStep::PLAY:
            return PlayDisc();
        case TransportStep::TOGGLE_PAUSE:
            return TogglePause();
        case TransportStep::STOP:
            return StopDisc();
        case TransportStep::EJECT:
            return EjectDisc();
        case TransportStep::NONE:
            break;
    }
    return 0;
}

int PlayerControls::AnnounceAndRun(OsdNotifications& osd, TransportStep step) {
    // A step whose code is 0 runs unannounced.
    if (const std::uint32_t code = OsdCodeOf(step)) osd.NotifyOsd(code);
    return RunStep(step);
}
