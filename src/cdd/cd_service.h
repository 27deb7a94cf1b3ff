// The playback service's state: one drive, one engine, the answers to the clients' requests.
// Service thread only (the engine's worker runs beside it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "cdd/cd_engine.h"
#include "cdd/drive_unit.h"

class CdService {
public:
    // `trayMoved(open)` runs on the service thread when an image drive's tray moves.
    CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
              std::function<void(bool)> trayMoved);
    ~CdService();

    // One request line in, one answer line out ("OK ..." or "FAIL").
    std::string Handle(const std::string& request);
    bool Playing() const;

private:
    std::string OpenDisc();
    std::string Title();
    std::string Eject(bool open);

    std::unique_ptr<DriveUnit> drive_;
    CdEngine engine_;
    std::function<void(bool)> trayMoved_;
    std::thread trayThread_;  // a real tray moves for seconds; nobody waits for it
};
