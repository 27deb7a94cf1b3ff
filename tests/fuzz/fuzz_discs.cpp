// Disc images: cue sheets and cdrdao TOC files as the service opens them (from a file, beside a
// small BIN they may name), and NRG chunk chains parsed straight from memory, then opened from a
// file; every image that opens is read at its tracks' edges.
#include <vector>

#include "cdd/discs/cd_text.h"
#include "cdd/discs/disc_source.h"
#include "cdd/discs/nrg_image.h"
#include "cdd/discs/sector_file_source.h"
#include "fuzz/fuzz_bodies.h"

namespace {

// The first and last few sectors of every audio track, and a read across each track's end: what
// playback does first and where a table that does not add up shows.
void ReadTrackEdges(DiscSource& disc) {
    constexpr std::uint32_t EDGE = 3;
    std::vector<std::uint8_t> sectors(2 * EDGE * SECTOR_BYTES);
    for (const auto& t : disc.Toc().tracks) {
        if (!t.audio || t.sectorCount == 0) continue;
        const std::uint32_t n = t.sectorCount < EDGE ? t.sectorCount : EDGE;
        disc.ReadSectors(t.startSector, n, sectors.data());
        disc.ReadSectors(t.startSector + t.sectorCount - n, n, sectors.data());
        disc.ReadSectors(t.startSector + t.sectorCount - n, 2 * n, sectors.data());
    }
}

// A sheet that opens is read at the edges of every track: its table must hold up.
void OpenAndRead(const std::string& path) {
    static const bool binWritten = [] {
        std::vector<std::uint8_t> bin(8 * SECTOR_BYTES, 0x11);
        WriteFuzzFile("a.bin", bin.data(), bin.size());
        WriteFuzzFile("b.wav", bin.data(), 64);
        return true;
    }();
    (void)binWritten;
    std::string error;
    auto disc = OpenDiscImage(path, &error);
    FuzzCheck(disc || !error.empty(), "a refused image says why");
    if (!disc) return;
    FuzzCheck(IsPlausibleToc(disc->Toc()), "an opened image has a table that plays");
    ReadTrackEdges(*disc);
}

}  // namespace

int FuzzCue(const std::uint8_t* data, std::size_t size) {
    OpenAndRead(WriteFuzzFile("sheet.cue", data, size));
    return 0;
}

int FuzzToc(const std::uint8_t* data, std::size_t size) {
    OpenAndRead(WriteFuzzFile("sheet.toc", data, size));
    return 0;
}

int FuzzNrg(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    DecodeCdTextPacks(data, size);
    std::uint64_t chain = 0;
    std::size_t footer = 0;
    const std::size_t tail = size < 12 ? size : 12;
    if (!FindNrgChain(data + size - tail, tail, size, &chain, &footer)) return 0;
    NrgLayout layout;
    std::string why;
    if (!ParseNrgChain(data + chain, size - footer - std::size_t(chain), chain, &layout, &why)) {
        FuzzCheck(!why.empty(), "a refused chain says why");
        return 0;
    }
    DiscToc toc;
    std::vector<SectorRun> runs;
    if (!PlaceNrgTracks(layout, &toc, &runs, &why)) return 0;
    for (const auto& run : runs) {
        FuzzCheck(run.fileByte + std::uint64_t(run.sectors) * run.stride <= chain,
                  "every run lies in the data before the chain");
    }
    // A chain that places its tracks is also opened as the service opens it, and played from.
    OpenAndRead(WriteFuzzFile("image.nrg", data, size));
    return 0;
}
