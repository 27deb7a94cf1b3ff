// The CD-audio operations as service requests, and the factory of the service's clients.
#include "platform/cdaudio/service_cd_audio.h"

#include <cstdlib>

#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/service_drive.h"

namespace {
constexpr int kCallMs = 2000;
constexpr int kQueryMs = 500;
}  // namespace

int ServiceCdAudio::Command(const std::string& request) {
    return connection_->Call(request, nullptr, kCallMs) ? 1 : 0;
}

int ServiceCdAudio::Query(const std::string& request, std::uint32_t* value, int timeoutMs) {
    std::vector<std::string> values;
    if (!connection_->Call(request, &values, timeoutMs) || values.empty()) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(values[0].c_str(), &end, 10);
    if (!end || *end) return 0;
    *value = std::uint32_t(v);
    return 1;
}

int ServiceCdAudio::OpenCDAudio(std::uint16_t drive) {
    return Command("OPEN " + std::to_string(drive));
}
int ServiceCdAudio::CloseCDAudio() {
    return Command("CLOSE");
}

int ServiceCdAudio::GetCDAudioTracks(std::uint16_t* count) {
    std::uint32_t v = 0;
    if (!Query("TRACKS", &v, kQueryMs)) return 0;
    *count = std::uint16_t(v);
    return 1;
}

int ServiceCdAudio::GetCDAudioCurrentTrack(std::uint16_t* track) {
    std::uint32_t v = 0;
    if (!Query("CURTRACK", &v, kQueryMs)) return 0;
    *track = std::uint16_t(v);
    return 1;
}

int ServiceCdAudio::IsCDAudioTrack(std::uint16_t track, int* isAudio) {
    std::uint32_t v = 0;
    if (!Query("ISAUDIO " + std::to_string(track), &v, kQueryMs)) return 0;
    *isAudio = int(v);
    return 1;
}

int ServiceCdAudio::GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) {
    return Query("TSTART " + std::to_string(track), ms, kQueryMs);
}
int ServiceCdAudio::GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) {
    return Query("TLEN " + std::to_string(track), ms, kQueryMs);
}
int ServiceCdAudio::GetCDAudioTotalLength(std::uint32_t* ms) {
    return Query("TOTAL", ms, kQueryMs);
}
int ServiceCdAudio::GetCDAudioPosition(std::uint32_t* ms) {
    return Query("POS", ms, kQueryMs);
}
int ServiceCdAudio::GetCDAudioCurrentTrackPosition(std::uint32_t* ms) {
    return Query("TPOS", ms, kQueryMs);
}
int ServiceCdAudio::SeekCDAudio(std::uint32_t ms) {
    return Command("SEEK " + std::to_string(ms));
}
int ServiceCdAudio::SeekCDAudioCurrentTrack(std::uint32_t ms) {
    return Command("SEEKT " + std::to_string(ms));
}
int ServiceCdAudio::PlayCDAudio() {
    return Command("PLAY");
}
int ServiceCdAudio::PauseCDAudio() {
    return Command("PAUSE");
}
int ServiceCdAudio::StopCurrentCDAudio() {
    return Command("STOP");
}

std::uint32_t ServiceCdAudio::GetCDAudioStatus() {
    std::uint32_t v = 0;
    return Query("STATUS", &v, kQueryMs) ? v : CDAUDIO_NOT_READY;
}

int ServiceCdAudio::EnableCDAudioVolumeControl(int enable) {
    return Command("VOLCTL " + std::to_string(enable ? 1 : 0));
}

int ServiceCdAudio::SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) {
    return Command("SWVOL " + std::to_string(left) + " " + std::to_string(right) + " " +
                   (mute ? "1" : "0"));
}

int ServiceCdAudio::GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) {
    std::vector<std::string> values;
    if (!connection_->Call("GETVOL", &values, kQueryMs) || values.size() != 3) return 0;
    std::uint32_t parsed[3] = {};
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(values[i].c_str(), &end, 10);
        if (!end || *end || v > 65535) return 0;
        parsed[i] = std::uint32_t(v);
    }
    *left = parsed[0];
    *right = parsed[1];
    *mute = parsed[2] != 0;
    return 1;
}

namespace {

class Client final : public CdServiceClient {
public:
    explicit Client(const std::string& folder)
        : folder_(folder),
          connection_(std::make_shared<CdServiceConnection>(folder)),
          audio_(connection_),
          drive_(connection_) {}
    CdAudio& Audio() override { return audio_; }
    SoftwareVolume& Volume() override { return audio_; }
    Drive& Drives() override { return drive_; }
    std::unique_ptr<MediaMonitor> CreateMediaMonitor() override {
        return CreateServiceMediaMonitor(*connection_, folder_);
    }

private:
    std::string folder_;
    std::shared_ptr<CdServiceConnection> connection_;
    ServiceCdAudio audio_;
    ServiceDrive drive_;
};

}  // namespace

std::unique_ptr<CdServiceClient> ConnectCdService(const std::string& programFolder) {
    return std::make_unique<Client>(programFolder);
}
