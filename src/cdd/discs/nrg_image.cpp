// Reading NRG images without trusting them: the footer gives the chain's offset, every chunk
// is bounded by the chain, every track by the data that lies before the chain.
#include "cdd/discs/nrg_image.h"

#include <sys/stat.h>

#include <cstring>

#include "cdd/discs/sector_file_source.h"

namespace {

// No real disc's chain comes near this; a larger one is not an image we play.
constexpr std::uint64_t MAX_CHAIN_BYTES = 1u << 20;
// This one limit is applied separately to the track list, the cue points and the session list, so
// each of those vectors stays small whatever the chunks claim.
constexpr std::size_t MAX_TRACKS = 99;
// Beyond the longest disc by far; keeps every sector number well inside 32 bits.
constexpr std::int64_t MAX_SECTOR = 100 * 60 * 75;

// Big-endian, first byte most significant: 00 00 09 30 gives 2352. Eight bytes fill the result;
// with more, the leading ones would be shifted out.
std::uint64_t Be(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Compares exactly four bytes and no terminator, so `p` must have four readable bytes.
bool Is(const std::uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// 0x45 gives 45. Digits above 9 are not refused: 0xAA gives 110, which is how a lead-out entry
// fails the track range test in ParseNrgChain.
int FromBcd(std::uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

// Cue points of one track: its first index and whether it is data.
struct CuePoint {
    int track = 0;
    std::int64_t index1 = 0;
    bool data = false;
};

// Sets *audio even when the mode is unknown (to false) and then returns 0. The DAO chunks carry
// their own sector size and use only the audio flag; the other track chunks need both.
std::uint32_t ModeSectorBytes(std::uint32_t mode, bool* audio) {
    *audio = mode == 0x07 || mode == 0x08 || mode == 0x10;
    switch (mode) {
        case 0x00:
        case 0x02:
            return 2048;
        case 0x03:
            return 2336;
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
            return SECTOR_BYTES;
        case 0x0F:
        case 0x10:
        case 0x11:
            return 2448;
        default:
            return 0;
    }
}

// Zero is not in the list, so the divisions by sectorBytes in ParseNrgChain and PlaceNrgTracks
// rely on this check having passed.
bool SaneSectorBytes(std::uint32_t bytes) {
    return bytes == 2048 || bytes == 2324 || bytes == 2328 || bytes == 2332 || bytes == 2336 ||
           bytes == SECTOR_BYTES || bytes == 2368 || bytes == 2448;
}

}  // namespace

// The longer footer is tried first: an id and an 8-byte offset, then an id and a 4-byte one. The
// outputs may be written even when the result is false, so they count only after true.
bool FindNrgChain(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t fileSize,
                  std::uint64_t* chainOffset, std::size_t* footerBytes) {
    if (tailSize >= 12 && fileSize >= 12 && Is(tail + tailSize - 12, "NER5")) {
        *chainOffset = Be(tail + tailSize - 8, 8);
        *footerBytes = 12;
    } else if (tailSize >= 8 && fileSize >= 8 && Is(tail + tailSize - 8, "NERO")) {
        *chainOffset = Be(tail + tailSize - 4, 4);
        *footerBytes = 8;
    } else {
        return false;
    }
    // fileSize is at least the footer's size here, so the subtraction cannot wrap. The strict
    // comparison leaves at least one byte of chain.
    return *chainOffset < fileSize - *footerBytes;
}

// One pass over the chunks collects tracks, cue points and session sizes; only after the end chunk
// are they combined, so the chunks may come in any order. On failure `layout` may already be
// partly filled.
bool ParseNrgChain(const std::uint8_t* chain, std::size_t size, std::uint64_t chainOffset,
                   NrgLayout* layout, std::string* why) {
    std::vector<CuePoint> cues;
    std::vector<std::uint32_t> sessionTracks;
    auto fail = [why](const char* text) {
        *why = text;
        return false;
    };
    // Every track chunk adds its tracks through here. The order index0 <= index1 <= end <=
    // chainOffset is what later lets the unsigned differences between them be taken without
    // wrapping.
    auto addTrack = [&](NrgTrack t) {
        if (layout->tracks.size() >= MAX_TRACKS) return fail("more than 99 tracks");
        if (t.index0 > t.index1 || t.index1 > t.end || t.end > chainOffset)
            return fail("a track lies outside the image's data");
        if (!SaneSectorBytes(t.sectorBytes)) return fail("a track has an unknown sector size");
        // Audio is played a whole raw sector at a time; a shorter one holds no CD audio.
        if (t.audio && t.sectorBytes < SECTOR_BYTES)
            return fail("an audio track's sectors are shorter than 2352 bytes");
        layout->tracks.push_back(t);
        return true;
    };
    std::size_t at = 0;
    bool ended = false;
    while (!ended && at + 8 <= size) {
        const std::uint8_t* id = chain + at;
        const std::uint64_t length = Be(chain + at + 4, 4);
        // The loop condition guarantees at + 8 <= size, so the right side cannot wrap. After this
        // check the whole payload lies within the chain.
        if (length > size - at - 8) return fail("a chunk runs past the end of the file");
        const std::uint8_t* p = chain + at + 8;
        // Moved on before the chunk is looked at, so an id that no branch below knows is simply
        // skipped.
        at += 8 + std::size_t(length);
        if (Is(id, "END!")) {
            ended = true;
        } else if (Is(id, "CUES") || Is(id, "CUEX")) {
            if (length % 8 != 0) return fail("a cue chunk of broken length");
            for (std::uint64_t i = 0; i < length; i += 8) {
                const std::uint8_t* e = p + i;
                const int track = FromBcd(e[1]);
                // Only index 1 of tracks 1 to 99 is kept, which gives one cue point per track and
                // makes the count comparable with the track list later.
                if (track < 1 || track > 99 || FromBcd(e[2]) != 1)
                    continue;  // lead-in, lead-out, index 0
                std::int64_t sector = 0;
                if (Is(id, "CUEX")) {
                    sector = std::int32_t(std::uint32_t(Be(e + 4, 4)));
                } else {
                    // Minutes, seconds and frames at 75 per second, less the 150 sectors before
                    // sector 0: 03:10:20 gives 190 * 75 + 20 - 150 = 14120, and 00:02:00 gives 0.
                    sector = (FromBcd(e[5]) * 60 + FromBcd(e[6])) * 75 + FromBcd(e[7]) - 150;
                }
                if (sector < -150 || sector > MAX_SECTOR)
                    return fail("a cue point is out of range");
                if (cues.size() >= MAX_TRACKS) return fail("more than 99 tracks");
                cues.push_back({track, sector, (e[0] & 0x40) != 0});
            }
        } else if (Is(id, "DAOI") || Is(id, "DAOX")) {
            const std::size_t wide = Is(id, "DAOX") ? 8 : 4;
            // Each entry has 18 fixed bytes and three offsets: 30 bytes in all with 4-byte
            // offsets, 42 with 8-byte ones. They follow a 22-byte header.
            const std::size_t entry = 18 + 3 * wide;
            if (length < 22 || (length - 22) % entry != 0)
                return fail("a DAO chunk of broken length");
            for (std::uint64_t i = 22; i < length; i += entry) {
                const std::uint8_t* e = p + i;
                NrgTrack t;
                t.sectorBytes = std::uint32_t(Be(e + 12, 2));
                // The returned size is ignored because the entry states its own, which addTrack
                // checks.
                ModeSectorBytes(e[14], &t.audio);
                t.index1Sector = -1;  // placed by the cue points or after the previous track
                t.index0 = Be(e + 18, int(wide));
                t.index1 = Be(e + 18 + wide, int(wide));
                t.end = Be(e + 18 + 2 * wide, int(wide));
                if (!addTrack(t)) return false;
            }
        } else if (Is(id, "ETNF") || Is(id, "ETN2") || Is(id, "TINF")) {
            const bool v2 = Is(id, "ETN2");
            // Only the 12-byte entry has no start sector; its tracks are marked -1 below and
            // placed later.
            const std::size_t entry = v2 ? 32 : Is(id, "ETNF") ? 20 : 12;
            if (length % entry != 0) return fail("a track chunk of broken length");
            for (std::uint64_t i = 0; i < length; i += entry) {
                const std::uint8_t* e = p + i;
                const std::uint64_t offset = v2 ? Be(e, 8) : Be(e, 4);
                const std::uint64_t bytes = v2 ? Be(e + 8, 8) : Be(e + 4, 4);
                const std::uint32_t mode = std::uint32_t(v2 ? Be(e + 16, 4) : Be(e + 8, 4));
                NrgTrack t;
                t.sectorBytes = ModeSectorBytes(mode, &t.audio);
                if (t.sectorBytes == 0) return fail("a track of unknown mode");
                // Testing `bytes` first keeps the subtraction from wrapping, and together the
                // tests keep offset + bytes from overflowing.
                if (bytes > chainOffset || offset > chainOffset - bytes)
                    return fail("a track lies outside the image's data");
                // These entries describe no pre-gap, so both indexes fall on the same byte.
                t.index0 = t.index1 = offset;
                t.end = offset + bytes;
                if (entry != 12) {
                    t.index1Sector = std::int64_t(v2 ? Be(e + 20, 4) : Be(e + 12, 4));
                    if (t.index1Sector > MAX_SECTOR) return fail("a track starts out of range");
                } else {
                    t.index1Sector = -1;
                }
                if (!addTrack(t)) return false;
            }
        } else if (Is(id, "CDTX")) {
            layout->text = DecodeCdTextPacks(p, std::size_t(length));
        } else if (Is(id, "SINF")) {
            if (length < 4) return fail("a session chunk of broken length");
            if (sessionTracks.size() >= MAX_TRACKS) return fail("more than 99 sessions");
            sessionTracks.push_back(std::uint32_t(Be(p, 4)));
        }
    }
    if (!ended) return fail("the chunk chain has no end");
    if (layout->tracks.empty()) return fail("no tracks");
    // Cue points, when there are as many as tracks, say where each track starts on the disc and
    // whether it holds data; without them the tracks follow one another.
    const bool placedByCue = cues.size() == layout->tracks.size();
    for (std::size_t i = 0; i < layout->tracks.size(); ++i) {
        NrgTrack& t = layout->tracks[i];
        if (placedByCue) {
            t.index1Sector = cues[i].index1;
            // Data wins: a cue point can turn an audio track into data, but never a data track
            // into audio.
            t.audio = !cues[i].data && t.audio;
        }
    }
    // Sessions take tracks in file order: sizes 10 and 1 put the first ten in session 1 and the
    // eleventh in session 2. A size beyond the remaining tracks stops at the last one, and tracks
    // left over keep session 1.
    std::size_t track = 0;
    for (std::size_t s = 0; s < sessionTracks.size(); ++s) {
        for (std::uint32_t n = 0; n < sessionTracks[s] && track < layout->tracks.size(); ++n)
            layout->tracks[track++].session = std::uint32_t(s + 1);
    }
    std::int64_t next = 0;
    for (auto& t : layout->tracks) {
        // A track without a start goes after the previous one's end plus its own pre-gap: with
        // `next` at 1000 and a pre-gap of 150 sectors it starts at 1150, and 2000 sectors of
        // content move `next` to 3150.
        if (!placedByCue && t.index1Sector < 0)
            t.index1Sector = next + std::int64_t((t.index1 - t.index0) / t.sectorBytes);
        next = t.index1Sector + std::int64_t((t.end - t.index1) / t.sectorBytes);
        // This bound also makes the narrowing to 32 bits in PlaceNrgTracks lossless.
        if (next > MAX_SECTOR) return fail("a track ends out of range");
    }
    return true;
}

// Needs a layout that ParseNrgChain accepted, and empty `toc` and `runs`, since it appends to
// both. Every track gets a table entry, but only audio tracks get a run of file bytes.
bool PlaceNrgTracks(const NrgLayout& layout, DiscToc* toc, std::vector<SectorRun>* runs,
                    std::string* why) {
    std::int64_t leadOut = 0;
    for (const auto& t : layout.tracks) {
        if (t.index1Sector < 0) {
            *why = "a track starts before the disc";
            return false;
        }
        const std::int64_t pregap = std::int64_t((t.index1 - t.index0) / t.sectorBytes);
        const std::int64_t end = t.index1Sector + std::int64_t((t.end - t.index1) / t.sectorBytes);
        toc->tracks.push_back({t.audio, std::uint32_t(t.index1Sector), 0});
        leadOut = end;
        if (!t.audio) continue;
        // The lead-in's part of the first pre-gap lies before sector 0 and is never played.
        std::int64_t first = t.index1Sector - pregap;
        std::uint64_t fileByte = t.index0;
        if (first < 0) {
            // With index 1 at sector 0 and 150 raw sectors of pre-gap, `first` is -150, so 150 *
            // 2352 = 352800 bytes are skipped. As index1Sector is not negative, the skip never
            // goes past index 1.
            fileByte += std::uint64_t(-first) * t.sectorBytes;
            first = 0;
        }
        if (end > first)
            runs->push_back(
                {std::uint32_t(first), std::uint32_t(end - first), fileByte, t.sectorBytes});
    }
    toc->leadOutSector = std::uint32_t(leadOut);
    for (std::size_t i = 0; i < toc->tracks.size(); ++i) {
        // A track's length runs to the next track's start, so the next pre-gap counts towards this
        // track. A start that does not increase gives 0 rather than a wrapped count.
        const std::uint32_t next =
            i + 1 < toc->tracks.size() ? toc->tracks[i + 1].startSector : toc->leadOutSector;
        toc->tracks[i].sectorCount =
            next > toc->tracks[i].startSector ? next - toc->tracks[i].startSector : 0;
    }
    if (!IsPlausibleToc(*toc)) {
        *why = "its tracks do not add up";
        return false;
    }
    return true;
}

bool HasNrgFooter(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    if (!file || ::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::uint64_t size = std::uint64_t(st.st_size);
    std::uint8_t tail[12] = {};
    // A file shorter than 12 bytes is read whole, and the seek below then goes to its start
    // instead of before it.
    const std::size_t n = size < sizeof tail ? std::size_t(size) : sizeof tail;
    if (::fseeko(file.get(), off_t(size - n), SEEK_SET) != 0 ||
        std::fread(tail, 1, n, file.get()) != n)
        return false;
    std::uint64_t offset = 0;
    std::size_t footer = 0;
    return FindNrgChain(tail, n, size, &offset, &footer);
}

std::unique_ptr<DiscSource> OpenNrgImage(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return nullptr;
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    if (!file || ::fstat(::fileno(file.get()), &st) != 0) return fail("cannot be opened");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    const std::uint64_t size = std::uint64_t(st.st_size);
    std::uint8_t tail[12] = {};
    const std::size_t n = size < sizeof tail ? std::size_t(size) : sizeof tail;
    if (::fseeko(file.get(), off_t(size - n), SEEK_SET) != 0 ||
        std::fread(tail, 1, n, file.get()) != n)
        return fail("cannot be read");
    std::uint64_t chainOffset = 0;
    std::size_t footer = 0;
    if (!FindNrgChain(tail, n, size, &chainOffset, &footer)) return fail("not an NRG image");
    // Cannot wrap and is at least 1, because FindNrgChain has put the offset before the footer.
    // The size limit is tested before the buffer is allocated.
    const std::uint64_t chainBytes = size - footer - chainOffset;
    if (chainBytes > MAX_CHAIN_BYTES) return fail("its track list is too large");
    std::vector<std::uint8_t> chain(static_cast<std::size_t>(chainBytes));
    if (::fseeko(file.get(), off_t(chainOffset), SEEK_SET) != 0 ||
        std::fread(chain.data(), 1, chain.size(), file.get()) != chain.size())
        return fail("cannot be read");
    NrgLayout layout;
    DiscToc toc;
    std::vector<SectorRun> runs;
    std::string why;
    // Placement runs only if parsing succeeded, so `why` holds the reason of whichever step failed
    // first.
    if (!ParseNrgChain(chain.data(), chain.size(), chainOffset, &layout, &why) ||
        !PlaceNrgTracks(layout, &toc, &runs, &why))
        return fail(why);
    // The file that was checked is handed over still open, so the path is not opened a second time
    // here.
    return std::make_unique<SectorFileSource>(path, std::move(file), std::move(toc),
                                              std::move(runs), std::move(layout.text));
}
