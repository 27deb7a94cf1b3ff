// The playback service's state: one drive, one engine, the answers to the clients' requests and
// the state its subscribers are told. Service thread only (the engine's worker runs beside it).
#pragma once

#include <functional>
#include <memory>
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
    // `engineChanged` on the engine's worker when the status changes by itself, and on the
    // title lookups' thread when they complete (it may only wake the service thread).
    CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
              std::function<void(bool)> trayMoved, std::function<void()> engineChanged = {});
    ~CdService();

    // One request line in, one answer line out ("OK ..." or "FAIL reason"). SUBSCRIBE is the
    // connection's business and fails here.
    std::string Handle(const std::string& request);
    // Answers the measuring verbs too (FIRSTWRITE, FRAMES).
    void AnswerDebugVerbs(bool on) { debugVerbs_ = on; }
    // The verbs of the table the service has no handler for (none, unless one was forgotten).
    static std::vector<cdservice::Verb> UnboundVerbs();
    bool Playing() const;
    bool Paused() const;
    // True once a client asked the service to end (QUIT): a panel that wants another drive.
    bool QuitRequested() const { return quit_; }
    // What a subscriber is told now.
    cdservice::ServiceState State() const;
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
    Reply OnFirstWrite(const Request& r);
    Reply OnFrames(const Request& r);

    std::unique_ptr<DriveUnit> drive_;
    bool quit_ = false;
    bool debugVerbs_ = false;
    CdEngine engine_;
    TitleBoard titles_{LookupSettingsFromEnvironment()};
    std::function<void(bool)> trayMoved_;
    std::uint32_t discs_ = 0;  // discs loaded so far
    std::thread trayThread_;   // a real tray moves for seconds; nobody waits for it
};
