// The playback engine: a reader thread reads a DiscSource ahead into a buffer of many seconds,
// a writer thread plays it to an AudioOutput, and every CD-audio question is answered from the
// audio actually heard. Used in-process by the playback service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdd/discs/disc_source.h"
#include "cdd/engine/audio_output.h"
#include "cdd/engine/sector_ring.h"

// How far the reader runs ahead and when it gives up; sectors are 1/75 s of audio.
struct CdEngineTuning {
    std::uint32_t aheadSectors = 15 * SECTORS_PER_SECOND;
    // Kept behind the play point for seeks back and for replaying what the output still holds
    // (a volume change); more than the output's own buffer.
    std::uint32_t historySectors = 3 * SECTORS_PER_SECOND;
    // A longer run of unreadable sectors, or of failing reads in time, makes the disc not ready.
    std::uint32_t unreadableSectors = 5 * SECTORS_PER_SECOND;
    std::uint32_t failingMs = 5000;
    // The least time between two failing reads, so that a dead device is not asked in a loop.
    std::uint32_t failurePauseMs = 5;
};

class CdEngine {
public:
    // Microseconds of a steady clock; used to tell how much of the output has been heard since
    // the last write.
    using Clock = std::function<std::uint64_t()>;
    explicit CdEngine(AudioOutputFactory outputs, Clock clock = {}, CdEngineTuning tuning = {});
    ~CdEngine();
    CdEngine(const CdEngine&) = delete;
    CdEngine& operator=(const CdEngine&) = delete;

    // All calls below: any thread, never wait on the device beyond a short lock (Play opens the
    // output). Status and positions read "not ready" / fail while no disc is loaded.

    // `changed` runs on the engine's threads, under its lock (so it must not call back),
    // whenever the status changes by itself: the disc played out, the disc lost or unreadable
    // (not ready), the sound output lost (paused where it was).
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

    // Writer thread (cd_engine_io.cpp).
    void Writer();
    void PreloadOutput(std::unique_lock<std::mutex>& lock);
    bool WriterHasWorkLocked() const;
    void WriteChunk(std::unique_lock<std::mutex>& lock);
    bool WriteAll(const std::uint8_t* data, std::uint32_t frames, std::uint64_t generation);
    // Plays out what the output holds; then stopped at the end, or not ready when `failed`.
    void Drain(std::unique_lock<std::mutex>& lock, std::uint64_t generation, bool failed);
    void LoseOutputLocked(const std::string& why);
    // Reader thread (cd_engine_io.cpp).
    void Reader();
    bool ReaderHasWorkLocked() const;
    void ReadChunk(std::unique_lock<std::mutex>& lock);
    bool ReadPlain(DiscSource& disc, std::uint32_t sector, std::uint32_t count, std::uint8_t* buf,
                   std::vector<bool>* bad, std::uint64_t readGeneration);
    bool PauseAfterFailure(std::uint64_t readGeneration);
    void NoteReadsLocked(std::uint64_t firstIndex, std::uint32_t firstSector,
                         const std::vector<bool>& bad, std::uint64_t readFromUs);

    void RestartLocked();
    void PlaceReaderLocked(std::uint64_t frame);
    void FaultLocked(const std::string& why);
    std::uint64_t HeardFrameLocked() const;
    void HaltLocked(Mode mode);
    std::uint64_t NextAudioFrameLocked(std::uint64_t frame) const;
    std::uint32_t AudioRunEndLocked(std::uint32_t sector) const;
    std::uint64_t EndFrameLocked() const;
    int TrackAtLocked(std::uint64_t frame) const;
    std::uint64_t Now() const;
    static std::string MinSec(std::uint64_t frame);  // "m:ss" of a disc frame

    AudioOutputFactory outputs_;
    Clock clock_;
    CdEngineTuning tuning_;
    std::function<void()> changed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;         // the writer
    std::condition_variable readerWake_;   // the reader
    std::shared_ptr<DiscSource> disc_;     // shared with the reader while it reads
    std::unique_ptr<AudioOutput> output_;  // touched under outputMutex_
    std::mutex outputMutex_;
    bool outputOpen_ = false;   // under outputMutex_
    bool outputDirty_ = false;  // frames written since it opened or dropped; under outputMutex_
    Mode mode_ = Mode::NotReady;
    bool fault_ = false;
    std::uint64_t cursor_ = 0;  // the held position when not playing; where a restart plays from
    std::atomic<std::uint64_t> generation_{0};  // bumped whenever what is queued must go
    bool dropPending_ = false;
    bool closePending_ = false;
    std::uint64_t written_ = 0;  // frames written to the output
    std::uint32_t delay_ = 0;    // output delay at lastWriteUs_
    std::uint64_t lastWriteUs_ = 0;
    std::uint64_t firstWriteUs_ = 0;
    // Where the output stood at the last restart, and when its first frame after it was written
    // (once `runStarted_`). Nothing is heard faster than the clock, whatever latency a stream
    // that has only just started reports.
    std::uint64_t runFromOut_ = 0;
    std::uint64_t runSinceUs_ = 0;
    bool runStarted_ = false;
    bool awaitingFirstWrite_ = false;
    std::deque<Mark> marks_;
    std::uint64_t nextDiscFrame_ = 0;          // the disc frame the last write ended before
    mutable std::uint64_t reportedFloor_ = 0;  // the latest position reported while playing
    std::uint32_t gain_[2] = {65535, 65535};
    std::uint32_t level_[2] = {65535, 65535};
    bool muted_ = false;

    // The read-ahead. The reader appends at the ring's head from readSector_; the writer takes
    // from its play point, skipping playSkip_ frames of the first sector.
    SectorRing ring_;
    std::uint32_t playSkip_ = 0;
    std::uint32_t readSector_ = 0;
    std::uint64_t readGeneration_ = 0;  // bumped whenever the reader must start elsewhere
    bool reading_ = false;              // a read is in progress (unlocked)
    // Unreadable for too long: the read-ahead ends where that began, and once the writer has
    // played up to there the disc goes not ready with readFailure_ as the reason.
    bool readFailed_ = false;
    std::string readFailure_;
    // The current run of unreadable sectors, from the reader's point of view.
    std::uint32_t badRun_ = 0;
    std::uint64_t badRunIndex_ = 0;   // ring index of its first sector
    std::uint32_t badRunSector_ = 0;  // disc sector of its first sector
    std::uint64_t badRunGeneration_ = 0;
    std::uint64_t failingSinceUs_ = 0;  // steady clock; 0 while reads succeed
    bool quit_ = false;
    std::thread writer_;
    std::thread reader_;
};
