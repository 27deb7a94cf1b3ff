// The engine's worker: reads a few sectors at a time, writes them, and keeps the marks that map
// the output stream back to disc positions, so that a position is what is being heard.
#include "cdd/cd_engine.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/cdaudio/cd_audio.h"

namespace {

constexpr std::uint32_t CHUNK_SECTORS = 4;  // ~53 ms per read
constexpr int READ_ATTEMPTS = 3;
constexpr std::uint32_t MAX_BAD_SECTORS = 150;  // two seconds of unreadable disc in a row

std::uint32_t SectorToMs(std::uint64_t sector) {
    return std::uint32_t((sector * 40 + 2) / 3);
}

}  // namespace

CdEngine::CdEngine(AudioOutputFactory outputs, Clock clock)
    : outputs_(std::move(outputs)), clock_(std::move(clock)) {
    worker_ = std::thread([this] { Worker(); });
}

CdEngine::~CdEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        ++generation_;
    }
    if (output_) output_->Interrupt();
    wake_.notify_all();
    worker_.join();
}

std::uint64_t CdEngine::Now() const {
    if (clock_) return clock_();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

void CdEngine::OnChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

void CdEngine::Load(std::unique_ptr<DiscSource> disc) {
    std::lock_guard lock(mutex_);
    HaltLocked(Mode::Stopped);
    fault_ = false;
    disc_ = std::move(disc);
    cursor_ = std::uint64_t(disc_->Toc().tracks.front().startSector) * FRAMES_PER_SECTOR;
    marks_.clear();
}

void CdEngine::Unload() {
    std::lock_guard lock(mutex_);
    HaltLocked(Mode::NotReady);
    disc_.reset();
}

bool CdEngine::Loaded() const {
    std::lock_guard lock(mutex_);
    return disc_ != nullptr;
}

// Everything queued is thrown away: the worker drops it, and positions read the cursor until
// it writes again.
void CdEngine::RestartLocked() {
    ++generation_;
    dropPending_ = true;
    marks_.clear();
    marks_.push_back({written_, cursor_});
    reportedFloor_ = cursor_;
    delay_ = 0;
    if (output_) output_->Interrupt();
    wake_.notify_all();
}

void CdEngine::HaltLocked(Mode mode) {
    if (mode_ == Mode::Playing) cursor_ = HeardFrameLocked();
    mode_ = mode;
    closePending_ = mode != Mode::Paused;
    RestartLocked();
}

std::uint32_t CdEngine::Status() const {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_ || mode_ == Mode::NotReady || !disc_->Present()) return CDAUDIO_NOT_READY;
    switch (mode_) {
        case Mode::Playing:
            return CDAUDIO_PLAYING;
        case Mode::Paused:
            return CDAUDIO_PAUSED;
        default:
            return CDAUDIO_STOPPED;
    }
}

const DiscToc* CdEngine::Toc() const {
    std::lock_guard lock(mutex_);
    return disc_ ? &disc_->Toc() : nullptr;
}

bool CdEngine::TrackStartMs(std::uint16_t track, std::uint32_t* ms) const {
    std::lock_guard lock(mutex_);
    if (!disc_ || track < 1 || track > disc_->Toc().tracks.size()) return false;
    *ms = SectorToMs(disc_->Toc().tracks[track - 1].startSector);
    return true;
}

bool CdEngine::TrackLengthMs(std::uint16_t track, std::uint32_t* ms) const {
    std::lock_guard lock(mutex_);
    if (!disc_ || track < 1 || track > disc_->Toc().tracks.size()) return false;
    const auto& t = disc_->Toc().tracks[track - 1];
    *ms = SectorToMs(t.startSector + t.sectorCount) - SectorToMs(t.startSector);
    return true;
}

bool CdEngine::TotalMs(std::uint32_t* ms) const {
    std::lock_guard lock(mutex_);
    if (!disc_) return false;
    *ms = SectorToMs(disc_->Toc().leadOutSector);
    return true;
}

