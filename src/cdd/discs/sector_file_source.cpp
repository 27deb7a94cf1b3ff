// Reading runs of raw sectors out of one image file, and raw BIN files taken as a disc.
#include "cdd/discs/sector_file_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

// Serves sectors from one open image file, using a table of runs that says where each stretch of
// the disc lies in it. ReadSectors clears the output, then has ReadRun fill the part each run
// overlaps, so whatever the table leaves out stays zero. OpenRawSectorImage builds the simplest
// table, a single run over the whole file, or none for a data track. All reads share the file's
// one position, which ReadRun sets anew before reading.
SectorFileSource::SectorFileSource(std::string path, std::unique_ptr<std::FILE, FileCloser> file,
                                   DiscToc toc, std::vector<SectorRun> runs, CdText text)
    : path_(std::move(path)),
      file_(std::move(file)),
      toc_(std::move(toc)),
      runs_(std::move(runs)),
      text_(std::move(text)) {}

bool SectorFileSource::ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) {
    // Summed in 64 bits, so a range near the top of the 32-bit sector numbers does not wrap.
    const std::uint64_t end = std::uint64_t(sector) + count;
    std::memset(out, 0, std::size_t(count) * SECTOR_BYTES);
    for (const auto& run : runs_) {
        const std::uint64_t runEnd = std::uint64_t(run.firstSector) + run.sectors;
        // The overlap of request and run. Asking for 10 sectors from 95 with a run starting at 100
        // gives a = 100 and b = 105, written 5 sectors into `out`.
        const std::uint64_t a = std::max<std::uint64_t>(sector, run.firstSector);
        const std::uint64_t b = std::min(end, runEnd);
        if (a >= b) continue;
        if (!ReadRun(run, std::uint32_t(a - run.firstSector), std::uint32_t(b - a),
                     out + std::size_t(a - sector) * SECTOR_BYTES))
            return false;
    }
    return true;
}

bool SectorFileSource::ReadRun(const SectorRun& run, std::uint32_t first, std::uint32_t count,
                               std::uint8_t* out) {
    // A shorter stride would leave part of each played sector unfilled.
    if (run.stride < SECTOR_BYTES) return false;
    std::FILE* f = file_.get();
    const std::uint64_t at = run.fileByte + std::uint64_t(first) * run.stride;
    if (::fseeko(f, off_t(at), SEEK_SET) != 0) return false;
    if (run.stride == SECTOR_BYTES) {
        const std::size_t want = std::size_t(count) * SECTOR_BYTES;
        return std::fread(out, 1, want, f) == want;
    }
    // Wider strides are read whole and only the first 2352 bytes are kept; the rest of each stride
    // is dropped.
    std::vector<std::uint8_t> sector(run.stride);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::fread(sector.data(), 1, run.stride, f) != run.stride) return false;
        std::memcpy(out + std::size_t(i) * SECTOR_BYTES, sector.data(), SECTOR_BYTES);
    }
    return true;
}

// Asks by path, not through the open file, which would stay readable after its name was removed.
bool SectorFileSource::Present() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

std::unique_ptr<DiscSource> OpenRawSectorImage(const std::string& path, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    if (!file || ::fstat(::fileno(file.get()), &st) != 0) {
        *error = path + ": cannot be opened";
        return nullptr;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    // The last test keeps the sector count within 32 bits for the cast below.
    if (size == 0 || size % SECTOR_BYTES != 0 || size / SECTOR_BYTES > 0xFFFFFFFFull) {
        *error = path + ": not a CD image";
        return nullptr;
    }
    std::uint8_t sync[12] = {};
    static const std::uint8_t DATA_SYNC[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const bool data = std::fread(sync, 1, sizeof sync, file.get()) == sizeof sync &&
                      std::memcmp(sync, DATA_SYNC, sizeof sync) == 0;
    DiscToc toc;
    const auto sectors = std::uint32_t(size / SECTOR_BYTES);
    toc.tracks.push_back({!data, 0, sectors});
    toc.leadOutSector = sectors;
    std::vector<SectorRun> runs;
    // A data track gets no run, so its sectors read as zeros instead of being played as noise.
    if (!data) runs.push_back({0, sectors, 0, SECTOR_BYTES});
    return std::make_unique<SectorFileSource>(path, std::move(file), std::move(toc),
                                              std::move(runs), CdText{});
}
