/*
 * Turns a list of track lengths into a drive that seems to play in real time, with no thread
 * behind it. A library operation goes through Call first, which logs it and may make it fail;
 * those that need the disc then check Readable or Usable. Play is a mode, a position and the clock
 * time at which that position held, so a change to one usually needs the others. Settle notices
 * the end of the disc only when a later call asks.
 */
#include "support/sim_drive.h"

#include <algorithm>

SimDisc SimDisc::Audio(std::vector<std::uint32_t> lengthsMs) {
    SimDisc disc;
    for (std::uint32_t length : lengthsMs) disc.tracks.push_back({length, true});
    return disc;
}

SimDrive::SimDrive(const Clock& clock, CallLog* log) : clock_(clock), log_(log) {}

void SimDrive::InsertDisc(SimDisc disc) {
    disc_ = std::move(disc);
    hasDisc_ = true;
    doorOpen_ = false;
    mode_ = Mode::Stopped;
    positionMs_ = disc_.leadInMs;
}

void SimDrive::RemoveDisc() {
    hasDisc_ = false;
    mode_ = Mode::Stopped;
    positionMs_ = 0;
}

void SimDrive::SetDoorOpen(bool open) {
    doorOpen_ = open;
    if (open) {
        mode_ = Mode::Stopped;
        positionMs_ = disc_.leadInMs;
    }
}

void SimDrive::StartPlayingAt(std::uint32_t ms) {
    PlaceAt(ms);
    mode_ = Mode::Playing;
    sinceMs_ = clock_.NowMs();
}

void SimDrive::PlaceAt(std::uint32_t ms) {
    mode_ = Mode::Stopped;
    positionMs_ = ms;
}

bool SimDrive::Call(const std::string& name, const std::string& args) {
    // Logged before the failure is looked up, so a call made to fail still shows in the log.
    if (log_) log_->Add(name + "(" + args + ")");
    return failing_.count(name) == 0;
}

bool SimDrive::ValidTrack(std::uint16_t track) const {
    return track >= 1 && track <= disc_.tracks.size();
}

// Sums the lead-in and the tracks before this one. With a lead-in of 2000 and lengths 60000 and
// 90000, track 2 starts at 62000, and track 3, one past the last, gives 152000, which
// TotalLengthMs uses as the end.
std::uint32_t SimDrive::TrackStartMs(std::uint16_t track) const {
    std::uint32_t start = disc_.leadInMs;
    for (std::uint16_t t = 1; t < track && t <= disc_.tracks.size(); ++t) {
        start += disc_.tracks[t - 1].lengthMs;
    }
    return start;
}

std::uint32_t SimDrive::TotalLengthMs() const {
    return TrackStartMs(static_cast<std::uint16_t>(disc_.tracks.size() + 1));
}

std::uint16_t SimDrive::TrackAt(std::uint32_t ms) const {
    std::uint16_t track = 1;
    for (std::uint16_t t = 2; t <= disc_.tracks.size(); ++t) {
        if (TrackStartMs(t) <= ms) track = t;
    }
    return track;
}

void SimDrive::Settle() const {
    if (mode_ != Mode::Playing) return;
    const std::uint64_t reached = positionMs_ + (clock_.NowMs() - sinceMs_);
    // With an end at 152000 and a grace of 500, the mode stays Playing until the clock reaches
    // 152500, while PositionMs holds its answer at 152000. The sum is 64-bit so that a long grace
    // cannot wrap it.
    if (reached >= static_cast<std::uint64_t>(TotalLengthMs()) + endGraceMs_) {
        mode_ = Mode::Stopped;
        positionMs_ = TotalLengthMs();
    }
}

std::uint32_t SimDrive::PositionMs() const {
    Settle();
    if (mode_ != Mode::Playing) return positionMs_;
    const std::uint64_t reached = positionMs_ + (clock_.NowMs() - sinceMs_);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(reached, TotalLengthMs()));
}

std::uint32_t SimDrive::Status() const {
    // The mode is kept underneath: when SetNotReady is undone, a drive that was playing is found
    // as far on as the time that passed meanwhile.
    if (!open_ || !hasDisc_ || doorOpen_ || notReady_) return CDAUDIO_NOT_READY;
    Settle();
    switch (mode_) {
        case Mode::Playing:
            return CDAUDIO_PLAYING;
        case Mode::Paused:
            return CDAUDIO_PAUSED;
        default:
            return CDAUDIO_STOPPED;
    }
}

void SimDrive::MoveTo(std::uint32_t ms) {
    // A seek ends a pause: the drive stands stopped at the new place.
    if (mode_ == Mode::Paused) mode_ = Mode::Stopped;
    // Signed, because the error may be negative: a seek to 100 with an error of -300 gives -200
    // and lands on 0.
    const std::int64_t landed = static_cast<std::int64_t>(ms) + seekErrorMs_;
    positionMs_ = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(landed, 0, static_cast<std::int64_t>(TotalLengthMs())));
    // Without a new start time, the time played before the seek would be added to the new
    // position.
    sinceMs_ = clock_.NowMs();
}

int SimDrive::OpenCDAudio(std::uint16_t drive) {
    if (!Call("OpenCDAudio", std::to_string(drive))) return 0;
    if (drive != workDrive_ || !Readable()) return 0;
    open_ = true;
    return 1;
}

int SimDrive::CloseCDAudio() {
    if (!Call("CloseCDAudio")) return 0;
    // Closing does not stop play: the mode and the clock run on, and a later OpenCDAudio finds the
    // drive still playing.
    open_ = false;
    return 1;
}