std::uint64_t CdEngine::HeardFrameLocked() const {
    if (mode_ != Mode::Playing || marks_.empty()) return cursor_;
    std::uint64_t heard = written_ - std::min<std::uint64_t>(delay_, written_);
    std::uint64_t now = Now();
    if (now > lastWriteUs_) heard += ((now - lastWriteUs_) * SAMPLE_RATE + 500000) / 1000000;
    heard = std::min(heard, written_);
    const Mark* mark = &marks_.front();
    for (const auto& m : marks_) {
        if (m.outFrame <= heard) mark = &m;
    }
    const std::uint64_t frame =
        heard < mark->outFrame ? mark->discFrame : mark->discFrame + (heard - mark->outFrame);
    // A sound server reports its own latency only once the stream runs; never let the position
    // step back because of that.
    reportedFloor_ = std::max(reportedFloor_, frame);
    return reportedFloor_;
}

std::uint64_t CdEngine::PositionFrames() const {
    std::lock_guard lock(mutex_);
    return HeardFrameLocked();
}

std::uint64_t CdEngine::FirstWriteUs() const {
    std::lock_guard lock(mutex_);
    return awaitingFirstWrite_ ? 0 : firstWriteUs_;
}

bool CdEngine::PositionMs(std::uint32_t* ms) const {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_) return false;
    const std::uint64_t frame = HeardFrameLocked();
    // The end reads as the total length exactly, so that callers see the disc as played out.
    *ms = frame >= EndFrameLocked() ? SectorToMs(disc_->Toc().leadOutSector)
                                    : std::uint32_t(frame * 1000 / SAMPLE_RATE);
    return true;
}

int CdEngine::TrackAtLocked(std::uint64_t frame) const {
    const auto& tracks = disc_->Toc().tracks;
    int found = 1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (std::uint64_t(tracks[i].startSector) * FRAMES_PER_SECTOR <= frame) found = int(i) + 1;
    }
    return found;
}

bool CdEngine::CurrentTrack(std::uint16_t* track) const {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_) return false;
    *track = std::uint16_t(TrackAtLocked(HeardFrameLocked()));
    return true;
}

std::uint64_t CdEngine::EndFrameLocked() const {
    return std::uint64_t(disc_->Toc().leadOutSector) * FRAMES_PER_SECTOR;
}

// The frame itself when it lies in an audio track, else the start of the next audio track, else
// the end of the disc.
std::uint64_t CdEngine::NextAudioFrameLocked(std::uint64_t frame) const {
    const auto& tracks = disc_->Toc().tracks;
    std::size_t i = std::size_t(TrackAtLocked(frame) - 1);
    if (frame < std::uint64_t(tracks.front().startSector) * FRAMES_PER_SECTOR) i = 0;
    for (; i < tracks.size(); ++i) {
        const std::uint64_t trackEnd =
            std::uint64_t(tracks[i].startSector + tracks[i].sectorCount) * FRAMES_PER_SECTOR;
        if (tracks[i].audio && frame < trackEnd) {  // past its end lies a session gap
            return std::max(frame, std::uint64_t(tracks[i].startSector) * FRAMES_PER_SECTOR);
        }
        frame = std::uint64_t(tracks[i].startSector + tracks[i].sectorCount) * FRAMES_PER_SECTOR;
    }
    return EndFrameLocked();
}

bool CdEngine::Seek(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_ || mode_ == Mode::NotReady) return false;
    cursor_ = std::min<std::uint64_t>(std::uint64_t(ms) * SAMPLE_RATE / 1000, EndFrameLocked());
    if (mode_ == Mode::Playing) {
        awaitingFirstWrite_ = true;
        RestartLocked();
    }
    return true;
}

bool CdEngine::Play(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_ || mode_ == Mode::NotReady) return false;
    if (mode_ == Mode::Playing) return true;
    if (!output_) output_ = outputs_();
    {
        std::lock_guard out(outputMutex_);
        std::string why = "no audio output";
        if (!output_ || !output_->Open(&why)) {
            if (error) *error = why;
            return false;
        }
        outputOpen_ = true;
    }
    mode_ = Mode::Playing;
    closePending_ = false;
    awaitingFirstWrite_ = true;
    RestartLocked();
    return true;
}

bool CdEngine::Pause() {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_ || mode_ == Mode::NotReady) return false;
    if (mode_ == Mode::Playing) HaltLocked(Mode::Paused);
    return true;
}

