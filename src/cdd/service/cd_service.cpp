// Requests of the CD-audio and drive clients, answered from the engine and the drive.
#include "cdd/service/cd_service.h"

#include <algorithm>
#include <utility>

#include "platform/cdaudio/cd_audio.h"
#include "protocol/titles_wire.h"

using cdservice::Verb;
using Reply = cdservice::Reply;

using cdservice::Fail;
using cdservice::Ok;

namespace {

constexpr const char* NO_DISC = "no disc";
constexpr const char* NO_TRACK = "no such track";

Reply OkIf(bool ok, const char* why) {
    return ok ? Ok() : Fail(why);
}

// The title board answers in wire lines already.
Reply FromLine(const std::string& line) {
    // Parsing serves only to tell success from failure; the values are dropped and the original
    // text is passed on, as it is in wire form already. The board's own reason is replaced by a
    // fixed one.
    std::vector<std::string> values;
    std::string why;
    if (!cdservice::ParseReply(line, &values, &why)) return Fail("no titles for that track");
    // A bare "OK" has nothing after it and gives an empty answer; "OK 5 x" gives "5 x".
    return Ok(line.size() > 3 ? line.substr(3) : std::string());
}

}  // namespace

CdService::CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
                     std::function<void(bool)> trayMoved, std::function<void()> engineChanged)
    : drive_(std::move(drive)),
      engine_(std::move(outputs)),
      trayMoved_(std::move(trayMoved)),
      driveDone_(engineChanged) {
    // driveDone_ holds its own copy, made above, so the function can be moved away in the last
    // registration. Without a function nothing is registered and the worker skips its call too.
    if (engineChanged) {
        titles_.OnChange(engineChanged);
        drive_->OnChange(engineChanged);  // a tray or disc changed: its state is pushed at once
        engine_.OnChange(std::move(engineChanged));
    }
}

// Waits for the command that is running, which can take as long as the drive does. Commands still
// queued behind it are dropped, and their finish functions do not run.
CdService::~CdService() {
    {
        std::lock_guard lock(driveMutex_);
        // Set under the mutex, so the worker cannot check the flag, miss the change and then sleep
        // through the notification.
        driveStop_ = true;
    }
    driveWake_.notify_all();
    if (driveThread_.joinable()) driveThread_.join();
}

// One drive command at a time, in the order asked, as the drive itself takes them.
void CdService::DriveWorker() {
    for (;;) {
        std::shared_ptr<DriveJob> job;
        {
            std::unique_lock lock(driveMutex_);
            driveWake_.wait(lock, [this] { return driveStop_ || !driveQueue_.empty(); });
            if (driveStop_) return;
            // The job stays at the front while it runs, so that OnDrive() can join it and
            // DriveBusy() and KindQueued() count it. Only this thread removes jobs, so the front
            // is still the same one afterwards.
            job = driveQueue_.front();
        }
        // Runs without the lock, so requests can be queued during a slow command. The job holds
        // its own reference to the drive, which keeps it alive even if OpenImage() replaces drive_
        // meanwhile.
        job->work(*job->drive);
        {
            std::lock_guard lock(driveMutex_);
            driveQueue_.pop_front();
            doneJobs_.push_back(job);
        }
        // Two kinds of waiters: the condition variable wakes a blocking Handle(), while driveDone_
        // tells the owner that TakeFinished() has something to collect. driveDone_ runs on this
        // worker thread.
        driveDoneWake_.notify_all();
        if (driveDone_) driveDone_();
    }
}

// Splits a request in two: `work` runs on the worker and may touch the drive, `finish` runs later
// in FinishDriveWork() and may touch the engine. The reply returned here is a placeholder whenever
// deferred_ is set. For an image both parts run at once and the reply is final.
Reply CdService::OnDrive(Verb verb, std::function<void(DriveUnit&)> work,
                         std::function<Reply()> finish) {
    if (drive_->IsImage()) {
        work(*drive_);
        return finish();
    }
    std::lock_guard lock(driveMutex_);
    // The same question asked again while the drive works on it waits for the same answer: a
    // second client's OPEN does not spin the disc up twice.
    for (const auto& queued : driveQueue_) {
        // A joined request drops its own work and finish and shares those of the first. Eject is
        // left out, since two of them may ask for opposite directions. The drive is compared too,
        // because jobs for a replaced drive may still be queued.
        if (queued->verb == verb && queued->drive == drive_ && verb != Verb::Eject) {
            deferred_ = queued;
            return Ok();
        }
    }
    auto job = std::make_shared<DriveJob>();
    job->work = std::move(work);
    job->finish = std::move(finish);
    job->drive = drive_;
    job->verb = verb;
    driveQueue_.push_back(job);
    // The thread starts with the first job, so a service that only plays images has none.
    if (!driveThread_.joinable()) driveThread_ = std::thread([this] { DriveWorker(); });
    driveWake_.notify_all();
    // A tray move is answered at once: a real tray moves for seconds, and nobody waits for it.
    if (verb != Verb::Eject) deferred_ = job;
    // Begin() discards this reply when a job was deferred; for Eject it is the actual answer.
    return Ok();
}

