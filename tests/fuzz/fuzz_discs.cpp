// Disc images: cue sheets and cdrdao TOC files as the service opens them (from a file, beside a
// small BIN they may name), and NRG chunk chains parsed straight from memory.
#include <vector>

#include "cdd/cd_text.h"
#include "cdd/disc_source.h"
#include "cdd/nrg_image.h"
#include "cdd/sector_file_source.h"
#include "fuzz/fuzz_bodies.h"

namespace {

// A sheet that opens is read from the start of every track: its table must hold up.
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
    std::vector<std::uint8_t> sector(2 * SECTOR_BYTES);
    for (const auto& t : disc->Toc().tracks) {
        if (t.audio) disc->ReadSectors(t.startSector, 1, sector.data());
    }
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
    return 0;
}
