// Pattern images for the engine and service tests.
#include "cdd/disc_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cdd/discs/disc_source.h"
#include "support/temp_folder.h"

std::string FixtureFolder(const std::string& name) {
    // One folder of the process's own, made afresh and removed at its end: a name made from
    // the process id alone may be one that another user's run left behind.
    static const TempFolder root;
    const auto dir = std::filesystem::path(root.Path()) / name;
    // A second call with the same name empties the folder, so anything still needed from the first
    // call must be elsewhere.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Each four-byte frame holds its own index, low byte first, so any piece of output tells where on
// the disc it came from. Frame 132300 is 0x204CC and is stored as CC 04 02 00.
std::vector<std::uint8_t> PatternFrames(std::uint64_t first, std::uint64_t frames) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(frames) * 4);
    for (std::uint64_t g = first; g < first + frames; ++g) {
        std::uint16_t lo = std::uint16_t(g & 0xFFFF), hi = std::uint16_t(g >> 16);
        out.insert(out.end(), {std::uint8_t(lo), std::uint8_t(lo >> 8), std::uint8_t(hi),
                               std::uint8_t(hi >> 8)});
    }
    return out;
}

// Undoes PatternFrames for one frame. There is no bounds check: the caller keeps frame below
// b.size() / 4.
std::uint64_t FrameIndexAt(const std::vector<std::uint8_t>& b, std::size_t frame) {
    const std::uint8_t* p = b.data() + frame * 4;
    return std::uint64_t(p[0] | p[1] << 8) | std::uint64_t(p[2] | p[3] << 8) << 16;
}

// Both files are closed on return, so they are complete once the caller has the path.
std::string WriteCueImage(const std::string& folder, const std::string& stem,
                          const std::vector<FixtureTrack>& tracks) {
    std::ofstream bin(folder + "/" + stem + ".bin", std::ios::binary | std::ios::trunc);
    std::ofstream cue(folder + "/" + stem + ".cue", std::ios::trunc);
    cue << "FILE \"" << stem << ".bin\" BINARY\n";
    std::uint32_t sector = 0;
    int number = 1;
    for (const auto& t : tracks) {
        char line[96];
        // Cue times are minutes, seconds and 75ths of a second: sector 5000 gives 01:06:50.
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n    INDEX 01 %02u:%02u:%02u\n", number++,
                      t.audio ? "AUDIO" : "MODE1/2352", sector / 4500, (sector / 75) % 60,
                      sector % 75);
        cue << line;
        if (t.audio) {
            // The index counts from the start of the disc, data tracks included, so it equals the
            // disc position.
            auto bytes = PatternFrames(std::uint64_t(sector) * FRAMES_PER_SECTOR,
                                       std::uint64_t(t.sectors) * FRAMES_PER_SECTOR);
            bin.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        } else {
            // Read as audio, these bytes give the index 0x7F7F7F7F, so data that leaked into the
            // output would stand out.
            std::vector<char> data(std::size_t(t.sectors) * SECTOR_BYTES, 0x7F);
            bin.write(data.data(), std::streamsize(data.size()));
        }
        sector += t.sectors;
    }
    return folder + "/" + stem + ".cue";
}

// A missing file gives an empty vector, not an error.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