bool CdService::DriveBusy() {
    std::lock_guard lock(driveMutex_);
    return !driveQueue_.empty();
}

// Runs the finish functions in the caller's thread, not the worker's, because they use the engine,
// the titles and drive_ without a lock.
void CdService::FinishDriveWork() {
    std::vector<std::shared_ptr<DriveJob>> done;
    {
        std::lock_guard lock(driveMutex_);
        // Swapped out under the lock and processed without it, so the worker can go on with its
        // next job meanwhile.
        done.swap(doneJobs_);
    }
    for (const auto& job : done) {
        // Finish runs once per job and its answer is copied to each ticket. It also runs for a job
        // without tickets, an Eject or an identification, where only its side effects count.
        const std::string answer = cdservice::FormatReply(job->finish());
        for (Ticket t : job->tickets)
            finished_.push_back({t, answer, cdservice::SpecOf(job->verb).changes});
    }
}

// Returns 0 when *answer is complete. Otherwise *answer is empty and the ticket returned turns up
// later in TakeFinished() with the answer.
CdService::Ticket CdService::Begin(const std::string& request, std::string* answer) {
    // A job left over from an earlier request would make this one look deferred even if it is
    // answered at once.
    deferred_.reset();
    *answer = Handlers().Handle(*this, request, debugVerbs_);
    if (!deferred_) return 0;
    const Ticket ticket = ++lastTicket_;
    {
        std::lock_guard lock(driveMutex_);
        // The worker may have finished the job by now, but its answer is not formed before
        // FinishDriveWork() takes it, so the ticket added here still gets it.
        deferred_->tickets.push_back(ticket);
    }
    deferred_.reset();
    answer->clear();
    return ticket;
}

std::vector<CdService::Finished> CdService::TakeFinished() {
    FinishDriveWork();
    // Empties the list as it returns it, so each answer is handed out once.
    return std::exchange(finished_, {});
}

// The blocking form of Begin(): waits for the drive and returns the final answer. Do not call it
// from the worker thread, which has to finish the job being waited for.
std::string CdService::Handle(const std::string& request) {
    std::string answer;
    const Ticket ticket = Begin(request, &answer);
    while (ticket != 0) {
        FinishDriveWork();
        // Several jobs may have finished together. Answers for other tickets stay in finished_ for
        // TakeFinished().
        for (auto it = finished_.begin(); it != finished_.end(); ++it) {
            if (it->ticket == ticket) {
                answer = it->answer;
                finished_.erase(it);
                return answer;
            }
        }
        std::unique_lock lock(driveMutex_);
        // The condition is checked under the lock, so a job that ended after FinishDriveWork()
        // above is noticed at once. The job may be someone else's, hence the outer loop.
        driveDoneWake_.wait(lock, [this] { return !doneJobs_.empty(); });
    }
    return answer;
}

bool CdService::Playing() const {
    return engine_.Status() == CDAUDIO_PLAYING;
}

void CdService::Load(std::unique_ptr<DiscSource> disc) {
    // Contents and text are read first, because the disc belongs to the engine after the move and
    // the pointer is empty.
    const DiscToc toc = disc->Toc();
    const DiscTitles text = TitlesOf(disc->Text());
    engine_.Load(std::move(disc));
    // The number goes out with the contents and the state, so clients can tell a newly loaded disc
    // from the one before.
    ++discs_;
    titles_.DiscLoaded(toc, text);
}

void CdService::Unload() {
    engine_.Unload();
    titles_.DiscGone();
}

// Relies on the numeric order of the status codes: a loaded disc whose status is above
// CDAUDIO_PLAYING does not count as usable.
bool CdService::Adoptable() const {
    return engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING;
}

