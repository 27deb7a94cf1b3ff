// A disc as the playback engine reads it: its table of contents and its raw audio sectors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdd/discs/cd_text.h"

constexpr std::uint32_t SECTOR_BYTES = 2352;
constexpr std::uint32_t FRAMES_PER_SECTOR = 588;  // stereo sample frames of 1/75 s
constexpr std::uint32_t SAMPLE_RATE = 44100;
constexpr std::uint32_t SECTORS_PER_SECOND = 75;

struct TrackEntry {
    bool audio = true;
    std::uint32_t startSector = 0;  // logical sector of INDEX 01
    // Up to the next track's start (its pre-gap included); an audio track before a later
    // session's data track ends at its own session's end.
    std::uint32_t sectorCount = 0;
};

struct DiscToc {
    std::vector<TrackEntry> tracks;  // in disc order; the panel numbers them from 1
    std::uint32_t leadOutSector = 0;
};

class DiscSource {
public:
    virtual ~DiscSource() = default;
    virtual const DiscToc& Toc() const = 0;
    // Reads `count` sectors from `sector` as interleaved 16-bit little-endian stereo samples
    // (count * 2352 bytes). Blocks for the read; false when they cannot be read. Worker thread.
    virtual bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) = 0;
    // Sources that retry and conceal on their own (error-correcting drive reads) read through
    // this instead: every sector comes back, an unreadable one as silence with its flag set in
    // `unreadable` (one per sector). False when the source does not read this way; the engine
    // then retries ReadSectors itself. Worker thread.
    virtual bool ReadAround(std::uint32_t sector, std::uint32_t count, std::uint8_t* out,
                            std::vector<bool>* unreadable) {
        (void)sector, (void)count, (void)out, (void)unreadable;
        return false;
    }
    // Asks a read in progress on another thread to give up soon: the position it reads for is no
    // longer wanted. Any thread.
    virtual void Interrupt() {}
    // False once the medium is gone (an image file deleted). Cheap; any thread.
    virtual bool Present() const = 0;
    // The disc's own text (CD-Text, a sheet's title lines); nullptr when it carries none. Any
    // thread.
    virtual const CdText* Text() const { return text_.Empty() ? nullptr : &text_; }
    // For readers whose text is found beside the table (set once, when the disc is opened).
    void SetText(CdText text) { text_ = std::move(text); }

private:
    CdText text_;
};

// Opens a CD image (cue sheet, cdrdao TOC, NRG, a raw BIN on its own), choosing the reader by
// what the file holds and then by its name. nullptr with *error set when it cannot be read or
// its table does not make sense.
std::unique_ptr<DiscSource> OpenDiscImage(const std::string& path, std::string* error);
// Opens a real drive's disc through error-correcting reads; nullptr when it has no readable disc.
std::unique_ptr<DiscSource> OpenDriveDisc(const std::string& device, std::string* error);

// A table that plays: increasing starts, positive lengths, tracks that meet (but for a session
// gap before a data track), lead-out after the last track.
bool IsPlausibleToc(const DiscToc& toc);
