// CUE sheets: the files in sheet order make the disc, with the PREGAP and POSTGAP silence that
// no file holds put in where the tracks say. A file is raw (any block size per track, samples
// as stored) or, when libsndfile recognises it, decoded audio (WAVE, FLAC, AIFF).
#include "cdd/discs/cue_source.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "cdd/discs/cue_sheet.h"
#include "cdd/discs/image_files.h"

// Turns a parsed sheet into one run of disc sectors and serves reads from it. OpenCueSheet gives
// each file its block-size segments, opens the files to learn their length, then cuts them at
// track starts and gaps into the list of pieces and the table of contents. The order matters: a
// raw file's length depends on its last segment, and the cuts are checked against those lengths.
// CueSource then maps a disc sector to a piece and reads it raw, decoded or as zeros. Decoded
// reads move a position kept per file, so two at once would disturb each other.
static_assert(std::endian::native == std::endian::little, "samples are passed on as stored");

namespace {

struct SndDeleter {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// One run of sectors in a raw file that share a block size.
struct Segment {
    std::uint32_t firstFrame = 0;  // within the file
    std::uint32_t blockBytes = SECTOR_BYTES;
    std::uint64_t firstByte = 0;
};

// libsndfile reads the very file checked when it was opened, through these calls, so that it
// never opens or closes a descriptor of its own.
struct VirtualReader {
    const ImageFile* file = nullptr;
    sf_count_t at = 0;

    static sf_count_t Length(void* self) {
        return sf_count_t(static_cast<VirtualReader*>(self)->file->Size());
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        auto* r = static_cast<VirtualReader*>(self);
        // A target before the file's start is refused with the position unmoved; one past the end
        // is accepted, and Read then returns 0 there.
        const sf_count_t base = whence == SEEK_CUR ? r->at : whence == SEEK_END ? Length(self) : 0;
        if (base + offset < 0) return -1;
        return r->at = base + offset;
    }
    static sf_count_t Read(void* out, sf_count_t count, void* self) {
        auto* r = static_cast<VirtualReader*>(self);
        const sf_count_t size = Length(self);
        // Cut to what is left of the file, so ReadAt is not asked for bytes beyond the end.
        const sf_count_t n = r->at >= size ? 0 : std::min(count, size - r->at);
        if (n <= 0 ||
            !r->file->ReadAt(std::uint64_t(r->at), std::size_t(n), static_cast<std::uint8_t*>(out)))
            return 0;
        r->at += n;
        return n;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* self) { return static_cast<VirtualReader*>(self)->at; }
};

struct SourceFile {
    // Members are destroyed in reverse order: the decoder closes first, then the reader it calls,
    // then the file that reader points to. Reordering them would leave a dangling pointer at
    // close.
    std::unique_ptr<ImageFile> file;
    std::unique_ptr<VirtualReader> io;  // outlives `decoded`, which reads through it
    std::unique_ptr<SNDFILE, SndDeleter> decoded;
    int channels = 2;
    // In ascending firstFrame order and not empty once the sheet is open; used for raw files
    // alone.
    std::vector<Segment> segments;
    std::uint32_t sectors = 0;
};

// A stretch of the disc: sectors of one file, or silence (file < 0).
struct Piece {
    std::uint32_t discSector = 0;
    std::uint32_t sectors = 0;
    int file = -1;
    std::uint32_t fileSector = 0;
};

class CueSource final : public DiscSource {
public:
    const DiscToc& Toc() const override { return toc_; }

    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        while (count > 0) {
            // Finds the first piece that ends after `sector`. With pieces of 5000 and 150 sectors,
            // sector 5000 is not below the first end, so the second piece is taken with `into` 0.
            auto p = std::upper_bound(pieces_.begin(), pieces_.end(), sector,
                                      [](std::uint32_t s, const Piece& piece) {
                                          return s < piece.discSector + piece.sectors;
                                      });
            if (p == pieces_.end() || sector < p->discSector) return false;
            const std::uint32_t into = sector - p->discSector;
            // A request may span several pieces; each turn serves the part inside one. On failure
            // `out` may already be partly filled.
            const std::uint32_t n = std::min(count, p->sectors - into);
            if (p->file < 0) {
                std::memset(out, 0, std::size_t(n) * SECTOR_BYTES);
            } else {
                SourceFile& f = files_[std::size_t(p->file)];
                if (!(f.decoded ? ReadDecoded(f, p->fileSector + into, n, out)
                                : ReadRaw(f, p->fileSector + into, n, out)))
                    return false;
            }
            sector += n;
            count -= n;
            out += std::size_t(n) * SECTOR_BYTES;
        }
        return true;
    }

    bool Present() const override {
        return std::all_of(files_.begin(), files_.end(),
                           [](const SourceFile& f) { return f.file->Present(); });
    }