bool CdService::Paused() const {
    return engine_.Status() == CDAUDIO_PAUSED;
}

Reply CdService::TocReply() const {
    const DiscToc* toc = Adoptable() ? engine_.Toc() : nullptr;
    if (!toc) return Fail(NO_DISC);
    cdservice::WireToc wire;
    wire.disc = discs_;
    wire.kind = DiscKindOf(*toc);
    engine_.TotalMs(&wire.totalMs);
    // The engine counts tracks from 1, so index 0 asks for track 1. A longer list is cut at
    // MAX_TRACKS.
    for (std::size_t i = 0; i < toc->tracks.size() && i < cdservice::MAX_TRACKS; ++i) {
        cdservice::TocTrack t;
        engine_.TrackStartMs(std::uint16_t(i + 1), &t.startMs);
        engine_.TrackLengthMs(std::uint16_t(i + 1), &t.lengthMs);
        t.audio = toc->tracks[i].audio;
        wire.tracks.push_back(t);
    }
    return Ok(cdservice::FormatToc(wire));
}

// Answers at once if a disc is already loaded; otherwise the worker reads the disc and the finish
// function loads it, after checking that nothing changed in between.
Reply CdService::OnOpen(const Request& r) {
    if (r.args[0] != WORK_DRIVE_INDEX)
        return Fail("only drive " + std::to_string(WORK_DRIVE_INDEX) + " plays here");
    if (Adoptable()) return TocReply();  // adopt what plays
    struct Opened {
        std::unique_ptr<DiscSource> disc;
        std::string error;
    };
    // Shared by both functions: the worker fills it, and the finish function reads it once the job
    // is done. Shared ownership also keeps it alive if the job is dropped.
    auto opened = std::make_shared<Opened>();
    const std::shared_ptr<DriveUnit> drive = drive_;
    // Remembered to notice an Eject that arrives during the read: it raises trayMoves_, and the
    // finish function then refuses the disc instead of loading one that may have left the tray.
    const std::uint32_t moves = trayMoves_;
    return OnDrive(
        Verb::Open, [opened](DriveUnit& d) { opened->disc = d.OpenDisc(&opened->error); },
        [this, opened, drive, moves]() -> Reply {
            // Loaded meanwhile (another client's OPEN, an image opened): that one is adopted.
            if (Adoptable()) return TocReply();
            if (drive != drive_ || moves != trayMoves_)
                return Fail(drive->Path() + ": the tray moved while the disc was read");
            if (!opened->disc) return Fail(opened->error);
            Load(std::move(opened->disc));
            return TocReply();
        });
}

bool CdService::KindQueued() {
    std::lock_guard lock(driveMutex_);
    return std::any_of(driveQueue_.begin(), driveQueue_.end(),
                       [](const auto& job) { return job->verb == Verb::Kind; });
}

// Starts reading the kind of a disc that the drive sees but has not identified, and sets
// nextLookMs_ to the time of the next look. 0 means that no timed look is needed.
void CdService::IdentifyDisc(std::uint64_t nowMs) {
    nextLookMs_ = 0;
    if (drive_->IsImage() || Adoptable()) return;
    const DriveUnit::Seen seen = drive_->KindSeen();
    // A change of tray or disc since the last look skips the waiting time after a failed attempt,
    // so a newly inserted disc is read at once.
    const bool changed = seen.trayKnown != identifySeen_.trayKnown ||
                         seen.trayOpen != identifySeen_.trayOpen || seen.disc != identifySeen_.disc;
    identifySeen_ = seen;
    if (seen.kindKnown) return;
    // Nothing to identify now: a look now and then still finds a drive plugged in meanwhile.
    if (!seen.disc) {
        nextLookMs_ = nowMs + IDENTIFY_AGAIN_MS;
        return;
    }
    if (KindQueued()) return;  // its end wakes the service
    // The same disc was tried recently: wait until the time set when that read finished.
    if (!changed && nowMs < identifyAtMs_) {
        nextLookMs_ = identifyAtMs_;
        return;
    }
    OnKind({});
    deferred_.reset();  // nobody waits for this one's answer
}

// Returns false when no look is planned. A time already past gives 0, since the unsigned
// difference would otherwise wrap to a huge wait.
bool CdService::MsUntilIdentify(std::uint64_t nowMs, std::uint32_t* ms) const {
    if (nextLookMs_ == 0) return false;
    *ms = nextLookMs_ > nowMs ? std::uint32_t(nextLookMs_ - nowMs) : 0;
    return true;
}

