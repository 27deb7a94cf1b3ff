// A disc whose audio lies in one file as runs of raw sectors (NRG images, a raw BIN on its own).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cdd/discs/cd_text.h"
#include "cdd/discs/disc_source.h"

// Sectors [firstSector, firstSector + sectors) of the disc, stored from `fileByte` on, one every
// `stride` bytes (2352, or more when sub-channel data follows each sector).
struct SectorRun {
    std::uint32_t firstSector = 0;
    std::uint32_t sectors = 0;
    std::uint64_t fileByte = 0;
    std::uint32_t stride = SECTOR_BYTES;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class SectorFileSource final : public DiscSource {
public:
    // Sectors outside every run read as silence (pre-gaps that were never stored).
    SectorFileSource(std::string path, std::unique_ptr<std::FILE, FileCloser> file, DiscToc toc,
                     std::vector<SectorRun> runs, CdText text);
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override;
    bool Present() const override;
    const CdText* Text() const override { return text_.Empty() ? nullptr : &text_; }

private:
    bool ReadRun(const SectorRun& run, std::uint32_t first, std::uint32_t count, std::uint8_t* out);

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    DiscToc toc_;
    std::vector<SectorRun> runs_;
    CdText text_;
};

// A raw file of 2352-byte sectors without a sheet: one audio track, or one data track when its
// first sector carries the data sync pattern. nullptr (with *error) when it is neither.
std::unique_ptr<DiscSource> OpenRawSectorImage(const std::string& path, std::string* error);