    DiscToc toc_;
    std::vector<SourceFile> files_;
    std::vector<Piece> pieces_;

private:
    static bool ReadRaw(SourceFile& f, std::uint32_t frame, std::uint32_t n, std::uint8_t* out) {
        // The last segment starting at or before `frame` wins, which needs the segments in
        // ascending order.
        const Segment* seg = &f.segments.front();
        for (const auto& s : f.segments) {
            if (s.firstFrame <= frame) seg = &s;
        }
        if (seg->blockBytes != SECTOR_BYTES) return false;  // data sectors are never audio
        const std::uint64_t at =
            seg->firstByte + std::uint64_t(frame - seg->firstFrame) * SECTOR_BYTES;
        return f.file->ReadAt(at, std::size_t(n) * SECTOR_BYTES, out);
    }

    static bool ReadDecoded(SourceFile& f, std::uint32_t frame, std::uint32_t n,
                            std::uint8_t* out) {
        // Widened before multiplying, as a sector number times 588 can exceed 32 bits.
        const sf_count_t first = sf_count_t(frame) * FRAMES_PER_SECTOR;
        const sf_count_t frames = sf_count_t(n) * FRAMES_PER_SECTOR;
        if (sf_seek(f.decoded.get(), first, SEEK_SET) < 0) return false;
        std::vector<short> buf(std::size_t(frames) * std::size_t(f.channels));
        const sf_count_t got = sf_readf_short(f.decoded.get(), buf.data(), frames);
        if (got < 0) return false;
        std::memset(out, 0, std::size_t(frames) * 4);  // the tail of the last sector is silence
        auto* samples = reinterpret_cast<short*>(out);
        for (sf_count_t i = 0; i < got; ++i) {
            samples[2 * i] = buf[std::size_t(i) * std::size_t(f.channels)];
            // A mono file's one channel is written to both sides.
            samples[2 * i + 1] =
                buf[std::size_t(i) * std::size_t(f.channels) + (f.channels > 1 ? 1 : 0)];
        }
        return true;
    }
};

// Opens one file of the sheet and finds how many sectors it holds.
bool OpenSourceFile(const std::string& path, SourceFile& f, std::string* error) {
    f.file = ImageFile::Open(path, error);
    if (!f.file) {
        *error = path + ": " + *error;
        return false;
    }
    // Held on the heap because libsndfile keeps this address for as long as the handle is open,
    // wherever the SourceFile itself is moved.
    f.io = std::make_unique<VirtualReader>();
    f.io->file = f.file.get();
    static SF_VIRTUAL_IO calls = {VirtualReader::Length, VirtualReader::Seek, VirtualReader::Read,
                                  VirtualReader::Write, VirtualReader::Tell};
    SF_INFO info{};
    SNDFILE* snd = sf_open_virtual(&calls, SFM_READ, &info, f.io.get());
    // With no format given in `info`, libsndfile judges by the content. A failed open is no error
    // here: the file is then taken as raw sectors.
    if (snd && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
        f.decoded.reset(snd);
        if (info.samplerate != int(SAMPLE_RATE) || info.channels < 1 || info.channels > 2) {
            *error = path + ": not 44.1 kHz mono or stereo audio";
            return false;
        }
        f.channels = info.channels;
        // Rounded up, so that a last partial sector is kept: 589 frames make 2 sectors. The cap
        // keeps the count within 32 bits.
        f.sectors = std::uint32_t(std::min<sf_count_t>(
            (info.frames + FRAMES_PER_SECTOR - 1) / FRAMES_PER_SECTOR, 1 << 30));
        return true;
    }
    // `decoded` stays null, which is how ReadSectors knows to take the raw path.
    if (snd) sf_close(snd);
    const Segment& last = f.segments.back();
    // Also keeps the unsigned subtraction below from wrapping.
    if (f.file->Size() < last.firstByte) {
        *error = path + ": shorter than its sheet says";
        return false;
    }
    // Rounded down, so a partial last block is dropped. With a last segment at frame 1000, byte
    // 2048000, and blocks of 2352, a file of 3224000 bytes holds 1000 + 500 sectors.
    f.sectors =
        last.firstFrame + std::uint32_t(std::min<std::uint64_t>(
                              (f.file->Size() - last.firstByte) / last.blockBytes, 1u << 30));
    return true;
}

}  // namespace

