// The disc ID by which the music metadata service knows a CD: a digest of its table of
// contents (first and last track, lead-out and track offsets in sectors from the disc's start).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cdd/discs/disc_source.h"

// SHA-1 digest of `bytes`.
std::array<std::uint8_t, 20> Sha1(const std::string& bytes);

// The ID of a disc whose tracks first..last start at `offsets` (sector 150 is the start of the
// first track's pre-gap-free program area) and whose lead-out is at `leadOut`. 28 characters.
std::string DiscIdOf(unsigned first, unsigned last, std::uint32_t leadOut,
                     const std::uint32_t* offsets);

// The ID of a disc as the service reads it. A disc whose last track is data after audio is
// taken for one whose data lies in a session of its own: its ID covers the audio session
// only, whose lead-out lies 11400 sectors before the data track. Empty for a table without
// audio or with more than 99 tracks.
std::string DiscIdOf(const DiscToc& toc);
