// The drive operations as service requests.
#include "platform/cdaudio/service_drive.h"

#include "platform/drive/udev_media_monitor.h"

using cdservice::Verb;

namespace {
constexpr int CALL_MS = 2000;
}

bool ServiceDrive::Query(Verb verb, std::uint32_t* value, std::uint32_t max, int timeoutMs) {
    return connection_->CallNumber(verb, {}, value, timeoutMs, max);
}

int ServiceDrive::BAYKIT_GetWorkDrive(std::uint16_t* drive) {
    connection_->EnsureOwnDrive();
    return connection_->WorkDrive(drive, CALL_MS) ? 1 : 0;
}

int ServiceDrive::BAYKIT_IsDoorOpened(int* open) {
    // Right after a tray move the push may not have caught up with it; the service's answer
    // comes after the move.
    const cdservice::ServiceState* seen = moved_ ? nullptr : mirror_();
    moved_ = false;
    if (seen && seen->tray != cdservice::TRAY_NOT_SEEN) {
        *open = seen->tray == cdservice::TRAY_SEEN_OPEN ? 1 : 0;
        return 1;
    }
    std::uint32_t v = 0;
    if (!Query(Verb::Door, &v, 1, CALL_MS)) return 0;
    *open = int(v);
    return 1;
}

int ServiceDrive::BAYKIT_Eject(int open, int /*reserved*/) {
    moved_ = true;
    return connection_->Call(Verb::Eject, {open ? 1u : 0u}, nullptr, CALL_MS) ? 1 : 0;
}

int ServiceDrive::BAYKIT_GetCDTitle(std::uint16_t* discKind) {
    const bool first = !askedKind_;
    askedKind_ = true;
    if (const cdservice::ServiceState* seen = mirror_()) {
        if (seen->medium == cdservice::MEDIUM_KNOWN) {
            *discKind = std::uint16_t(seen->kind);
            return 1;
        }
        if (seen->tray != cdservice::TRAY_NOT_SEEN) {
            if (seen->medium == cdservice::MEDIUM_NONE) {
                // Named as the service names it: with several drives, which one matters.
                std::vector<std::string> info;
                std::string device;
                if (connection_->Info(&info, CALL_MS)) {
                    for (std::size_t k = 1; k < info.size(); ++k)
                        device += (k > 1 ? " " : "") + info[k];
                }
                if (!device.empty()) device += ": ";
                CdServiceConnection::TellFailure(device + (seen->tray == cdservice::TRAY_SEEN_OPEN
                                                               ? "the tray is open"
                                                               : "no disc in the drive"));
                return 0;
            }
            // Being identified: the push brings its kind, and the next poll finds it there.
            // Only the panel's very first question waits for the drive instead: a panel just
            // started has nothing to do before it knows its disc (it ends without one), and a
            // disc put in with the start is still spinning up then.
            if (!first) return 0;
        }
    }
    std::uint32_t v = 0;
    if (!Query(Verb::Kind, &v, 0xFFFF, first ? FIRST_DISC_MS : CALL_MS)) {
        connection_->TellFailure();
        return 0;
    }
    *discKind = std::uint16_t(v);
    return 1;
}

std::unique_ptr<MediaMonitor> CreateServiceMediaMonitor(CdServiceConnection& connection,
                                                        const std::string& programFolder,
                                                        std::uint32_t titlesMessage) {
    std::vector<std::string> info;
    if (!connection.Info(&info, CALL_MS) || info.size() < 2) return nullptr;
    if (info[0] == "image") return CreateServicePushMonitor(programFolder, nullptr, titlesMessage);
    auto udev = CreateUdevMediaMonitor(info[1]);
    if (!titlesMessage || !udev) return udev;
    return CreateServicePushMonitor(programFolder, std::move(udev), titlesMessage);
}
