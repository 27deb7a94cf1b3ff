// The engine's commands and questions: what they do to the read-ahead, and positions taken from
// the marks that map the output stream back to disc positions, so that a position is what is
// being heard.
#include "cdd/engine/cd_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/cdaudio/cd_audio.h"

namespace {

std::uint32_t SectorToMs(std::uint64_t sector) {
    return std::uint32_t((sector * 40 + 2) / 3);
}

}  // namespace

CdEngine::CdEngine(AudioOutputFactory outputs, Clock clock, CdEngineTuning tuning)
    : outputs_(std::move(outputs)),
      clock_(std::move(clock)),
      tuning_(tuning),
      ring_(tuning.aheadSectors + tuning.historySectors) {
    writer_ = std::thread([this] { Writer(); });
    reader_ = std::thread([this] { Reader(); });
}

CdEngine::~CdEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        ++generation_;
        ++readGeneration_;
        if (disc_) disc_->Interrupt();
    }
    if (output_) output_->Interrupt();
    wake_.notify_all();
    readerWake_.notify_all();
    reader_.join();
    writer_.join();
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
    if (disc_ && reading_) disc_->Interrupt();
    fault_ = false;
    disc_ = std::move(disc);
    cursor_ = std::uint64_t(disc_->Toc().tracks.front().startSector) * FRAMES_PER_SECTOR;
    marks_.clear();
    ring_.Clear();
    ++readGeneration_;
    readFailed_ = false;
}

void CdEngine::Unload() {
    std::lock_guard lock(mutex_);
    HaltLocked(Mode::NotReady);
    if (disc_ && reading_) disc_->Interrupt();
    disc_.reset();
    ring_.Clear();
    ++readGeneration_;
    readFailed_ = false;
}

bool CdEngine::Loaded() const {
    std::lock_guard lock(mutex_);
    return disc_ != nullptr;
}

// Everything queued is thrown away: the writer drops it, and positions read the cursor until
// it writes again.
void CdEngine::RestartLocked() {
    ++generation_;
    dropPending_ = true;
    marks_.clear();
    marks_.push_back({written_, cursor_});
    runFromOut_ = written_;
    runStarted_ = false;
    nextDiscFrame_ = cursor_;
    reportedFloor_ = cursor_;
    delay_ = 0;
    if (output_) output_->Interrupt();
    wake_.notify_all();
}

// Plays on from `frame`: at once when the read-ahead holds it, else the reader starts there.
void CdEngine::PlaceReaderLocked(std::uint64_t frame) {
    frame = NextAudioFrameLocked(frame);
    const auto sector = std::uint32_t(frame / FRAMES_PER_SECTOR);
    playSkip_ = std::uint32_t(frame % FRAMES_PER_SECTOR);
    if (frame < EndFrameLocked() && ring_.Seek(sector)) return;
    playSkip_ = frame < EndFrameLocked() ? playSkip_ : 0;
    ring_.Clear();
    readSector_ = sector;
    ++readGeneration_;
    readFailed_ = false;
    if (reading_) disc_->Interrupt();
    readerWake_.notify_all();
}

// A paused or stopped disc holds no output, so a sound server restarted meanwhile does not
// matter, and a stop never makes a stream only to drop it.
void CdEngine::HaltLocked(Mode mode) {
    if (mode_ == Mode::Playing) cursor_ = HeardFrameLocked();
    mode_ = mode;
    closePending_ = true;
    RestartLocked();
}

std::string CdEngine::MinSec(std::uint64_t frame) {
    const std::uint64_t s = frame / SAMPLE_RATE;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
    return text;
}

void CdEngine::FaultLocked(const std::string& why) {
    std::fprintf(stderr, "spindle-cdd: %s; not ready\n", why.c_str());
    fault_ = true;
    HaltLocked(Mode::NotReady);
    if (changed_) changed_();
}

void CdEngine::LoseOutputLocked(const std::string& why) {
    HaltLocked(Mode::Paused);
    std::fprintf(stderr, "spindle-cdd: the sound output was lost (%s); paused at %s\n", why.c_str(),
                 MinSec(cursor_).c_str());
    if (changed_) changed_();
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
    const std::uint64_t clocked = !runStarted_ || now < runSinceUs_
                                      ? 0
                                      : ((now - runSinceUs_) * SAMPLE_RATE + 500000) / 1000000;
    heard = std::min(heard, runFromOut_ + clocked);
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

// The first sector after the audio run that `sector` lies in: a data track's start or the end.
std::uint32_t CdEngine::AudioRunEndLocked(std::uint32_t sector) const {
    std::uint32_t end = disc_->Toc().leadOutSector;
    const auto& tracks = disc_->Toc().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const std::uint32_t stop = t.startSector + t.sectorCount;
        if (!t.audio && t.startSector > sector) end = std::min(end, t.startSector);
        // An audio track followed by a session gap ends the run where it ends.
        const bool gap = i + 1 < tracks.size() && stop < tracks[i + 1].startSector;
        if (t.audio && gap && stop > sector) end = std::min(end, stop);
    }
    return end;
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
        PlaceReaderLocked(cursor_);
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
        if (!outputOpen_) outputDirty_ = false;
        outputOpen_ = true;
    }
    mode_ = Mode::Playing;
    closePending_ = false;
    awaitingFirstWrite_ = true;
    RestartLocked();
    PlaceReaderLocked(cursor_);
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
        PlaceReaderLocked(cursor_);
    }
}

void CdEngine::Volume(std::uint32_t* left, std::uint32_t* right, bool* mute) const {
    std::lock_guard lock(mutex_);
    *left = level_[0];
    *right = level_[1];
    *mute = muted_;
}
