// The drive operations as service requests.
#include "platform/cdaudio/service_drive.h"

#include <cstdlib>

#include "platform/drive/udev_media_monitor.h"

namespace {
constexpr int kCallMs = 2000;
}

bool ServiceDrive::Query(const std::string& request, std::uint32_t* value) {
    std::vector<std::string> values;
    if (!connection_->Call(request, &values, kCallMs) || values.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(values[0].c_str(), &end, 10);
    if (!end || *end) return false;
    *value = std::uint32_t(v);
    return true;
}

int ServiceDrive::BAYKIT_GetWorkDrive(std::uint16_t* drive) {
    std::uint32_t v = 0;
    if (!Query("WORKDRIVE", &v)) return 0;
    *drive = std::uint16_t(v);
    return 1;
}

int ServiceDrive::BAYKIT_IsDoorOpened(int* open) {
    std::uint32_t v = 0;
    if (!Query("DOOR", &v)) return 0;
    *open = int(v);
    return 1;
}

int ServiceDrive::BAYKIT_Eject(int open, int /*reserved*/) {
    return connection_->Call(open ? "EJECT 1" : "EJECT 0", nullptr, kCallMs) ? 1 : 0;
}

int ServiceDrive::BAYKIT_GetCDTitle(std::uint16_t* discKind) {
    std::uint32_t v = 0;
    if (!Query("TITLE", &v)) return 0;
    *discKind = std::uint16_t(v);
    return 1;
}

std::unique_ptr<MediaMonitor> CreateServiceMediaMonitor(CdServiceConnection& connection,
                                                        const std::string& programFolder) {
    std::vector<std::string> info;
    if (!connection.Call("INFO", &info, kCallMs) || info.size() < 2) return nullptr;
    if (info[0] == "image") return CreateTrayMediaMonitor(programFolder);
    return CreateUdevMediaMonitor(info[1]);
}
