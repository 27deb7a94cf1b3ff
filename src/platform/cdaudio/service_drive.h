// Drive over the playback service's connection, and the media monitor that suits its drive.
// Panel's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cdaudio/service_connection.h"
#include "platform/drive/drive.h"
#include "platform/drive/media_monitor.h"

// How long the first disc's kind and opening may take: a drive spins a disc up and reads its
// table for seconds, tens of them on a slow drive or a worn disc, and the service answers once it
// has. Later discs are asked for within the usual time, and the panel's poll asks again.
constexpr int FIRST_DISC_MS = 30000;

class ServiceDrive final : public Drive {
public:
    explicit ServiceDrive(std::shared_ptr<CdServiceConnection> connection)
        : connection_(std::move(connection)) {}
    int BAYKIT_GetWorkDrive(std::uint16_t* drive) override;
    int BAYKIT_IsDoorOpened(int* open) override;
    int BAYKIT_Eject(int open, int reserved) override;
    int BAYKIT_GetCDTitle(std::uint16_t* discKind) override;

private:
    bool Query(cdservice::Verb verb, std::uint32_t* value, std::uint32_t max, int timeoutMs);
    std::shared_ptr<CdServiceConnection> connection_;
    bool knewKind_ = false;  // a disc's kind was read before
};

// Asks the service (over `connection`) which drive it serves: a udev monitor for a device node,
// the service's tray events for an image (on a connection of the monitor's own). With a
// non-zero `titlesMessage`, that message is also posted whenever the service's titles change
// (on that same own connection, for either kind). nullptr when the service cannot be reached.
std::unique_ptr<MediaMonitor> CreateServiceMediaMonitor(CdServiceConnection& connection,
                                                        const std::string& programFolder,
                                                        std::uint32_t titlesMessage);

// What the service pushes: `media` (a real drive's monitor, started and stopped with it) or,
// when null, the tray events of an image drive; and `titlesMessage` (0: none) on new titles.
std::unique_ptr<MediaMonitor> CreateServicePushMonitor(const std::string& programFolder,
                                                       std::unique_ptr<MediaMonitor> media,
                                                       std::uint32_t titlesMessage);