std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string* error) {
    std::string text, why;
    CueSheet sheet;
    if (!ReadSheet(path, &text, &why) || !ParseCueSheet(text, &sheet, &why)) {
        *error = path + ": " + why;
        return nullptr;
    }
    auto source = std::make_unique<CueSource>();
    source->files_.resize(sheet.files.size());
    // Each track's block size holds from where its data begins in its file.
    for (const auto& t : sheet.tracks) {
        // A track's data begins at INDEX 00 when the sheet gives one, and that may lie in an
        // earlier file than INDEX 01.
        const std::size_t fi = t.index0 >= 0 ? t.index0File : t.file;
        auto& segs = source->files_[fi].segments;
        // The first segment covers its file from frame 0, even if the track's index is later, so
        // that no frame is without a segment.
        const std::uint32_t begins =
            segs.empty() ? 0
                         : std::uint32_t(t.index0 >= 0 && t.index0File == fi ? t.index0 : t.index1);
        if (segs.empty()) {
            segs.push_back({0, t.blockBytes, 0});
        } else if (segs.back().blockBytes != t.blockBytes) {
            // Byte offsets add up across block sizes: after 1000 sectors of 2048 bytes, a
            // 2352-byte track begins at byte 2048000, not 2352000.
            const Segment& prev = segs.back();
            segs.push_back(
                {begins, t.blockBytes,
                 prev.firstByte + std::uint64_t(begins - prev.firstFrame) * prev.blockBytes});
        }
        // The pre-gap lies in one file and INDEX 01 in another, so the second file needs this
        // track's block size too.
        if (t.file != fi && source->files_[t.file].segments.empty())
            source->files_[t.file].segments.push_back({0, t.blockBytes, 0});
    }
    for (std::size_t i = 0; i < sheet.files.size(); ++i) {
        SourceFile& f = source->files_[i];
        if (f.segments.empty()) f.segments.push_back({});  // a file no track plays from
        const std::string resolved =
            ResolveImageFile(path, sheet.files[i].name, sheet.files.size() == 1, &why);
        if (resolved.empty()) {
            *error = path + ": " + why;
            return nullptr;
        }
        if (!OpenSourceFile(resolved, f, &why)) {
            *error = path + ": " + why;
            return nullptr;
        }
    }
    // Silence goes in before each track's INDEX 01 (PREGAP) and before the next track's data
    // or at the disc's end (POSTGAP); each track starts after its own pre-gap.
    struct Cut {
        std::size_t file;
        std::uint32_t frame;
        std::uint32_t silence;
        int track;  // whose start lies just after this cut, or -1
    };
    std::vector<Cut> cuts;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        if (!t.audio && source->files_[t.file].decoded) {
            *error = path + ": data track " + std::to_string(t.number) + " in an audio file";
            return nullptr;
        }
        if (std::uint64_t(t.index1) >= source->files_[t.file].sectors) {
            *error =
                path + ": track " + std::to_string(t.number) + " starts past the end of its file";
            return nullptr;
        }
        // Added even when the pregap is 0, because the track's start on the disc is recorded at
        // this cut.
        cuts.push_back({t.file, std::uint32_t(t.index1), t.pregap, int(i)});
        if (t.postgap == 0) continue;
        if (i + 1 < sheet.tracks.size()) {
            const CueTrack& n = sheet.tracks[i + 1];
            const bool index0 = n.index0 >= 0;
            // The silence belongs before the next track's INDEX 00 if it has one, so it does not
            // split that pre-gap from its track.
            cuts.push_back({index0 ? n.index0File : n.file,
                            std::uint32_t(index0 ? n.index0 : n.index1), t.postgap, -1});
        } else {
            cuts.push_back({sheet.files.size() - 1, source->files_.back().sectors, t.postgap, -1});
        }
    }
    // Together with the sort below, this keeps the unsigned differences taken between cuts from
    // wrapping.
    for (const Cut& cut : cuts) {
        if (cut.frame > source->files_[cut.file].sectors) {
            *error = path + ": a track's times lie past the end of its file";
            return nullptr;
        }
    }
    // Stable, because a postgap and the next track's start can share a frame, and the postgap,
    // pushed first, must stay first.
    std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        return a.file != b.file ? a.file < b.file : a.frame < b.frame;
    });
    std::vector<std::uint32_t> starts(sheet.tracks.size());
    // Kept in 64 bits so that a huge total still meets the length limit below instead of wrapping
    // past it.
    std::uint64_t disc = 0;
    auto add = [&](int file, std::uint32_t from, std::uint32_t sectors) {
        if (sectors == 0) return;
        source->pieces_.push_back({std::uint32_t(disc), sectors, file, from});
        disc += sectors;
    };
    std::size_t c = 0;
    for (std::size_t fi = 0; fi < sheet.files.size(); ++fi) {
        std::uint32_t done = 0;
        // If track 1 starts at frame 0 with a postgap of 150, and track 2 has INDEX 01 at 5000 and
        // a pregap of 150, this lays 5000 file sectors, then 150 and 150 of silence, and track 2
        // starts at 5300.
        for (; c < cuts.size() && cuts[c].file == fi; ++c) {
            add(int(fi), done, cuts[c].frame - done);
            done = cuts[c].frame;
            add(-1, 0, cuts[c].silence);
            if (cuts[c].track >= 0) starts[std::size_t(cuts[c].track)] = std::uint32_t(disc);
        }
        // The rest of the file after its last cut; a file without cuts goes in whole.
        add(int(fi), done, source->files_[fi].sectors - done);
        if (disc > 100u * 60 * 75) {
            *error = path + ": longer than any CD";
            return nullptr;
        }
    }
    DiscToc& toc = source->toc_;
    toc.leadOutSector = std::uint32_t(disc);
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i)
        toc.tracks.push_back({sheet.tracks[i].audio, starts[i], 0});
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        const std::uint32_t next =
            i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
        // A start that does not increase gives length 0, which IsPlausibleToc rejects.
        toc.tracks[i].sectorCount =
            next > toc.tracks[i].startSector ? next - toc.tracks[i].startSector : 0;
    }
    if (!IsPlausibleToc(toc)) {
        *error = path + ": its tracks do not fit its files";
        return nullptr;
    }
    return source;
}
