// CdAudio and SoftwareVolume over the playback service's connection. Panel's thread.
#pragma once

#include <memory>

#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/disc_titles.h"
#include "platform/cdaudio/service_connection.h"
#include "platform/cdaudio/software_volume.h"

class ServiceCdAudio final : public CdAudio, public SoftwareVolume, public DiscTitleSource {
public:
    explicit ServiceCdAudio(std::shared_ptr<CdServiceConnection> connection)
        : connection_(std::move(connection)) {}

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
    int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) override;
    int GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) override;
    int GetDiscTitles(DiscTitles* titles) override;

private:
    int Command(cdservice::Verb verb, std::initializer_list<std::uint32_t> args = {});
    int Query(cdservice::Verb verb, std::initializer_list<std::uint32_t> args, std::uint32_t* value,
              std::uint32_t max = 0xFFFFFFFFu);
    std::shared_ptr<CdServiceConnection> connection_;
};
