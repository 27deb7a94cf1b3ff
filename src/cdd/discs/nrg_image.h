// NRG images: the chunk chain at the end of the file that says where each track lies in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdd/discs/cd_text.h"
#include "cdd/discs/disc_source.h"

struct NrgTrack {
    std::uint64_t index0 = 0;  // file bytes: where its pre-gap, its first index and its end lie
    std::uint64_t index1 = 0;
    std::uint64_t end = 0;
    std::uint32_t sectorBytes = SECTOR_BYTES;  // as stored, sub-channel data included
    bool audio = true;
    std::int64_t index1Sector = 0;  // logical sector on the disc (negative inside the lead-in)
    std::uint32_t session = 1;
};

struct NrgLayout {
    std::vector<NrgTrack> tracks;
    CdText text;
};

// Where the chunk chain starts, from the file's last 12 bytes (`tail`, fewer for a tiny file)
// and its size; false when the file carries no NRG footer.
bool FindNrgChain(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t fileSize,
                  std::uint64_t* chainOffset, std::size_t* footerBytes);

// Reads the chain (`size` bytes that start at `chainOffset` in the file). Every offset and
// count is checked against the chain and the data before it; false with *why otherwise.
bool ParseNrgChain(const std::uint8_t* chain, std::size_t size, std::uint64_t chainOffset,
                   NrgLayout* layout, std::string* why);

// The disc table and the file runs of a parsed layout; false when the tracks do not make a disc.
struct SectorRun;
bool PlaceNrgTracks(const NrgLayout& layout, DiscToc* toc, std::vector<SectorRun>* runs,
                    std::string* why);

// True when the file at `path` ends in an NRG footer; reads 12 bytes.
bool HasNrgFooter(const std::string& path);
std::unique_ptr<DiscSource> OpenNrgImage(const std::string& path, std::string* error);
