// CD-Text as a disc carries it: the 18-byte packs of its lead-in, decoded into plain strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CdTextEntry {
    std::string title;
    std::string performer;
    std::string songwriter;
    bool Empty() const { return title.empty() && performer.empty() && songwriter.empty(); }
    bool operator==(const CdTextEntry&) const = default;
};

// UTF-8 text of the disc (the first language block only) and of its tracks, indexed from 1.
struct CdText {
    CdTextEntry disc;
    std::vector<CdTextEntry> tracks;  // tracks[0] is track 1; shorter than the disc when unnamed
    bool Empty() const;
};

// ISO 8859-1 text (CD-Text's own character set, and a sheet that is not UTF-8) as UTF-8.
std::string Latin1AsUtf8(const std::string& text);

// Decodes whatever packs make sense; a partial pack at the end and packs of other kinds or
// double-byte blocks are passed over. Never fails: broken input just gives less text.
CdText DecodeCdTextPacks(const std::uint8_t* packs, std::size_t size);