int SimDrive::GetCDAudioTracks(std::uint16_t* count) {
    if (!Call("GetCDAudioTracks") || !Usable()) return 0;
    *count = static_cast<std::uint16_t>(disc_.tracks.size());
    return 1;
}

int SimDrive::GetCDAudioCurrentTrack(std::uint16_t* track) {
    if (!Call("GetCDAudioCurrentTrack") || !Usable()) return 0;
    *track = TrackAt(PositionMs());
    return 1;
}

int SimDrive::IsCDAudioTrack(std::uint16_t track, int* isAudio) {
    if (!Call("IsCDAudioTrack", std::to_string(track)) || !Usable() || !ValidTrack(track)) {
        return 0;
    }
    *isAudio = disc_.tracks[track - 1].audio ? 1 : 0;
    return 1;
}

int SimDrive::GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) {
    if (!Call("GetCDAudioTrackStartPosition", std::to_string(track)) || !Usable() ||
        !ValidTrack(track)) {
        return 0;
    }
    *ms = TrackStartMs(track);
    return 1;
}

int SimDrive::GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) {
    if (!Call("GetCDAudioTrackLength", std::to_string(track)) || !Usable() || !ValidTrack(track)) {
        return 0;
    }
    *ms = disc_.tracks[track - 1].lengthMs;
    return 1;
}

int SimDrive::GetCDAudioTotalLength(std::uint32_t* ms) {
    if (!Call("GetCDAudioTotalLength") || !Usable()) return 0;
    *ms = TotalLengthMs();
    return 1;
}

int SimDrive::GetCDAudioPosition(std::uint32_t* ms) {
    if (!Call("GetCDAudioPosition") || !Usable()) return 0;
    *ms = PositionMs();
    return 1;
}

int SimDrive::GetCDAudioCurrentTrackPosition(std::uint32_t* ms) {
    if (!Call("GetCDAudioCurrentTrackPosition") || !Usable()) return 0;
    const std::uint32_t position = PositionMs();
    // Position 65000 in a track that starts at 62000 gives 3000; inside the lead-in the answer is
    // 0.
    const std::uint32_t start = TrackStartMs(TrackAt(position));
    *ms = position > start ? position - start : 0;
    return 1;
}

int SimDrive::SeekCDAudio(std::uint32_t ms) {
    if (!Call("SeekCDAudio", std::to_string(ms)) || !Usable() || ms > TotalLengthMs()) return 0;
    // Play that has already run out must become Stopped first, or MoveTo would let it play on from
    // the target.
    Settle();
    MoveTo(ms);
    return 1;
}

int SimDrive::SeekCDAudioCurrentTrack(std::uint32_t ms) {
    if (!Call("SeekCDAudioCurrentTrack", std::to_string(ms)) || !Usable()) return 0;
    // The offset is bound by the end of the disc, not of the track: 70000 from a track 1 starting
    // at 2000 lands at 72000, inside track 2 if track 1 lasts 60000.
    const std::uint32_t target = TrackStartMs(TrackAt(PositionMs())) + ms;
    if (target > TotalLengthMs()) return 0;
    Settle();
    MoveTo(target);
    return 1;
}

int SimDrive::PlayCDAudio() {
    if (!Call("PlayCDAudio") || !Usable()) return 0;
    // A new start time during play would drop the time already played, so a repeated call changes
    // nothing.
    if (mode_ != Mode::Playing) {
        mode_ = Mode::Playing;
        sinceMs_ = clock_.NowMs();
    }
    return 1;
}

int SimDrive::PauseCDAudio() {
    if (!Call("PauseCDAudio") || !Usable()) return 0;
    if (Status() == CDAUDIO_PLAYING) {
        // Must come before the mode changes, since PositionMs adds the elapsed time only while
        // playing.
        positionMs_ = PositionMs();
        mode_ = Mode::Paused;
    }
    return 1;
}

int SimDrive::StopCurrentCDAudio() {
    if (!Call("StopCurrentCDAudio") || !Usable()) return 0;
    positionMs_ = PositionMs();
    mode_ = Mode::Stopped;
    return 1;
}

std::uint32_t SimDrive::GetCDAudioStatus() {
    // The result of Call is dropped, so Fail has no effect on this operation beyond the log entry.
    Call("GetCDAudioStatus");
    return Status();
}

int SimDrive::EnableCDAudioVolumeControl(int enable) {
    return Call("EnableCDAudioVolumeControl", std::to_string(enable)) ? 1 : 0;
}

int SimDrive::SetCDAudioPlayModes(int repeat, int single) {
    return Call("SetCDAudioPlayModes", std::to_string(repeat) + ", " + std::to_string(single)) ? 1
                                                                                               : 0;
}

int SimDrive::BAYKIT_GetWorkDrive(std::uint16_t* drive) {
    if (!Call("BAYKIT_GetWorkDrive")) return 0;
    *drive = workDrive_;
    return 1;
}

int SimDrive::BAYKIT_IsDoorOpened(int* open) {
    if (!Call("BAYKIT_IsDoorOpened")) return 0;
    *open = doorOpen_ ? 1 : 0;
    return 1;
}

int SimDrive::BAYKIT_Eject(int open, int reserved) {
    if (!Call("BAYKIT_Eject", std::to_string(open) + ", " + std::to_string(reserved))) return 0;
    SetDoorOpen(open != 0);
    return 1;
}

int SimDrive::BAYKIT_GetCDTitle(std::uint16_t* discKind) {
    // Readable rather than Usable: the disc kind can be asked before the audio device is opened.
    if (!Call("BAYKIT_GetCDTitle") || !Readable()) return 0;
    *discKind = disc_.kind;
    return 1;
}
