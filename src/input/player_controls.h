// The player and volume operations that buttons, keys and remote keys end in, and the one place
// where the combined transport commands decide which of them to run.
#pragma once

#include <cstdint>

#include "input/transport_step.h"

class OsdNotifications;

// Which way a track step, a seek step or a fast scan goes; forward is later on the disc, so a
// track step forward goes to the next track.
enum class Direction { FORWARD, BACKWARD };

class PlayerControls {
public:
    virtual ~PlayerControls() = default;
    virtual int EnsureDiscOpen() = 0;
    virtual int PlayDisc() = 0;
    virtual int StopDisc() = 0;
    virtual int TogglePause() = 0;
    virtual int StepTrack(Direction direction) = 0;
    virtual int SeekStep(Direction direction) = 0;
    virtual int ResumeAfterSeek() = 0;
    // Moves to `ms` within the current track; 0 without a disc, during a scan or beyond the
    // track's end.
    virtual int SeekInTrack(std::uint32_t ms) = 0;
    virtual int StartFastForward() = 0;
    virtual int StartFastBackward() = 0;
    virtual int EnterDigit(int digit) = 0;
    virtual int CommitEnteredTrack() = 0;
    virtual void ToggleRepeat() = 0;
    virtual void ToggleSingle() = 0;
    virtual int EjectDisc() = 0;
    // The CD-audio status (low 16 bits: 0 stopped, 1 paused, 2 playing, above not ready).
    virtual std::uint32_t GetCDAudioStatus() = 0;
    // Whether a disc is open (trackCount is not 0); opens nothing.
    virtual bool IsDiscOpen() const = 0;

    // The combined commands, decided from the disc and the status at the moment of the command;
    // the caller announces the step and then runs it with RunStep. PLAY/PAUSE and PLAY/STOP open
    // the disc in the drive first when none is open.
    TransportStep PlayOrPause();
    TransportStep PlayOrStop(WithoutDisc withoutDisc);
    TransportStep StopOrEject();
    // Runs the chosen operation: its result, or 0 for NONE.
    int RunStep(TransportStep step);
    // The keyboard's and the remote's way: the step's OSD code first (when it has one), then
    // the step.
    int AnnounceAndRun(OsdNotifications& osd, TransportStep step);

private:
    bool IsPlaying();
};

class VolumeControls {
public:
    virtual ~VolumeControls() = default;
    virtual void VolumeUp() = 0;
    virtual void VolumeDown() = 0;
    virtual void ToggleMute() = 0;
    // Sets both channels to `level` (0..8) as a step would; never touches the mute.
    virtual void SetVolumeLevel(std::uint32_t level) = 0;
};
