// Choosing the reader for an image, and the sanity check every table passes before it plays.
#include "cdd/disc_source.h"

#include <strings.h>

#include "cdd/cdio_source.h"
#include "cdd/cue_source.h"
#include "cdd/toc_source.h"

bool IsPlausibleToc(const DiscToc& toc) {
    if (toc.tracks.empty() || toc.tracks.size() > 99) return false;
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        const auto& t = toc.tracks[i];
        if (t.sectorCount == 0) return false;
        std::uint32_t next =
            i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
        // Tracks at 0 and 5000 pass only if the first has exactly 5000 sectors.
        if (next <= t.startSector || t.startSector + t.sectorCount != next) return false;
    }
    return true;
}

std::unique_ptr<DiscSource> OpenDiscImage(const std::string& path, std::string* error) {
    auto dot = path.rfind('.');
    if (dot != std::string::npos && ::strcasecmp(path.c_str() + dot, ".cue") == 0) {
        return OpenCueSheet(path, error);
    }
    if (dot != std::string::npos && ::strcasecmp(path.c_str() + dot, ".toc") == 0) {
        return OpenTocFile(path, error);
    }
    return OpenCdioImage(path, error);
}

std::unique_ptr<DiscSource> OpenDriveDisc(const std::string& device, std::string* error) {
    return OpenCdioDrive(device, error);
}
