// The playback service's state: one drive, one engine, the answers to the clients' requests and
// the state its subscribers are told. Service thread only (the engine's worker, and the drive's,
// run beside it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdd/discs/drive_unit.h"
#include "cdd/engine/cd_engine.h"
#include "cdd/titles/title_board.h"
#include "protocol/service_protocol.h"
#include "protocol/verbs.h"

class CdService {
public:
    // `trayMoved(open)` runs on the service thread when an image drive's tray moves;
    // `engineChanged` on the engine's worker when the status changes by itself, on the title
    // lookups' thread when they complete, and on the drive's worker when it has done a request's
    // part (it may only wake the service thread).
    CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
              std::function<void(bool)> trayMoved, std::function<void()> engineChanged = {});
    ~CdService();

    // A request whose answer waits for a real drive (opening the disc, its kind, the tray's
    // state): the drive's worker does that part while the service goes on answering the others.
    using Ticket = std::uint64_t;
    // One request line in. Its answer line ("OK ..." or "FAIL reason") in *answer, and 0; or,
    // when it waits for the drive, a ticket under which TakeFinished hands the answer out later.
    // Never waits for the drive. SUBSCRIBE is the connection's business and fails here.
    Ticket Begin(const std::string& request, std::string* answer);
    struct Finished {
        Ticket ticket;
        std::string answer;
        bool changes;  // the request may have changed the pushed state
    };
    // The answers the drive's work has completed since the last call, in the order of that work.
    std::vector<Finished> TakeFinished();
    // Begin, and the answer: waits for the drive's part when there is one (the media player's
    // calls, and requests of tests without a loop).
    std::string Handle(const std::string& request);
    // Answers the measuring verbs too (FIRSTWRITE, FRAMES).
    void AnswerDebugVerbs(bool on) { debugVerbs_ = on; }
    // The verbs of the table the service has no handler for (none, unless one was forgotten).
    static std::vector<cdservice::Verb> UnboundVerbs();
    bool Playing() const;
    bool Paused() const;
    // True once a client asked the service to end (QUIT, HANDOVER): a panel that wants another
    // drive.
    bool QuitRequested() const { return quit_; }
    // True when that client is starting a service in this one's place (HANDOVER).
    bool HandOverRequested() const { return handOver_; }
    // What a subscriber is told now; never waits for the drive.
    cdservice::ServiceState State() const;
    // While somebody is told the state: a disc in the drive whose kind is not known yet is
    // identified on the drive's worker (the KIND work, shared with a client's KIND), one at a
    // time, at once when the drive's tray or disc changed and again IDENTIFY_AGAIN_MS after one
    // that failed, so that the pushed state soon carries its kind. Its end wakes the service.
    void IdentifyDisc(std::uint64_t nowMs);
    // When IdentifyDisc is to look again (a failed identification to retry, a drive plugged in
    // to find); false while nothing is to be looked at, or the drive's worker will wake it.
    bool MsUntilIdentify(std::uint64_t nowMs, std::uint32_t* ms) const;
    static constexpr std::uint32_t IDENTIFY_AGAIN_MS = 2000;
    // While playing with a further track ahead: milliseconds until the current track ends, when
    // the track in State() changes without any request. False otherwise.
    bool MsUntilTrackEnds(std::uint32_t* ms) const;
    // Makes the image at `path` the drive and its disc the one loaded, stopped at its start.
    // False, with the reason and nothing changed, when it cannot be opened.
    bool OpenImage(const std::string& path, std::string* why);
    // The disc's cached front cover as a "file://" URL, empty while there is none.
    std::string ArtUrl() const { return titles_.ArtUrl(); }

private:
    using Request = cdservice::ParsedRequest;
    using Reply = cdservice::Reply;
    static const cdservice::VerbHandlers<CdService>& Handlers();
    // A disc kept, or one to be read: loaded and not past pause.
    bool Adoptable() const;
    Reply TocReply() const;
    void Load(std::unique_ptr<DiscSource> disc);
    void Unload();

    // What the drive's worker does for a request: `work` on the worker, with the drive the
    // request found; then `finish` on the service thread, whose reply answers every request
    // that waits for it. An image drive does both at once, and its reply is the request's.
    struct DriveJob {
        std::function<void(DriveUnit&)> work;
        std::function<Reply()> finish;
        std::shared_ptr<DriveUnit> drive;
        cdservice::Verb verb{};
        std::vector<Ticket> tickets;
    };
    Reply OnDrive(cdservice::Verb verb, std::function<void(DriveUnit&)> work,
                  std::function<Reply()> finish);
    void DriveWorker();
    // Work queued or under way for the drive: a new question would wait behind it.
    bool DriveBusy();
    // Runs the finishes of the work done so far into finished_.
    void FinishDriveWork();
    // A KIND is queued or under way for the drive.
    bool KindQueued();

    Reply OnOpen(const Request& r);
    Reply OnClose(const Request& r);
    Reply OnStatus(const Request& r);
    Reply OnTracks(const Request& r);
    Reply OnCurTrack(const Request& r);
    Reply OnIsAudio(const Request& r);
    Reply OnTrackStart(const Request& r);
    Reply OnTrackLength(const Request& r);
    Reply OnTotal(const Request& r);
    Reply OnPosition(const Request& r);
    Reply OnTrackPos(const Request& r);
    Reply OnSeek(const Request& r);
    Reply OnSeekTrack(const Request& r);
    Reply OnPlay(const Request& r);
    Reply OnPause(const Request& r);
    Reply OnStop(const Request& r);
    Reply OnSetVolume(const Request& r);
    Reply OnGetVolume(const Request& r);
    Reply OnWorkDrive(const Request& r);
    Reply OnDoor(const Request& r);
    Reply OnEject(const Request& r);
    Reply OnKind(const Request& r);
    Reply OnToc(const Request& r);
    Reply OnInfo(const Request& r);
    Reply OnTitles(const Request& r);
    Reply OnText(const Request& r);
    Reply OnQuit(const Request& r);
    Reply OnHandOver(const Request& r);
    Reply OnFirstWrite(const Request& r);
    Reply OnFrames(const Request& r);

    // Shared with the drive's work in progress: an image opened meanwhile replaces it here.
    std::shared_ptr<DriveUnit> drive_;
    bool quit_ = false;
    bool handOver_ = false;
    bool debugVerbs_ = false;
    CdEngine engine_;
    TitleBoard titles_{LookupSettingsFromEnvironment()};
    std::function<void(bool)> trayMoved_;
    std::uint32_t discs_ = 0;      // discs loaded so far
    std::uint32_t trayMoves_ = 0;  // tray moves asked for so far

    std::function<void()> driveDone_;     // wakes the service thread
    std::shared_ptr<DriveJob> deferred_;  // the job the request being handled waits for
    Ticket lastTicket_ = 0;
    std::vector<Finished> finished_;         // answered, not yet taken
    std::mutex driveMutex_;                  // guards the queue, the work done and the end
    std::condition_variable driveWake_;      // the worker: work queued, or the end
    std::condition_variable driveDoneWake_;  // Handle: work done
    std::deque<std::shared_ptr<DriveJob>> driveQueue_;  // the front one runs
    std::vector<std::shared_ptr<DriveJob>> doneJobs_;
    bool driveStop_ = false;
    std::thread driveThread_;  // started with the first job

    DriveUnit::Seen identifySeen_;    // what IdentifyDisc saw last
    std::uint64_t identifyAtMs_ = 0;  // not before, unless the drive changed
    std::uint64_t nextLookMs_ = 0;    // 0: none planned
};