bool CdEngine::Stop() {
    std::lock_guard lock(mutex_);
    if (!disc_ || fault_ || mode_ == Mode::NotReady) return false;
    HaltLocked(Mode::Stopped);
    return true;
}

void CdEngine::SetVolume(std::uint32_t left, std::uint32_t right, bool mute) {
    std::lock_guard lock(mutex_);
    level_[0] = std::min<std::uint32_t>(left, 65535);
    level_[1] = std::min<std::uint32_t>(right, 65535);
    muted_ = mute;
    gain_[0] = mute ? 0 : level_[0];
    gain_[1] = mute ? 0 : level_[1];
    // What is queued was scaled with the old levels: play it again from what is heard now.
    if (mode_ == Mode::Playing) {
        cursor_ = HeardFrameLocked();
        RestartLocked();
    }
}

void CdEngine::Volume(std::uint32_t* left, std::uint32_t* right, bool* mute) const {
    std::lock_guard lock(mutex_);
    *left = level_[0];
    *right = level_[1];
    *mute = muted_;
}

void CdEngine::Worker() {
    pthread_setname_np(pthread_self(), "playback");
    std::unique_lock lock(mutex_);
    PreloadOutput(lock);
    while (!quit_) {
        wake_.wait(
            lock, [&] { return quit_ || mode_ == Mode::Playing || dropPending_ || closePending_; });
        if (quit_) break;
        if (dropPending_ || closePending_) {
            bool drop = dropPending_;
            bool close = closePending_ && mode_ != Mode::Playing;
            dropPending_ = false;
            closePending_ = false;
            std::lock_guard out(outputMutex_);
            // A closed output has nothing queued: a disc loaded or stopped before any play
            // drops nothing.
            if (output_ && drop && outputOpen_) output_->Drop();
            if (output_ && close) {
                output_->Close();
                outputOpen_ = false;
            }
        }
        if (mode_ == Mode::Playing) PlayChunk(lock);
    }
}

// The service usually starts because a panel is about to ask it to play: the output's loading
// runs while that panel is still coming up, not after its PLAY. A PLAY meanwhile waits for it.
void CdEngine::PreloadOutput(std::unique_lock<std::mutex>& lock) {
    if (!output_) output_ = outputs_();
    if (!output_) return;
    {
        std::lock_guard out(outputMutex_);
        lock.unlock();
        output_->Preload();
    }
    // Taken again only once outputMutex_ is free: Play holds mutex_ while it waits for that.
    lock.lock();
}

