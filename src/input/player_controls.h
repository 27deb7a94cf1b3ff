// The player and volume operations that buttons, keys and remote keys end in.
#pragma once

#include <cstdint>

class PlayerControls {
public:
    virtual ~PlayerControls() = default;
    virtual int EnsureDiscOpen() = 0;
    virtual int PlayDisc() = 0;
    virtual int StopDisc() = 0;
    virtual int TogglePause() = 0;
    virtual int StepTrack(bool previous) = 0;
    virtual int SeekStep(bool forward) = 0;
    virtual int ResumeAfterSeek() = 0;
    virtual int StartFastForward() = 0;
    virtual int StartFastBackward() = 0;
    virtual int EnterDigit(int digit) = 0;
    virtual int CommitEnteredTrack() = 0;
    virtual void ToggleRepeat() = 0;
    virtual void ToggleSingle() = 0;
    virtual int EjectDisc() = 0;
    // The CD-audio status (low 16 bits: 0 stopped, 1 paused, 2 playing, above not ready).
    virtual std::uint32_t GetCDAudioStatus() = 0;
};

class VolumeControls {
public:
    virtual ~VolumeControls() = default;
    virtual void VolumeUp() = 0;
    virtual void VolumeDown() = 0;
    virtual void ToggleMute() = 0;
};