Reply CdService::OnKind(const Request&) {
    if (Adoptable()) return Ok(DiscKindOf(*engine_.Toc()));
    struct Kind {
        bool ok = false;
        std::uint16_t kind = 0;
        std::string error;
    };
    auto read = std::make_shared<Kind>();
    return OnDrive(
        Verb::Kind, [read](DriveUnit& d) { read->ok = d.DiscKind(&read->kind, &read->error); },
        [this, read]() -> Reply {
            // A disc that could not be identified is tried again a little later, not at once.
            identifyAtMs_ = cdservice::MonotonicMs() + IDENTIFY_AGAIN_MS;
            // Checked again, because a disc may have been loaded while this read waited its turn;
            // its contents then decide.
            if (Adoptable()) return Ok(DiscKindOf(*engine_.Toc()));
            return read->ok ? Ok(read->kind) : Fail(read->error);
        });
}

// Answers without waiting for the tray, so the reply does not say whether the tray moved.
Reply CdService::OnEject(const Request& r) {
    const bool open = r.args[0] != 0;
    // Done before the move is queued, so the engine lets go of the disc even if the drive is still
    // busy with another command.
    if (open) Unload();
    // Closing counts as well as opening: in both cases a disc read by an OPEN still under way is
    // no longer accepted.
    ++trayMoves_;
    if (drive_->IsImage()) {
        bool was = false;
        drive_->TrayOpen(&was);
        drive_->MoveTray(open);
        // Reported only on a real change, so ejecting an image twice announces one opening.
        if (was != open && trayMoved_) trayMoved_(open);
        return Ok();
    }
    return OnDrive(
        Verb::Eject, [open](DriveUnit& d) { d.MoveTray(open); }, [] { return Ok(); });
}

Reply CdService::OnDoor(const Request&) {
    bool seen = false;
    // While the drive works, the tray state it last saw is answered at once, instead of queueing
    // behind a command that may take seconds. If none was seen, the question is queued like the
    // others.
    if (DriveBusy() && drive_->TraySeen(&seen)) return Ok(seen ? 1 : 0);
    struct Tray {
        bool ok = false, open = false;
    };
    auto tray = std::make_shared<Tray>();
    return OnDrive(
        Verb::Door, [tray](DriveUnit& d) { tray->ok = d.TrayOpen(&tray->open); },
        [tray]() -> Reply {
            return tray->ok ? Ok(tray->open ? 1 : 0) : Fail("the tray cannot be read");
        });
}

bool CdService::OpenImage(const std::string& path, std::string* why) {
    // The new image is opened completely before the current disc is touched, so a wrong path or an
    // unreadable image leaves playback as it was.
    std::shared_ptr<DriveUnit> drive = CreateDriveUnit(path);
    if (!drive->IsImage()) {
        *why = path + ": not a disc image";
        return false;
    }
    auto disc = drive->OpenDisc(why);
    if (!disc) return false;
    Unload();
    // Work queued for the drive it replaces goes on with that one, and loads nothing over this.
    drive_ = std::move(drive);
    Load(std::move(disc));
    // To a panel this is a disc taken out and another put in: it opens the new one.
    if (trayMoved_) {
        trayMoved_(true);
        trayMoved_(false);
    }
    return true;
}

// Builds a snapshot without sending the drive a command: tray and medium come from what the drive
// has already seen.
cdservice::ServiceState CdService::State() const {
    cdservice::ServiceState s;
    engine_.Volume(&s.left, &s.right, &s.mute);
    s.disc = discs_;
    s.titles = titles_.Current().generation;
    s.status = engine_.Status();
    const DriveUnit::Seen seen = drive_->KindSeen();
    s.tray = !seen.trayKnown ? cdservice::TRAY_NOT_SEEN
             : seen.trayOpen ? cdservice::TRAY_SEEN_OPEN
                             : cdservice::TRAY_SEEN_CLOSED;
    // A disc in the engine decides over what the drive saw, as its contents are known.
    if (Adoptable()) {
        s.medium = cdservice::MEDIUM_KNOWN;
        s.kind = DiscKindOf(*engine_.Toc());
    } else if (seen.kindKnown) {
        s.medium = cdservice::MEDIUM_KNOWN;
        s.kind = seen.kind;
    } else {
        // Pending means that a disc is there but its kind has not been read yet.
        s.medium = seen.disc ? cdservice::MEDIUM_PENDING : cdservice::MEDIUM_NONE;
    }
    std::uint16_t track = 0;
    const DiscToc* toc = engine_.Toc();
    // Without a current track the status becomes not ready and the track fields keep their
    // defaults; volume, tray and medium filled in above remain valid.
    if (s.status > CDAUDIO_PLAYING || !toc || !engine_.CurrentTrack(&track)) {
        s.status = CDAUDIO_NOT_READY;
        return s;
    }
    s.track = track;
    s.tracks = std::uint32_t(toc->tracks.size());
    engine_.TrackStartMs(track, &s.trackStartMs);
    engine_.TrackLengthMs(track, &s.trackLengthMs);
    engine_.PositionMs(&s.positionMs);
    return s;
}

