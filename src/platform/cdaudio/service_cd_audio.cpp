// The CD-audio operations over the service's pushed state and its commands, and the factory of
// the service's clients.
#include "platform/cdaudio/service_cd_audio.h"

#include <algorithm>

#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/service_drive.h"
#include "protocol/service_protocol.h"
#include "protocol/titles_wire.h"

using cdservice::Verb;

namespace {
constexpr int CALL_MS = 2000;
constexpr int QUERY_MS = 500;
}  // namespace

ServiceCdAudio::ServiceCdAudio(std::shared_ptr<CdServiceConnection> connection)
    : connection_(std::move(connection)) {
    connection_->SubscribeOnConnect();
    // A panel starts with both modes off; the service may still hold an earlier panel's.
    connection_->SayOnConnect(cdservice::Request(Verb::Modes, {0, 0}));
}

int ServiceCdAudio::SetCDAudioPlayModes(int repeat, int single) {
    const std::string modes = cdservice::Request(Verb::Modes, {repeat ? 1u : 0u, single ? 1u : 0u});
    connection_->SayOnConnect(modes);
    return connection_->Call(modes, nullptr, CALL_MS) ? 1 : 0;
}

int ServiceCdAudio::Command(Verb verb, std::initializer_list<std::uint32_t> args) {
    std::vector<std::string> values;
    const bool ok = connection_->Call(verb, args, &values, CALL_MS);
    // What the command changed was pushed before its answer.
    Refresh();
    return ok ? 1 : 0;
}

bool ServiceCdAudio::Refresh() {
    std::string line;
    std::uint64_t at = 0;
    for (bool reconnected = false;;) {
        if (!connection_->Connected()) {
            // The service ended (seen at once, by the subscription closing) or was never
            // reached: connecting again starts it, and subscribes, the state the first line.
            mirrored_ = false;
            if (reconnected || !connection_->Call(Verb::Subscribe, {}, nullptr, QUERY_MS))
                return false;
            reconnected = true;
        }
        const int got = connection_->TakePushed(&line, &at);
        if (got < 0) continue;
        if (got == 0) break;
        cdservice::ServiceState pushed;
        if (!cdservice::ParseState(line, &pushed)) continue;
        state_ = pushed;
        stateAtMs_ = at;
        mirrored_ = true;
    }
    return mirrored_;
}

void ServiceCdAudio::TakeToc(const std::vector<std::string>& words) {
    cdservice::WireToc toc;
    if (!cdservice::ParseToc(words, &toc)) return;
    toc_ = std::move(toc);
    haveToc_ = true;
}

bool ServiceCdAudio::Ready() {
    if (!Refresh() || state_.status == CDAUDIO_NOT_READY) return false;
    if (haveToc_ && toc_.disc == state_.disc) return true;
    std::vector<std::string> words;
    if (!connection_->Call(Verb::Toc, {}, &words, QUERY_MS)) return false;
    TakeToc(words);
    Refresh();
    return haveToc_ && toc_.disc == state_.disc && state_.status != CDAUDIO_NOT_READY;
}

// Where the disc is now by the last push: no further than the end of the current track, whose
// change the service pushes as it happens.
std::uint32_t ServiceCdAudio::PositionNow() const {
    std::uint64_t at = state_.positionMs;
    if (state_.status == CDAUDIO_PLAYING) {
        const std::uint64_t now = cdservice::MonotonicMs();
        at += now > stateAtMs_ ? now - stateAtMs_ : 0;
        const std::uint64_t end = std::uint64_t(state_.trackStartMs) + state_.trackLengthMs;
        if (state_.trackLengthMs > 0 && at >= end) at = end - 1;
    }
    return std::uint32_t(std::min<std::uint64_t>(at, 0xFFFFFFFFu));
}

