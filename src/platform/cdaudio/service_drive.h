// Drive over the playback service's connection, and the media monitor that suits its drive.
// Panel's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/cdaudio/service_connection.h"
#include "platform/drive/drive.h"
#include "platform/drive/media_monitor.h"

// How long the first disc's kind and opening may take: a drive spins a disc up and reads its
// table for seconds, tens of them on a slow drive or a worn disc, and the service answers once it
// has. The first kind is asked so only when the pushed state does not know it yet; later kinds
// come from the pushed state, later openings within the usual time.
constexpr int FIRST_DISC_MS = 30000;

// The tray and the disc kind are answered from the pushed state that `mirror` gives (the CD-audio
// client's on the same connection; nullptr while there is none) whenever it knows them, so that
// the panel's disc poll never waits for a drive spinning a disc up; the service is asked only
// when it has no look at the drive, and for the commands.
class ServiceDrive final : public Drive {
public:
    using Mirror = std::function<const cdservice::ServiceState*()>;
    ServiceDrive(std::shared_ptr<CdServiceConnection> connection, Mirror mirror)
        : connection_(std::move(connection)), mirror_(std::move(mirror)) {}
    int BAYKIT_GetWorkDrive(std::uint16_t* drive) override;
    int BAYKIT_IsDoorOpened(int* open) override;
    int BAYKIT_Eject(int open, int reserved) override;
    int BAYKIT_GetCDTitle(std::uint16_t* discKind) override;

private:
    bool Query(cdservice::Verb verb, std::uint32_t* value, std::uint32_t max, int timeoutMs);
    std::shared_ptr<CdServiceConnection> connection_;
    Mirror mirror_;
    bool askedKind_ = false;  // the kind was asked before
    bool moved_ = false;      // a tray move was asked for since the tray was last asked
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
