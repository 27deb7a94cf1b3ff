// NRG images and CD-Text packs built byte by byte, for the reader's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nrgfixture {

using Bytes = std::vector<std::uint8_t>;

void PutBe(Bytes& out, std::uint64_t value, int bytes);

struct DaoEntry {
    std::uint32_t sectorBytes = 2352;
    std::uint8_t mode = 0x07;  // audio
    std::uint64_t index0 = 0, index1 = 0, end = 0;
};
// A DAOI (wide = false) or DAOX chunk's body.
Bytes DaoBody(const std::vector<DaoEntry>& tracks, bool wide);

struct CuePoint {
    int track = 1;  // 0 lead-in, 0xAA lead-out
    int index = 1;
    std::int32_t sector = 0;
    bool data = false;
};
// A CUES (msf = true) or CUEX chunk's body.
Bytes CueBody(const std::vector<CuePoint>& points, bool msf);

// Packs of one kind (0x80 title, 0x81 performer, ...) for the disc and its tracks in order.
Bytes CdTextPacks(std::uint8_t kind, const std::vector<std::string>& texts, int block = 0);

struct Chunk {
    std::string id;
    Bytes body;
};
// `data`, then the chunks, an END! chunk and the footer (NER5 when `v2`, else NERO).
Bytes NrgFile(const Bytes& data, const std::vector<Chunk>& chunks, bool v2);

}  // namespace nrgfixture
