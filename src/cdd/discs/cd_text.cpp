// Decoding CD-Text packs: each kind of text (title, performer, songwriter) is one run of
// NUL-separated strings, disc first and then track by track, split across packs of 12 bytes.
#include "cdd/discs/cd_text.h"

#include <algorithm>

namespace {

constexpr std::size_t PACK_BYTES = 18;
constexpr std::size_t TEXT_BYTES = 12;
constexpr unsigned MAX_TRACK = 99;

// One kind of text being collected: the string in progress and the track it belongs to.
struct Run {
    unsigned track = 0;
    std::string text;
    bool open = false;  // a string is in progress (it continues into the next pack)
};

std::string* Field(CdText& text, std::uint8_t kind, unsigned track) {
    CdTextEntry* entry = &text.disc;
    if (track > 0) {
        if (text.tracks.size() < track) text.tracks.resize(track);
        entry = &text.tracks[track - 1];
    }
    switch (kind) {
        case 0x80:
            return &entry->title;
        case 0x81:
            return &entry->performer;
        default:
            return &entry->songwriter;
    }
}

}  // namespace

bool CdText::Empty() const {
    return disc.Empty() && std::all_of(tracks.begin(), tracks.end(),
                                       [](const CdTextEntry& e) { return e.Empty(); });
}

CdText DecodeCdTextPacks(const std::uint8_t* packs, std::size_t size) {
    CdText text;
    Run runs[3];
    for (std::size_t at = 0; at + PACK_BYTES <= size; at += PACK_BYTES) {
        const std::uint8_t* p = packs + at;
        const std::uint8_t kind = p[0];
        const bool firstBlock = ((p[3] >> 4) & 7) == 0;
        const bool doubleByte = (p[3] & 0x80) != 0;
        if (kind < 0x80 || kind > 0x82 || !firstBlock || doubleByte) continue;
        Run& run = runs[kind - 0x80];
        if (!run.open) run.track = p[1] & 0x7F;
        for (std::size_t i = 0; i < TEXT_BYTES; ++i) {
            const char c = char(p[4 + i]);
            if (c != '\0') {
                run.text += c;
                run.open = true;
                continue;
            }
            if (run.track <= MAX_TRACK) {
                std::string value = run.text;
                // A lone tab repeats the text before it (the disc's for track 1).
                if (value == "\t" && run.track >= 1)
                    value = *Field(text, kind, run.track - 1);
                else
                    value = Latin1AsUtf8(value);
                *Field(text, kind, run.track) = value;
            }
            ++run.track;
            run.text.clear();
            run.open = false;
        }
    }
    while (!text.tracks.empty() && text.tracks.back().Empty()) text.tracks.pop_back();
    return text;
}

std::string Latin1AsUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
