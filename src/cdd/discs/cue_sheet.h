// The text of a CUE sheet read into its files and tracks, checked for what no real disc has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CueText {
    std::string title, performer, songwriter;  // as the sheet has them (its own encoding)
};

struct CueFile {
    std::string name;  // as written, without its quotes
    std::string type;  // BINARY, MOTOROLA, WAVE, FLAC, AIFF, MP3, ... (upper case)
};

struct CueTrack {
    std::uint32_t number = 0;
    std::size_t file = 0;        // index in CueSheet::files of the file INDEX 01 lies in
    std::size_t index0File = 0;  // and of INDEX 00's file (the one before, in some rips)
    bool audio = true;
    std::uint32_t blockBytes = 2352;  // bytes a sector in a raw file
    // Sectors from the start of the track's file; index 0 is -1 when the sheet gives none.
    std::int64_t index0 = -1;
    std::int64_t index1 = -1;
    std::uint32_t pregap = 0;   // sectors of silence before the track's data, in no file
    std::uint32_t postgap = 0;  // likewise after it
    CueText text;
};

struct CueSheet {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    CueText text;  // the disc's own
};

// False with *error set to the reason: no tracks, more than 99, a time that is out of range or
// runs backwards, a track before any FILE or without INDEX 01.
bool ParseCueSheet(const std::string& text, CueSheet* sheet, std::string* error);
