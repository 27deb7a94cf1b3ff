// Walking a WAVE file's chunks, every length checked against the file's size.
#include "cdd/discs/wave_file.h"

#include <algorithm>

#include "cdd/discs/image_files.h"

namespace {

// Finds the sample bytes of a WAVE file by stepping from chunk to chunk after the 12-byte header.
// A format chunk has to be accepted before a data chunk counts, and the first data chunk after it
// ends the walk. Numbers are put together byte by byte, so the host's byte order doesn't matter.
// The result is written only on success.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

}  // namespace

bool FindWaveData(const ImageFile& file, WaveData* data, std::string* error) {
    std::uint8_t head[12];
    if (!file.ReadAt(0, sizeof head, head) || Le32(head) != 0x46464952u /* RIFF */ ||
        Le32(head + 8) != 0x45564157u /* WAVE */) {
        *error = "not a WAVE file";
        return false;
    }
    bool formatSeen = false;
    // A few hundred chunks is more than any real file has; a loop over junk ends there.
    std::uint64_t at = 12;
    for (int chunk = 0; chunk < 256 && at + 8 <= file.Size(); ++chunk) {
        std::uint8_t h[8];
        if (!file.ReadAt(at, sizeof h, h)) break;
        const std::uint32_t id = Le32(h), size = Le32(h + 4);
        const std::uint64_t body = at + 8;
        if (id == 0x20746d66u /* "fmt " */) {
            std::uint8_t f[16];
            if (size < sizeof f || !file.ReadAt(body, sizeof f, f)) break;
            const std::uint16_t format = Le16(f), channels = Le16(f + 2), bits = Le16(f + 14);
            if ((format != 1 && format != 0xFFFE) || channels != 2 || Le32(f + 4) != 44100 ||
                bits != 16) {
                *error = "not 16-bit stereo 44.1 kHz PCM";
                return false;
            }
            formatSeen = true;
        } else if (id == 0x61746164u /* "data" */) {
            if (!formatSeen) break;
            // The loop condition keeps body within the file, so the subtraction can't wrap. A size
            // larger than what is left is cut to it.
            const std::uint64_t bytes = std::min<std::uint64_t>(size, file.Size() - body);
            data->offset = body;
            data->bytes = bytes - bytes % 4;
            return true;
        }
        // An odd-sized chunk is followed by a padding byte: size 5 at offset 12 puts the body at
        // 20 and the next chunk at 26.
        at = body + size + (size & 1);
    }
    *error = "a WAVE file without its format or samples";
    return false;
}
