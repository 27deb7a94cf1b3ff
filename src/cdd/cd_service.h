// The playback service's state: one drive, one engine, the answers to the clients' requests and
// the state its subscribers are told. Service thread only (the engine's worker runs beside it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "cdd/cd_engine.h"
#include "cdd/drive_unit.h"
#include "cdd/title_board.h"
#include "platform/cdaudio/service_protocol.h"

class CdService {
public:
    // `trayMoved(open)` runs on the service thread when an image drive's tray moves;
    // `engineChanged` on the engine's worker when the status changes by itself, and on the
    // title lookups' thread when they complete (it may only wake the service thread).
    CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
              std::function<void(bool)> trayMoved, std::function<void()> engineChanged = {});
    ~CdService();

    // One request line in, one answer line out ("OK ..." or "FAIL"). SUBSCRIBE is the
    // connection's business and answers "FAIL" here.
    std::string Handle(const std::string& request);
    bool Playing() const;
    // True once a client asked the service to end (QUIT): a panel that wants another drive.
    bool QuitRequested() const { return quit_; }
    // What a subscriber is told now.
    cdservice::ServiceState State() const;
    // While playing with a further track ahead: milliseconds until the current track ends, when
    // the track in State() changes without any request. False otherwise.
    bool MsUntilTrackEnds(std::uint32_t* ms) const;
    // The disc's cached front cover as a "file://" URL, empty while there is none.
    std::string ArtUrl() const { return titles_.ArtUrl(); }

private:
    std::string OpenDisc();
    std::string Failed(const std::string& why);
    std::string Title();
    std::string Eject(bool open);
    void Load(std::unique_ptr<DiscSource> disc);
    void Unload();

    std::unique_ptr<DriveUnit> drive_;
    std::string lastFailure_;  // for WHY
    bool quit_ = false;
    CdEngine engine_;
    TitleBoard titles_{LookupSettingsFromEnvironment()};
    std::function<void(bool)> trayMoved_;
    std::uint32_t discs_ = 0;  // discs loaded so far
    std::thread trayThread_;   // a real tray moves for seconds; nobody waits for it
};
