// The line under a play or track message: the track playing now, with its title and artist as
// the playback service knows them. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/disc_titles.h"

// "3  Title - Artist": the track's performer, else the disc's. Empty when the track has no
// title.
std::string OsdTitleLine(const DiscTitles& titles, std::uint16_t track);

class OsdTitles {
public:
    explicit OsdTitles(std::unique_ptr<CdServiceClient> service) : service_(std::move(service)) {}
    // Asks the service for its current track and (when they changed) its titles; bounded by
    // the client's query time. Empty when the service has no disc or no title for the track.
    std::string CurrentLine();

private:
    std::unique_ptr<CdServiceClient> service_;
    DiscTitles titles_;
};