// Lets a caller wake when the current track should change. Returns false when not playing and on
// the last track, which has no next one to change to.
bool CdService::MsUntilTrackEnds(std::uint32_t* ms) const {
    const cdservice::ServiceState s = State();
    if (s.status != CDAUDIO_PLAYING || s.track >= s.tracks) return false;
    // A track starting at 60000 with length 180000 ends at 240000; at position 200000 that leaves
    // 40000 ms. A position past the end gives 0 instead of wrapping.
    const std::uint32_t end = s.trackStartMs + s.trackLengthMs;
    *ms = end > s.positionMs ? end - s.positionMs : 0;
    return true;
}

const cdservice::VerbHandlers<CdService>& CdService::Handlers() {
    // Built on the first call and shared by all instances; it holds member pointers, so it depends
    // on no particular object.
    static const cdservice::VerbHandlers<CdService> handlers{
        {Verb::Open, &CdService::OnOpen},
        {Verb::Close, &CdService::OnClose},
        {Verb::Status, &CdService::OnStatus},
        {Verb::Tracks, &CdService::OnTracks},
        {Verb::CurTrack, &CdService::OnCurTrack},
        {Verb::IsAudio, &CdService::OnIsAudio},
        {Verb::TrackStart, &CdService::OnTrackStart},
        {Verb::TrackLength, &CdService::OnTrackLength},
        {Verb::Total, &CdService::OnTotal},
        {Verb::Position, &CdService::OnPosition},
        {Verb::TrackPos, &CdService::OnTrackPos},
        {Verb::Seek, &CdService::OnSeek},
        {Verb::SeekTrack, &CdService::OnSeekTrack},
        {Verb::Play, &CdService::OnPlay},
        {Verb::Pause, &CdService::OnPause},
        {Verb::Stop, &CdService::OnStop},
        {Verb::SetVolume, &CdService::OnSetVolume},
        {Verb::GetVolume, &CdService::OnGetVolume},
        {Verb::WorkDrive, &CdService::OnWorkDrive},
        {Verb::Door, &CdService::OnDoor},
        {Verb::Eject, &CdService::OnEject},
        {Verb::Kind, &CdService::OnKind},
        {Verb::Toc, &CdService::OnToc},
        {Verb::Info, &CdService::OnInfo},
        {Verb::Titles, &CdService::OnTitles},
        {Verb::Text, &CdService::OnText},
        {Verb::Quit, &CdService::OnQuit},
        {Verb::HandOver, &CdService::OnHandOver},
        {Verb::FirstWrite, &CdService::OnFirstWrite},
        {Verb::Frames, &CdService::OnFrames},
    };
    return handlers;
}

std::vector<Verb> CdService::UnboundVerbs() {
    return Handlers().Unbound();
}

Reply CdService::OnClose(const Request&) {
    Unload();
    return Ok();
}

Reply CdService::OnStatus(const Request&) {
    return Ok(engine_.Status());
}

Reply CdService::OnTracks(const Request&) {
    const DiscToc* toc = engine_.Toc();
    return toc ? Ok(toc->tracks.size()) : Fail(NO_DISC);
}

Reply CdService::OnCurTrack(const Request&) {
    std::uint16_t track = 0;
    return engine_.CurrentTrack(&track) ? Ok(track) : Fail(NO_DISC);
}

Reply CdService::OnIsAudio(const Request& r) {
    const DiscToc* toc = engine_.Toc();
    if (!toc) return Fail(NO_DISC);
    // Tracks count from 1, and the test must come before the index below: 0 would otherwise turn
    // into an index far outside the list.
    if (r.args[0] < 1 || r.args[0] > toc->tracks.size()) return Fail(NO_TRACK);
    return Ok(toc->tracks[r.args[0] - 1].audio ? 1 : 0);
}

