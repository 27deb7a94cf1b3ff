// The playback engine: plays a DiscSource to an AudioOutput on a worker thread and answers every
// CD-audio question from the audio actually heard. Used in-process by the playback service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "cdd/audio_output.h"
#include "cdd/disc_source.h"

class CdEngine {
public:
    // Microseconds of a steady clock; used to tell how much of the output has been heard since
    // the last write.
    using Clock = std::function<std::uint64_t()>;
    explicit CdEngine(AudioOutputFactory outputs, Clock clock = {});
    ~CdEngine();
    CdEngine(const CdEngine&) = delete;
    CdEngine& operator=(const CdEngine&) = delete;

    // All calls below: any thread, never wait on the device beyond a short lock (Play opens the
    // output). Status and positions read "not ready" / fail while no disc is loaded.

    // `changed` runs on the worker thread, under the engine's lock (so it must not call back),
    // whenever the status changes by itself: the disc played out, or the disc or device lost.
    void OnChange(std::function<void()> changed);

    // Takes the disc, stopped at the first track's start. Whatever played before stops.
    void Load(std::unique_ptr<DiscSource> disc);
    void Unload();
    bool Loaded() const;

    // Low 16 bits: 0 stopped, 1 paused, 2 playing, 3 not ready (no disc, a gone medium or device).
    std::uint32_t Status() const;
    const DiscToc* Toc() const;  // null while not loaded; valid until the next Load/Unload
    // Track numbers are 1-based over the table; milliseconds absolute on the disc.
    bool TrackStartMs(std::uint16_t track, std::uint32_t* ms) const;
    bool TrackLengthMs(std::uint16_t track, std::uint32_t* ms) const;
    bool TotalMs(std::uint32_t* ms) const;
    bool PositionMs(std::uint32_t* ms) const;
    bool CurrentTrack(std::uint16_t* track) const;

    bool Seek(std::uint32_t ms);
    // Plays from the position to the end of the disc, skipping data tracks; false (and nothing
    // changes) when the output cannot be opened, with the device's reason in *error if given.
    bool Play(std::string* error = nullptr);
    bool Pause();
    bool Stop();
    // 0..65535 per channel, heard at once (what is queued is played again from the position).
    void SetVolume(std::uint32_t left, std::uint32_t right, bool mute);
    // The levels and mute last set (a muted stage keeps its levels for when mute goes off).
    void Volume(std::uint32_t* left, std::uint32_t* right, bool* mute) const;

    // Positions in sample frames, for tests and the measuring script.
    std::uint64_t PositionFrames() const;
    // Steady-clock microseconds at which the first frame of the latest play or seek was written.
    std::uint64_t FirstWriteUs() const;

private:
    enum class Mode { NotReady, Stopped, Paused, Playing };
    struct Mark {
        std::uint64_t outFrame;   // index in the output stream
        std::uint64_t discFrame;  // disc position it carries
    };

    void Worker();
    void PreloadOutput(std::unique_lock<std::mutex>& lock);
    void PlayChunk(std::unique_lock<std::mutex>& lock);
    void RestartLocked();
    bool WriteAll(const std::uint8_t* data, std::uint32_t frames, std::uint64_t generation);
    void Drain(std::unique_lock<std::mutex>& lock, std::uint64_t generation);
    std::uint64_t HeardFrameLocked() const;
    void HaltLocked(Mode mode);
    std::uint64_t NextAudioFrameLocked(std::uint64_t frame) const;
    std::uint64_t EndFrameLocked() const;
    int TrackAtLocked(std::uint64_t frame) const;
    std::uint64_t Now() const;

    AudioOutputFactory outputs_;
    Clock clock_;
    std::function<void()> changed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<DiscSource> disc_;     // shared with the worker while it reads
    std::unique_ptr<AudioOutput> output_;  // touched under outputMutex_
    std::mutex outputMutex_;
    bool outputOpen_ = false;  // under outputMutex_
    Mode mode_ = Mode::NotReady;
    bool fault_ = false;
    std::uint64_t cursor_ = 0;  // next disc frame to read, or the held position when not playing
    std::atomic<std::uint64_t> generation_{0};  // bumped whenever what is queued must go
    bool dropPending_ = false;
    bool closePending_ = false;
    std::uint64_t written_ = 0;  // frames written to the output
    std::uint32_t delay_ = 0;    // output delay at lastWriteUs_
    std::uint64_t lastWriteUs_ = 0;
    std::uint64_t firstWriteUs_ = 0;
    bool awaitingFirstWrite_ = false;
    std::deque<Mark> marks_;
    mutable std::uint64_t reportedFloor_ = 0;  // the latest position reported while playing
    std::uint32_t gain_[2] = {65535, 65535};
    std::uint32_t level_[2] = {65535, 65535};
    bool muted_ = false;
    std::uint32_t badRun_ = 0;  // unreadable sectors in a row; worker thread
    bool quit_ = false;
    std::thread worker_;
};
