// Titles out of the metadata service's answer to a disc ID lookup (its JSON form).
#pragma once

#include <cstddef>
#include <string>

#include "platform/cdaudio/disc_titles.h"

// Reads the release whose medium holds `discId` (the first official one when several do,
// else the first) into *titles: album and album artist as the disc's title and performer, and
// the medium's tracks by position, `trackCount` of them. False, *titles untouched, for a reply
// that is not JSON, names no medium with that disc ID, is larger than MAX_REPLY_BYTES or nests
// its arrays and objects more than 64 deep. `releaseId`, when given, receives the chosen
// release's "id" as it stands (empty without one).
bool ReadRelease(const std::string& json, const std::string& discId, std::size_t trackCount,
                 DiscTitles* titles, std::string* releaseId = nullptr);

constexpr std::size_t MAX_REPLY_BYTES = 2u << 20;