Reply CdService::OnTrackStart(const Request& r) {
    std::uint32_t ms = 0;
    // Checked before narrowing to 16 bits, since 65537 would otherwise become track 1 and get a
    // plausible answer.
    return r.args[0] <= 0xFFFF && engine_.TrackStartMs(std::uint16_t(r.args[0]), &ms)
               ? Ok(ms)
               : Fail(NO_TRACK);
}

Reply CdService::OnTrackLength(const Request& r) {
    std::uint32_t ms = 0;
    // Needs the same check as the start, for the same reason.
    return r.args[0] <= 0xFFFF && engine_.TrackLengthMs(std::uint16_t(r.args[0]), &ms)
               ? Ok(ms)
               : Fail(NO_TRACK);
}

Reply CdService::OnTotal(const Request&) {
    std::uint32_t ms = 0;
    return engine_.TotalMs(&ms) ? Ok(ms) : Fail(NO_DISC);
}

Reply CdService::OnPosition(const Request&) {
    std::uint32_t ms = 0;
    return engine_.PositionMs(&ms) ? Ok(ms) : Fail(NO_DISC);
}

Reply CdService::OnTrackPos(const Request&) {
    std::uint16_t track = 0;
    std::uint32_t ms = 0, start = 0;
    if (!engine_.CurrentTrack(&track) || !engine_.PositionMs(&ms) ||
        !engine_.TrackStartMs(track, &start))
        return Fail(NO_DISC);
    // A position before the track's start reads as 0, because the unsigned difference would wrap.
    return Ok(ms > start ? ms - start : 0);
}

Reply CdService::OnSeek(const Request& r) {
    return OkIf(engine_.Seek(r.args[0]), "cannot seek there");
}

// Takes an offset within the current track and turns it into a disc position: 5000 in a track that
// starts at 60000 seeks to 65000.
Reply CdService::OnSeekTrack(const Request& r) {
    std::uint16_t track = 0;
    std::uint32_t start = 0;
    if (!engine_.CurrentTrack(&track) || !engine_.TrackStartMs(track, &start)) return Fail(NO_DISC);
    return OkIf(engine_.Seek(start + r.args[0]), "cannot seek there");
}

Reply CdService::OnPlay(const Request&) {
    std::string why;
    return engine_.Play(&why) ? Ok() : Fail(why);
}

Reply CdService::OnPause(const Request&) {
    return OkIf(engine_.Pause(), "not playing");
}

Reply CdService::OnStop(const Request&) {
    return OkIf(engine_.Stop(), NO_DISC);
}

Reply CdService::OnSetVolume(const Request& r) {
    engine_.SetVolume(r.args[0], r.args[1], r.args[2] != 0);
    return Ok();
}

// Answers left, right and mute as three numbers, for example "80 80 0", in the order in which
// SetVolume takes them.
Reply CdService::OnGetVolume(const Request&) {
    std::uint32_t left = 0, right = 0;
    bool mute = false;
    engine_.Volume(&left, &right, &mute);
    return Ok(std::to_string(left) + " " + std::to_string(right) + (mute ? " 1" : " 0"));
}

Reply CdService::OnWorkDrive(const Request&) {
    return Ok(WORK_DRIVE_INDEX);
}

Reply CdService::OnToc(const Request&) {
    return TocReply();
}

Reply CdService::OnInfo(const Request&) {
    // The path comes last, so it can be read as everything after the first space even if it
    // contains spaces itself.
    return Ok(std::string(drive_->IsImage() ? "image " : "device ") + drive_->Path());
}

Reply CdService::OnTitles(const Request&) {
    return FromLine(titles_.AnswerTitles());
}

Reply CdService::OnText(const Request& r) {
    return FromLine(titles_.AnswerText(r.args[0]));
}

// Playback ends here, but the service itself does not: quit_ is only a flag, so the reply can
// still be sent.
Reply CdService::OnQuit(const Request&) {
    Unload();
    quit_ = true;
    return Ok();
}

Reply CdService::OnHandOver(const Request& r) {
    // Set in addition to quit_, so that a hand-over can be told from a plain quit.
    handOver_ = true;
    return OnQuit(r);
}

Reply CdService::OnFirstWrite(const Request&) {
    return Ok(engine_.FirstWriteUs());
}

Reply CdService::OnFrames(const Request&) {
    return Ok(engine_.PositionFrames());
}
