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
    std::uint32_t v = 0;
    if (!Query(Verb::Door, &v, 1, CALL_MS)) return 0;
    *open = int(v);
    return 1;
}

int ServiceDrive::BAYKIT_Eject(int open, int /*reserved*/) {
    return connection_->Call(Verb::Eject, {open ? 1u : 0u}, nullptr, CALL_MS) ? 1 : 0;
}

int ServiceDrive::BAYKIT_GetCDTitle(std::uint16_t* discKind) {
    std::uint32_t v = 0;
    if (!Query(Verb::Kind, &v, 0xFFFF, knewKind_ ? CALL_MS : FIRST_DISC_MS)) {
        connection_->TellFailure();
        return 0;
    }
    knewKind_ = true;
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
