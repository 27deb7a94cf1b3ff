// CdAudio and SoftwareVolume over the playback service's connection. Panel's thread.
#pragma once

#include <memory>

#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/disc_titles.h"
#include "platform/cdaudio/service_connection.h"
#include "platform/cdaudio/software_volume.h"

// Answers the queries from a mirror of what the service pushes on this connection's
// subscription, with the position extrapolated from the push's time while playing; only commands
// and the table of contents of a disc not seen before go to the service and back.
class ServiceCdAudio final : public CdAudio, public SoftwareVolume, public DiscTitleSource {
public:
    explicit ServiceCdAudio(std::shared_ptr<CdServiceConnection> connection);

    int OpenCDAudio(std::uint16_t drive) override;
    int CloseCDAudio() override;
    int GetCDAudioTracks(std::uint16_t* count) override;
    int GetCDAudioCurrentTrack(std::uint16_t* track) override;
    int IsCDAudioTrack(std::uint16_t track, int* isAudio) override;
    int GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) override;
    int GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) override;
    int GetCDAudioTotalLength(std::uint32_t* ms) override;
    int GetCDAudioPosition(std::uint32_t* ms) override;
    int GetCDAudioCurrentTrackPosition(std::uint32_t* ms) override;
    int SeekCDAudio(std::uint32_t ms) override;
    int SeekCDAudioCurrentTrack(std::uint32_t ms) override;
    int PlayCDAudio() override;
    int PauseCDAudio() override;
    int StopCurrentCDAudio() override;
    std::uint32_t GetCDAudioStatus() override;
    int EnableCDAudioVolumeControl(int enable) override;
    // Told now, and again on every new connection (a service started again knows them too).
    int SetCDAudioPlayModes(int repeat, int single) override;
    int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) override;
    int GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) override;
    int GetDiscTitles(DiscTitles* titles) override;
    // The mirror of the pushed state, brought up to date; nullptr while there is none, or while
    // it may lag behind a request sent in passing.
    const cdservice::ServiceState* Mirror() {
        return Refresh() && !connection_->AnswersPending() ? &state_ : nullptr;
    }

private:
    int Command(cdservice::Verb verb, std::initializer_list<std::uint32_t> args = {});
    // Takes in what the service pushed since the last call. False when there is no mirror:
    // the service could not be reached (not ready to the caller).
    bool Refresh();
    // The mirror with a disc whose table of contents is at hand (read when the disc is new).
    bool Ready();
    void TakeToc(const std::vector<std::string>& words);
    std::uint32_t PositionNow() const;

    std::shared_ptr<CdServiceConnection> connection_;
    bool mirrored_ = false;  // state_ came from the current connection
    cdservice::ServiceState state_;
    std::uint64_t stateAtMs_ = 0;  // when state_ came
    cdservice::WireToc toc_;
    bool haveToc_ = false;
    bool opened_ = false;  // a disc was opened before
};