int ServiceCdAudio::GetDiscTitles(DiscTitles* titles) {
    // Unchanged titles, and none at all, are known from the pushed generation.
    if (Refresh() && state_.titles == titles->generation) return 1;
    if (mirrored_ && state_.titles == 0) {
        *titles = DiscTitles{};
        return 1;
    }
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
    // Every text in one write, answered in one go.
    std::vector<std::string> requests;
    for (std::uint32_t n = 0; n <= count; ++n)
        requests.push_back(cdservice::Request(Verb::Text, {n}));
    std::vector<std::vector<std::string>> answers;
    std::vector<bool> ok;
    if (left() == 0 || !connection_->CallAll(requests, &answers, &ok, left())) return 0;
    DiscTitles read;
    read.generation = generation;
    read.tracks.resize(count);
    for (std::uint32_t n = 0; n <= count; ++n) {
        const auto& a = answers[n];
        std::uint32_t at = 0;
        if (!ok[n] || a.size() != 4 || !cdservice::ParseNumber(a[0], &at) ||
            !cdservice::ParseTitleWords({a[1], a[2], a[3]},
                                        n == 0 ? &read.disc : &read.tracks[n - 1]))
            return 0;
        // Titles that changed while they were read are read again next time.
        if (at != generation) read.generation = 0;
    }
    *titles = std::move(read);
    return 1;
}

int ServiceCdAudio::OpenCDAudio(std::uint16_t drive) {
    std::vector<std::string> words;
    if (!connection_->Call(Verb::Open, {drive}, &words, opened_ ? CALL_MS : FIRST_DISC_MS)) {
        connection_->TellFailure();
        Refresh();
        return 0;
    }
    opened_ = true;
    // The answer carries the table of contents: no further round trip for it.
    TakeToc(words);
    Refresh();
    return 1;
}

// With no service running nothing is open or playing, so a close or a stop has nothing to do,
// and starting a service for it would be wrong: a panel closing while another one replaces its
// service would start one for its own disc under the other's feet.
int ServiceCdAudio::CloseCDAudio() {
    if (!connection_->ConnectIfRunning()) return 0;
    return Command(Verb::Close);
}

int ServiceCdAudio::GetCDAudioTracks(std::uint16_t* count) {
    if (!Ready()) return 0;
    *count = std::uint16_t(toc_.tracks.size());
    return 1;
}

int ServiceCdAudio::GetCDAudioCurrentTrack(std::uint16_t* track) {
    if (!Refresh() || state_.status == CDAUDIO_NOT_READY || state_.track == 0) return 0;
    *track = std::uint16_t(state_.track);
    return 1;
}

int ServiceCdAudio::IsCDAudioTrack(std::uint16_t track, int* isAudio) {
    if (!Ready() || track < 1 || track > toc_.tracks.size()) return 0;
    *isAudio = toc_.tracks[track - 1].audio ? 1 : 0;
    return 1;
}

int ServiceCdAudio::GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) {
    if (!Ready() || track < 1 || track > toc_.tracks.size()) return 0;
    *ms = toc_.tracks[track - 1].startMs;
    return 1;
}

int ServiceCdAudio::GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) {
    if (!Ready() || track < 1 || track > toc_.tracks.size()) return 0;
    *ms = toc_.tracks[track - 1].lengthMs;
    return 1;
}

int ServiceCdAudio::GetCDAudioTotalLength(std::uint32_t* ms) {
    if (!Ready()) return 0;
    *ms = toc_.totalMs;
    return 1;
}

int ServiceCdAudio::GetCDAudioPosition(std::uint32_t* ms) {
    if (!Refresh() || state_.status == CDAUDIO_NOT_READY) return 0;
    *ms = PositionNow();
    return 1;
}

int ServiceCdAudio::GetCDAudioCurrentTrackPosition(std::uint32_t* ms) {
    if (!Refresh() || state_.status == CDAUDIO_NOT_READY) return 0;
    const std::uint32_t at = PositionNow();
    *ms = at > state_.trackStartMs ? at - state_.trackStartMs : 0;
    return 1;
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
    if (!connection_->ConnectIfRunning()) return 0;
    return Command(Verb::Stop);
}