void CdEngine::PlayChunk(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = generation_;
    std::shared_ptr<DiscSource> disc = disc_;
    std::uint64_t pos = NextAudioFrameLocked(cursor_);
    if (pos != cursor_) {
        marks_.push_back({written_, pos});
        cursor_ = pos;
    }
    const std::uint64_t end = EndFrameLocked();
    if (pos >= end) {
        Drain(lock, generation);
        return;
    }
    // Stop the chunk where the audio run ends (a data track or the disc's end).
    std::uint64_t runEnd = end;
    const auto& tracks = disc->Toc().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const std::uint64_t start = std::uint64_t(t.startSector) * FRAMES_PER_SECTOR;
        const std::uint32_t stop = t.startSector + t.sectorCount;
        if (!t.audio && start > pos) runEnd = std::min(runEnd, start);
        // An audio track followed by a session gap ends the run where it ends.
        const bool gap = i + 1 < tracks.size() && stop < tracks[i + 1].startSector;
        if (t.audio && gap && std::uint64_t(stop) * FRAMES_PER_SECTOR > pos)
            runEnd = std::min(runEnd, std::uint64_t(stop) * FRAMES_PER_SECTOR);
    }
    const std::uint32_t sector = std::uint32_t(pos / FRAMES_PER_SECTOR);
    const std::uint32_t skip = std::uint32_t(pos % FRAMES_PER_SECTOR);
    const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(
        CHUNK_SECTORS,
        (runEnd - std::uint64_t(sector) * FRAMES_PER_SECTOR + FRAMES_PER_SECTOR - 1) /
            FRAMES_PER_SECTOR));
    const std::uint32_t frames = std::uint32_t(
        std::min<std::uint64_t>(std::uint64_t(count) * FRAMES_PER_SECTOR - skip, runEnd - pos));
    const std::uint32_t gainL = gain_[0], gainR = gain_[1];
    lock.unlock();

    std::vector<std::uint8_t> buf(std::size_t(count) * SECTOR_BYTES);
    bool ok = false;
    for (int attempt = 0; attempt < READ_ATTEMPTS && !ok; ++attempt) {
        ok = disc->ReadSectors(sector, count, buf.data());
    }
    std::uint32_t bad = 0;
    if (!ok) {
        // Sector by sector: what still reads is kept, the rest becomes silence.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* at = buf.data() + std::size_t(i) * SECTOR_BYTES;
            bool one = false;
            for (int attempt = 0; attempt < READ_ATTEMPTS && !one; ++attempt)
                one = disc->ReadSectors(sector + i, 1, at);
            if (!one) {
                std::memset(at, 0, SECTOR_BYTES);
                ++bad;
            }
        }
    }
    if (gainL != 65535 || gainR != 65535) {
        auto* s = reinterpret_cast<std::int16_t*>(buf.data());
        for (std::size_t i = 0; i + 1 < buf.size() / 2; i += 2) {
            s[i] = std::int16_t(std::int32_t(s[i]) * std::int32_t(gainL) / 65535);
            s[i + 1] = std::int16_t(std::int32_t(s[i + 1]) * std::int32_t(gainR) / 65535);
        }
    }
    badRun_ = bad == count ? badRun_ + bad : 0;  // worker thread only
    const bool gone = !disc->Present() || badRun_ > MAX_BAD_SECTORS;
    const bool written = !gone && WriteAll(buf.data() + std::size_t(skip) * 4, frames, generation);

    lock.lock();
    if (generation != generation_) return;
    if (gone || !written) {
        fault_ = true;
        HaltLocked(Mode::NotReady);
        if (changed_) changed_();
    }
}

// False when the device is lost; true when everything was written or the write was cut short
// by a newer command.
bool CdEngine::WriteAll(const std::uint8_t* data, std::uint32_t frames, std::uint64_t generation) {
    while (frames > 0) {
        if (generation != generation_) return true;
        long n;
        std::uint32_t delay = 0;
        std::uint64_t now = 0;
        {
            std::lock_guard out(outputMutex_);
            n = output_->Write(data, frames);
            if (n > 0) {
                // Delay and time together: what plays out after this shows as elapsed time.
                delay = output_->Delay();
                now = Now();
            }
        }
        if (n < 0) return false;
        if (n == 0) continue;
        std::lock_guard lock(mutex_);
        if (generation != generation_) return true;
        written_ += std::uint64_t(n);
        cursor_ += std::uint64_t(n);
        delay_ = delay;
        lastWriteUs_ = now;
        if (awaitingFirstWrite_) {
            awaitingFirstWrite_ = false;
            firstWriteUs_ = now;
        }
        const std::uint64_t heard = written_ - std::min<std::uint64_t>(delay_, written_);
        while (marks_.size() > 1 && marks_[1].outFrame <= heard) marks_.pop_front();
        data += std::size_t(n) * 4;
        frames -= std::uint32_t(n);
    }
    return true;
}

// Waits until the last frame has been heard, then reads as stopped at the end of the disc.
void CdEngine::Drain(std::unique_lock<std::mutex>& lock, std::uint64_t generation) {
    // Some devices (a sound server's plugin) never report an empty queue after the last write;
    // once the queue's own length has played out, with some slack, it counts as heard.
    const std::uint64_t start = Now();
    const std::uint64_t limit = std::uint64_t(delay_) * 1000000 / SAMPLE_RATE + 150000;
    while (generation == generation_ && !quit_) {
        lock.unlock();
        std::uint32_t delay;
        std::uint64_t now;
        {
            std::lock_guard out(outputMutex_);
            delay = output_->Delay();
            now = Now();
        }
        lock.lock();
        if (generation != generation_) return;
        delay_ = delay;
        lastWriteUs_ = now;
        if (delay == 0 || now - start > limit) {
            cursor_ = EndFrameLocked();
            mode_ = Mode::Stopped;
            closePending_ = true;
            marks_.clear();
            if (changed_) changed_();
            return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(10));
    }
}
