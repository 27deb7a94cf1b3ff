// The CD-audio library: plays the open disc and reports its table of contents and position.
#pragma once

#include <cstdint>

// Status values in the low 16 bits of GetCDAudioStatus.
constexpr std::uint32_t CDAUDIO_STOPPED = 0;
constexpr std::uint32_t CDAUDIO_PAUSED = 1;
constexpr std::uint32_t CDAUDIO_PLAYING = 2;
constexpr std::uint32_t CDAUDIO_NOT_READY = 3;

// Every operation returns non-zero on success and is called on the panel's thread. Tracks are
// 1-based; positions and lengths are milliseconds, absolute on the disc unless said otherwise.
// No call blocks for longer than a short, bounded time.
class CdAudio {
public:
    virtual ~CdAudio() = default;

    // Opens the audio device of the drive with that index (its bit number in a unit mask).
    virtual int OpenCDAudio(std::uint16_t drive) = 0;
    virtual int CloseCDAudio() = 0;
    virtual int GetCDAudioTracks(std::uint16_t* count) = 0;
    // The track under the current position.
    virtual int GetCDAudioCurrentTrack(std::uint16_t* track) = 0;
    // *isAudio 0: a data track.
    virtual int IsCDAudioTrack(std::uint16_t track, int* isAudio) = 0;
    virtual int GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) = 0;
    virtual int GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) = 0;
    // A position at or beyond the total length counts as the end of the last track.
    virtual int GetCDAudioTotalLength(std::uint32_t* ms) = 0;
    virtual int GetCDAudioPosition(std::uint32_t* ms) = 0;
    // Relative to the start of the current track.
    virtual int GetCDAudioCurrentTrackPosition(std::uint32_t* ms) = 0;
    // Moves there; playing audio plays on from there.
    virtual int SeekCDAudio(std::uint32_t ms) = 0;
    virtual int SeekCDAudioCurrentTrack(std::uint32_t ms) = 0;
    // Plays from the current position through the following tracks to the end of the disc;
    // resumes after a pause.
    virtual int PlayCDAudio() = 0;
    virtual int PauseCDAudio() = 0;
    // Stops where it is.
    virtual int StopCurrentCDAudio() = 0;
    // Low 16 bits: CDAUDIO_STOPPED, CDAUDIO_PAUSED, CDAUDIO_PLAYING, above that not ready.
    virtual std::uint32_t GetCDAudioStatus() = 0;
    virtual int EnableCDAudioVolumeControl(int enable) = 0;
    // The panel's REPEAT and SINGLE modes, for a disc that plays on after the panel closed.
    virtual int SetCDAudioPlayModes(int repeat, int single) = 0;
};
