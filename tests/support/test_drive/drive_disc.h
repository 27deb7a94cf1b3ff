// The disc inside the test drive: a cue sheet's tracks mapped onto logical sectors, the raw
// sectors read back from its BIN files, and the CD-Text packs its title lines make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testdrive {

constexpr std::uint32_t RAW_SECTOR = 2352;
constexpr std::uint32_t DATA_SECTOR = 2048;

struct DiscTrack {
    bool audio = true;
    std::uint32_t start = 0;   // logical sector of INDEX 01
    int file = -1;             // index into DriveDisc::files
    std::uint64_t offset = 0;  // byte offset of `start` in that file
    std::uint64_t end = 0;     // where the track's bytes end in that file
    std::uint32_t mode = 0;    // 0 audio, 1 or 2 for data tracks
    std::string title, performer, songwriter;
};

struct DriveDisc {
    std::vector<std::string> files;
    std::vector<DiscTrack> tracks;
    std::uint32_t leadOut = 0;
    std::uint32_t lastSessionStart = 0;  // first sector of the last session; 0: one session
    std::string title, performer, songwriter;
    std::string source;  // the sheet's path

    // The track holding `sector`, or -1 (a pre-gap without file data, or past the lead-out).
    int TrackOf(std::uint32_t sector) const;
    // Reads one raw sector; false when the sheet's file does not hold it.
    bool ReadRaw(std::uint32_t sector, std::uint8_t* out) const;
    // The READ TOC format 5 answer's packs (18 bytes each), empty when the sheet has no titles.
    std::vector<std::uint8_t> TextPacks() const;
};

// Reads a cue sheet of BINARY files with AUDIO and MODE1/2352 or MODE2/2352 tracks, INDEX 01,
// PREGAP (sectors the files do not hold), TITLE, PERFORMER, SONGWRITER and "REM SESSION".
// False with *error when the sheet cannot be used.
bool LoadCueSheet(const std::string& path, DriveDisc* disc, std::string* error);

}  // namespace testdrive
