// Formats the title line; the titles are read again only when the service's generation moved.
#include "osd/osd_titles.h"

#include <sys/stat.h>

#include "protocol/service_protocol.h"

std::string OsdTitleLine(const DiscTitles& titles, std::uint16_t track) {
    const TrackTitle* t = titles.Track(track);
    if (!t || t->title.empty()) return {};
    const std::string& artist = t->performer.empty() ? titles.disc.performer : t->performer;
    std::string line = std::to_string(track) + "  " + t->title;
    if (!artist.empty()) line += " \xE2\x80\x93 " + artist;  // an en dash
    return line;
}

std::string OsdTitles::CurrentLine() {
    // Without a running service there is nothing playing; asking would start one.
    struct stat st {};
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    if (folder.empty() || ::stat(cdservice::SocketPath(folder).c_str(), &st) != 0) return {};
    std::uint16_t track = 0;
    if (!service_ || !service_->Audio().GetCDAudioCurrentTrack(&track)) return {};
    if (!service_->Titles().GetDiscTitles(&titles_)) return {};
    return OsdTitleLine(titles_, track);
}
