// The engine's two threads: the reader fills the read-ahead from the disc as fast as the disc
// gives it, the writer drains it into the output at the output's pace. A slow or failing read
// holds up only the reader, so the sound goes on while the read-ahead lasts.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cdd/engine/cd_engine.h"

namespace {

constexpr std::uint32_t FIRST_READ_SECTORS = 4;  // ~53 ms: the first sound comes soon
constexpr std::uint32_t READ_SECTORS = 27;       // ~0.36 s once some audio is buffered
constexpr std::uint32_t WRITE_SECTORS = 4;
constexpr int READ_ATTEMPTS = 3;  // for the first sector of a bad run; the rest get one each

std::uint64_t SteadyUs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

}  // namespace

void CdEngine::Writer() {
    pthread_setname_np(pthread_self(), "playback");
    std::unique_lock lock(mutex_);
    PreloadOutput(lock);
    while (!quit_) {
        wake_.wait(lock, [&] {
            return quit_ || dropPending_ || closePending_ ||
                   (mode_ == Mode::Playing && WriterHasWorkLocked());
        });
        if (quit_) break;
        if (dropPending_ || closePending_) {
            const bool drop = dropPending_;
            const bool close = closePending_ && mode_ != Mode::Playing;
            dropPending_ = false;
            closePending_ = false;
            std::lock_guard out(outputMutex_);
            // Only what was written needs dropping: a fresh output is not made again for nothing,
            // and one about to close is closed as it is.
            if (output_ && outputOpen_ && close) {
                output_->Close();
                outputOpen_ = false;
                outputDirty_ = false;
            } else if (output_ && outputOpen_ && drop && outputDirty_) {
                output_->Drop();
                outputDirty_ = false;
            }
        }
        if (mode_ == Mode::Playing && WriterHasWorkLocked()) WriteChunk(lock);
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

bool CdEngine::WriterHasWorkLocked() const {
    return disc_ && (!ring_.Empty() || readFailed_ || readSector_ >= disc_->Toc().leadOutSector);
}

void CdEngine::WriteChunk(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = generation_;
    if (!disc_->Present()) {
        FaultLocked("the disc or its drive is gone");
        return;
    }
    if (ring_.Empty()) {
        Drain(lock, generation, readFailed_);
        return;
    }
    const std::uint64_t first = ring_.Play();
    const std::uint32_t sector = ring_.SectorAt(first);
    std::uint32_t count = 1;
    while (count < WRITE_SECTORS && first + count < ring_.Head() &&
           ring_.SectorAt(first + count) == sector + count) {
        ++count;
    }
    std::uint8_t buf[WRITE_SECTORS * SECTOR_BYTES];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(buf + std::size_t(i) * SECTOR_BYTES, ring_.DataAt(first + i), SECTOR_BYTES);
    }
    const std::uint32_t skip = playSkip_;
    const std::uint32_t frames = count * FRAMES_PER_SECTOR - skip;
    const std::uint64_t discFrame = std::uint64_t(sector) * FRAMES_PER_SECTOR + skip;
    if (gain_[0] != 65535 || gain_[1] != 65535) {
        auto* s = reinterpret_cast<std::int16_t*>(buf + std::size_t(skip) * 4);
        for (std::size_t i = 0; i < std::size_t(frames) * 2; i += 2) {
            s[i] = std::int16_t(std::int32_t(s[i]) * std::int32_t(gain_[0]) / 65535);
            s[i + 1] = std::int16_t(std::int32_t(s[i + 1]) * std::int32_t(gain_[1]) / 65535);
        }
    }
    if (discFrame != nextDiscFrame_) marks_.push_back({written_, discFrame});
    nextDiscFrame_ = discFrame + frames;
    ring_.Advance(count);
    playSkip_ = 0;
    readerWake_.notify_all();  // room for the reader
    lock.unlock();
    const bool written = WriteAll(buf + std::size_t(skip) * 4, frames, generation);
    lock.lock();
    if (generation != generation_ || written) return;
    std::string why;
    {
        std::lock_guard out(outputMutex_);
        why = output_->Failure();
    }
    LoseOutputLocked(why.empty() ? "the device failed" : why);
}

// False when the device is lost; true when everything was written or the write was cut short
// by a newer command.
bool CdEngine::WriteAll(const std::uint8_t* data, std::uint32_t frames, std::uint64_t generation) {
    while (frames > 0) {
        if (generation != generation_) return true;
        long n;
        std::uint32_t delay = 0;
        std::uint64_t now = 0;
        const std::uint64_t issued = Now();  // nothing of this write plays before it is made
        {
            std::lock_guard out(outputMutex_);
            n = output_->Write(data, frames);
            if (n > 0) {
                outputDirty_ = true;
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
        delay_ = delay;
        lastWriteUs_ = now;
        if (!runStarted_) {
            runStarted_ = true;
            runSinceUs_ = issued;
        }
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

// Waits until the last frame has been heard.
void CdEngine::Drain(std::unique_lock<std::mutex>& lock, std::uint64_t generation, bool failed) {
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
            delay = outputOpen_ ? output_->Delay() : 0;
            now = Now();
        }
        lock.lock();
        if (generation != generation_) return;
        delay_ = delay;
        lastWriteUs_ = now;
        if (delay == 0 || now - start > limit) {
            if (failed) {
                FaultLocked(readFailure_);
                return;
            }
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

void CdEngine::Reader() {
    pthread_setname_np(pthread_self(), "disc reader");
    std::unique_lock lock(mutex_);
    while (!quit_) {
        readerWake_.wait(lock, [&] { return quit_ || ReaderHasWorkLocked(); });
        if (quit_) break;
        ReadChunk(lock);
    }
}

// Only while playing: a paused or stopped drive is left alone, so it may spin down.
bool CdEngine::ReaderHasWorkLocked() const {
    return disc_ && mode_ == Mode::Playing && !readFailed_ &&
           readSector_ < disc_->Toc().leadOutSector && ring_.Ahead() < tuning_.aheadSectors;
}

void CdEngine::ReadChunk(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<DiscSource> disc = disc_;
    const std::uint64_t generation = readGeneration_;
    const std::uint32_t sector = readSector_;
    const std::uint64_t room = tuning_.aheadSectors - ring_.Ahead();
    const std::uint32_t want =
        ring_.Ahead() < 2 * FIRST_READ_SECTORS ? FIRST_READ_SECTORS : READ_SECTORS;
    const auto count =
        std::uint32_t(std::min<std::uint64_t>({want, AudioRunEndLocked(sector) - sector, room}));
    reading_ = true;
    lock.unlock();

    const std::uint64_t readFrom = SteadyUs();  // a failing read's own time counts as failing
    std::vector<std::uint8_t> buf(std::size_t(count) * SECTOR_BYTES);
    std::vector<bool> bad(count, false);
    bool current = true;
    if (!disc->ReadAround(sector, count, buf.data(), &bad))
        current = ReadPlain(*disc, sector, count, buf.data(), &bad, generation);

    lock.lock();
    reading_ = false;
    if (!current || generation != readGeneration_ || disc != disc_ || quit_) return;
    const std::uint64_t index = ring_.Head();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(ring_.Append(sector + i), buf.data() + std::size_t(i) * SECTOR_BYTES,
                    SECTOR_BYTES);
    }
    readSector_ =
        std::uint32_t(NextAudioFrameLocked(std::uint64_t(sector + count) * FRAMES_PER_SECTOR) /
                      FRAMES_PER_SECTOR);
    NoteReadsLocked(index, sector, bad, readFrom);
    wake_.notify_all();
}

// Retries what fails, then reads sector by sector: what still reads is kept, the rest becomes
// silence. False when the reads were given up because the position is no longer wanted.
bool CdEngine::ReadPlain(DiscSource& disc, std::uint32_t sector, std::uint32_t count,
                         std::uint8_t* buf, std::vector<bool>* bad, std::uint64_t readGeneration) {
    if (disc.ReadSectors(sector, count, buf)) return true;
    if (!PauseAfterFailure(readGeneration)) return false;
    std::uint32_t run = badRun_;  // only this thread changes it
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* at = buf + std::size_t(i) * SECTOR_BYTES;
        const int attempts = run == 0 ? READ_ATTEMPTS : 1;
        bool ok = false;
        for (int attempt = 0; attempt < attempts && !ok; ++attempt) {
            ok = disc.ReadSectors(sector + i, 1, at);
            if (!ok && !PauseAfterFailure(readGeneration)) return false;
        }
        if (ok) {
            run = 0;
        } else {
            std::memset(at, 0, SECTOR_BYTES);
            (*bad)[i] = true;
            ++run;
        }
    }
    return true;
}

// False when the wait was cut short because the reads are no longer wanted.
bool CdEngine::PauseAfterFailure(std::uint64_t readGeneration) {
    std::unique_lock lock(mutex_);
    readerWake_.wait_for(lock, std::chrono::milliseconds(tuning_.failurePauseMs),
                         [&] { return quit_ || readGeneration != readGeneration_; });
    return !quit_ && readGeneration == readGeneration_;
}

// Keeps count of the current run of unreadable sectors. One that grows too long ends the
// read-ahead where it began: the writer plays the good audio before it, then the disc goes
// not ready.
void CdEngine::NoteReadsLocked(std::uint64_t firstIndex, std::uint32_t firstSector,
                               const std::vector<bool>& bad, std::uint64_t readFromUs) {
    if (badRunGeneration_ != readGeneration_) {  // a run from before a jump ends there
        badRunGeneration_ = readGeneration_;
        badRun_ = 0;
        failingSinceUs_ = 0;
    }
    for (std::size_t i = 0; i < bad.size(); ++i) {
        if (!bad[i]) {
            badRun_ = 0;
            failingSinceUs_ = 0;
            continue;
        }
        if (badRun_ == 0) {
            badRunIndex_ = firstIndex + i;
            badRunSector_ = firstSector + std::uint32_t(i);
        }
        ++badRun_;
    }
    if (badRun_ == 0) return;
    const std::uint64_t now = SteadyUs();
    if (failingSinceUs_ == 0) failingSinceUs_ = readFromUs;
    const bool tooLong = badRun_ > tuning_.unreadableSectors ||
                         now - failingSinceUs_ > std::uint64_t(tuning_.failingMs) * 1000;
    if (!tooLong) return;
    readFailed_ = true;
    ring_.TruncateAt(badRunIndex_);
    readFailure_ = "the disc cannot be read from " +
                   MinSec(std::uint64_t(badRunSector_) * FRAMES_PER_SECTOR) + " on (" +
                   std::to_string(badRun_) + " sectors unreadable in a row)";
    badRun_ = 0;
    failingSinceUs_ = 0;
    wake_.notify_all();
}