std::uint32_t ServiceCdAudio::GetCDAudioStatus() {
    return Refresh() ? state_.status : CDAUDIO_NOT_READY;
}

// The volume is the service's own (SetSoftwareVolume): there is no device control to switch.
int ServiceCdAudio::EnableCDAudioVolumeControl(int /*enable*/) {
    return 1;
}

int ServiceCdAudio::SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) {
    return Command(Verb::SetVolume, {left, right, mute ? 1u : 0u});
}

int ServiceCdAudio::GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) {
    if (!Refresh()) return 0;
    *left = state_.left;
    *right = state_.right;
    *mute = state_.mute;
    return 1;
}

namespace {

class Client final : public CdServiceClient {
public:
    explicit Client(const std::string& folder)
        : folder_(folder),
          connection_(std::make_shared<CdServiceConnection>(folder)),
          audio_(connection_),
          drive_(connection_, [this] { return audio_.Mirror(); }) {}
    CdAudio& Audio() override { return audio_; }
    SoftwareVolume& Volume() override { return audio_; }
    DiscTitleSource& Titles() override { return audio_; }
    Drive& Drives() override { return drive_; }
    std::unique_ptr<MediaMonitor> CreateMediaMonitor(std::uint32_t titlesMessage) override {
        return CreateServiceMediaMonitor(*connection_, folder_, titlesMessage);
    }
    void StartEarly() override { connection_->StartEarly(); }
    void PlayEarly() override;
    bool AwaitPosted(int timeoutMs) override { return connection_->AwaitAnswers(timeoutMs); }

private:
    std::string folder_;
    std::shared_ptr<CdServiceConnection> connection_;
    ServiceCdAudio audio_;
    ServiceDrive drive_;
};

// The requests a panel makes to open its disc and to play it from its first playable track,
// in its order and with its checks, so that the panel adopts a disc in the very state its own
// PLAY would have left it in.
void Client::PlayEarly() {
    if (!connection_->StartedService()) return;
    std::uint16_t drive = 0;
    std::uint32_t kind = 0;
    if (!drive_.BAYKIT_GetWorkDrive(&drive) ||
        !connection_->CallNumber(Verb::Kind, {}, &kind, CALL_MS, 0xFFFF) ||
        (kind != DISC_AUDIO && kind != DISC_MIXED) || !audio_.OpenCDAudio(drive))
        return;
    std::uint16_t tracks = 0;
    if (!audio_.GetCDAudioTracks(&tracks)) return;
    for (std::uint16_t track = 1; track <= tracks; ++track) {
        int isAudio = 1;
        // A failed check counts as audio: the seek has its say.
        if (audio_.IsCDAudioTrack(track, &isAudio) && isAudio == 0) continue;
        std::uint32_t startMs = 0, lengthMs = 0, atMs = 0;
        if (!audio_.GetCDAudioTrackStartPosition(track, &startMs) || !audio_.SeekCDAudio(startMs) ||
            !audio_.GetCDAudioPosition(&atMs) || !audio_.GetCDAudioTrackLength(track, &lengthMs))
            continue;
        // Drives land on a frame near the target; the same or the neighbouring second counts.
        const std::uint32_t startSecond = startMs / 1000, landedSecond = atMs / 1000;
        if (std::max(startSecond, landedSecond) - std::min(startSecond, landedSecond) > 1) continue;
        // The sound starts while the panel goes on loading; its next request is answered only
        // once the play has begun, with the playing state pushed before.
        connection_->Post(cdservice::Request(Verb::Play), CALL_MS);
        return;
    }
}

}  // namespace

std::unique_ptr<CdServiceClient> ConnectCdService(const std::string& programFolder) {
    return std::make_unique<Client>(programFolder);
}
