// The CD-audio operations as service requests, and the factory of the service's clients.
#include "platform/cdaudio/service_cd_audio.h"

#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/service_drive.h"
#include "platform/cdaudio/service_protocol.h"
#include "platform/cdaudio/titles_wire.h"

using cdservice::Verb;

namespace {
constexpr int CALL_MS = 2000;
constexpr int QUERY_MS = 500;
}  // namespace

int ServiceCdAudio::Command(Verb verb, std::initializer_list<std::uint32_t> args) {
    return connection_->Call(verb, args, nullptr, CALL_MS) ? 1 : 0;
}

int ServiceCdAudio::Query(Verb verb, std::initializer_list<std::uint32_t> args,
                          std::uint32_t* value, std::uint32_t max) {
    return connection_->CallNumber(verb, args, value, QUERY_MS, max) ? 1 : 0;
}

int ServiceCdAudio::GetDiscTitles(DiscTitles* titles) {
    // All the requests together stay within one query's time, so a slow service costs the
    // caller no more than a status read.
    const std::uint64_t deadline = cdservice::MonotonicMs() + QUERY_MS;
    auto left = [deadline] {
        const std::uint64_t now = cdservice::MonotonicMs();
        return now < deadline ? int(deadline - now) : 0;
    };
    std::vector<std::string> v;
    std::uint32_t generation = 0, count = 0;
    if (!connection_->Call(cdservice::Request(cdservice::Verb::Titles), &v, left()) ||
        v.size() != 2 || !cdservice::ParseNumber(v[0], &generation) ||
        !cdservice::ParseNumber(v[1], &count, 99))
        return 0;
    if (generation == 0) {
        *titles = DiscTitles{};
        return 1;
    }
    if (generation == titles->generation) return 1;
    DiscTitles read;
    read.generation = generation;
    read.tracks.resize(count);
    for (std::uint32_t n = 0; n <= count; ++n) {
        std::uint32_t at = 0;
        if (left() == 0 ||
            !connection_->Call(cdservice::Request(cdservice::Verb::Text, {n}), &v, left()) ||
            v.size() != 4 || !cdservice::ParseNumber(v[0], &at) ||
            !cdservice::ParseTitleWords({v[1], v[2], v[3]},
                                        n == 0 ? &read.disc : &read.tracks[n - 1]))
            return 0;
        // Titles that changed while they were read are read again next time.
        if (at != generation) read.generation = 0;
    }
    *titles = std::move(read);
    return 1;
}

int ServiceCdAudio::OpenCDAudio(std::uint16_t drive) {
    if (Command(Verb::Open, {drive})) return 1;
    connection_->TellFailure();
    return 0;
}
int ServiceCdAudio::CloseCDAudio() {
    return Command(Verb::Close);
}

int ServiceCdAudio::GetCDAudioTracks(std::uint16_t* count) {
    std::uint32_t v = 0;
    if (!Query(Verb::Tracks, {}, &v, 0xFFFF)) return 0;
    *count = std::uint16_t(v);
    return 1;
}

int ServiceCdAudio::GetCDAudioCurrentTrack(std::uint16_t* track) {
    std::uint32_t v = 0;
    if (!Query(Verb::CurTrack, {}, &v, 0xFFFF)) return 0;
    *track = std::uint16_t(v);
    return 1;
}

int ServiceCdAudio::IsCDAudioTrack(std::uint16_t track, int* isAudio) {
    std::uint32_t v = 0;
    if (!Query(Verb::IsAudio, {track}, &v, 1)) return 0;
    *isAudio = int(v);
    return 1;
}

int ServiceCdAudio::GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) {
    return Query(Verb::TrackStart, {track}, ms);
}
int ServiceCdAudio::GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) {
    return Query(Verb::TrackLength, {track}, ms);
}
int ServiceCdAudio::GetCDAudioTotalLength(std::uint32_t* ms) {
    return Query(Verb::Total, {}, ms);
}
int ServiceCdAudio::GetCDAudioPosition(std::uint32_t* ms) {
    return Query(Verb::Position, {}, ms);
}
int ServiceCdAudio::GetCDAudioCurrentTrackPosition(std::uint32_t* ms) {
    return Query(Verb::TrackPos, {}, ms);
}
int ServiceCdAudio::SeekCDAudio(std::uint32_t ms) {
    return Command(Verb::Seek, {ms});
}
int ServiceCdAudio::SeekCDAudioCurrentTrack(std::uint32_t ms) {
    return Command(Verb::SeekTrack, {ms});
}
int ServiceCdAudio::PlayCDAudio() {
    if (Command(Verb::Play)) return 1;
    connection_->TellFailure();
    return 0;
}
int ServiceCdAudio::PauseCDAudio() {
    return Command(Verb::Pause);
}
int ServiceCdAudio::StopCurrentCDAudio() {
    return Command(Verb::Stop);
}

std::uint32_t ServiceCdAudio::GetCDAudioStatus() {
    std::uint32_t v = 0;
    return Query(Verb::Status, {}, &v) ? v : CDAUDIO_NOT_READY;
}

int ServiceCdAudio::EnableCDAudioVolumeControl(int enable) {
    return Command(Verb::VolumeCtl, {enable ? 1u : 0u});
}

int ServiceCdAudio::SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) {
    return Command(Verb::SetVolume, {left, right, mute ? 1u : 0u});
}

int ServiceCdAudio::GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) {
    std::vector<std::string> values;
    if (!connection_->Call(Verb::GetVolume, {}, &values, QUERY_MS) || values.size() != 3) return 0;
    std::uint32_t parsed[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!cdservice::ParseNumber(values[i], &parsed[i], 65535)) return 0;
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
    DiscTitleSource& Titles() override { return audio_; }
    Drive& Drives() override { return drive_; }
    std::unique_ptr<MediaMonitor> CreateMediaMonitor(std::uint32_t titlesMessage) override {
        return CreateServiceMediaMonitor(*connection_, folder_, titlesMessage);
    }
    void StartEarly() override { connection_->StartEarly(); }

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
