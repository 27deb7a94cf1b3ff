// CUE sheets read with libcue; each FILE is a raw BIN (any block size per track) or, when
// libsndfile recognises it, a decoded audio file. Rips name their files freely, so the names
// are looked up beside the sheet rather than handed to libcdio.
#include "cdd/cue_source.h"

#include "cdd/image_files.h"

#include <dirent.h>
#include <libcue.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Presents a cue sheet and its files as one disc of consecutive sectors, counted from 0.
// OpenCueSheet groups the tracks by file and records where the block size changes, and only then
// can OpenFile work out how many sectors each file holds. The files are laid end to end in sheet
// order, which turns times within a file into disc sectors. ReadSectors goes the other way, from
// disc sector to file to stored bytes or decoded samples. Samples reach the caller in the
// machine's own byte order without swapping, hence the check here.
static_assert(std::endian::native == std::endian::little, "samples are passed on as stored");

namespace {

struct CdDeleter {
    void operator()(Cd* cd) const { cd_delete(cd); }
};
struct SndDeleter {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct FileDeleter {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Bytes one sector of a track takes up in its raw file. Audio and the modes stored whole fall to
// the default, so kSectorBytes also marks the blocks that ReadRaw agrees to read.
std::uint32_t BlockBytes(enum TrackMode mode) {
    switch (mode) {
        case MODE_MODE1:
        case MODE_MODE2_FORM1:
            return 2048;
        case MODE_MODE2:
            return 2336;
        case MODE_MODE2_FORM2:
            return 2324;
        case MODE_MODE2_FORM_MIX:
            return 2332;
        default:
            return kSectorBytes;
    }
}

// One run of sectors in a raw file that share a block size.
struct Segment {
    std::uint32_t firstFrame = 0;  // within the file
    std::uint32_t blockBytes = kSectorBytes;
    std::uint64_t firstByte = 0;
};

// OpenCueSheet fills the segments first, then OpenFile sets either raw or decoded, and baseSector
// comes last. The segments are in ascending order and the first one starts at frame 0, so each
// frame falls in one.
struct ImageFile {
    std::string path;
    std::unique_ptr<std::FILE, FileDeleter> raw;
    std::unique_ptr<SNDFILE, SndDeleter> decoded;
    int channels = 2;
    std::vector<Segment> segments;
    std::uint32_t baseSector = 0;  // on the disc
    std::uint32_t sectors = 0;
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files lie on the disc in the order of files_, without gaps, and OpenCueSheet fills both
// members before anyone reads. A read moves the position of the shared file handle, so each one
// seeks first.
class CueSource final : public DiscSource {
public:
    const DiscToc& Toc() const override { return toc_; }

    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        while (count > 0) {
            ImageFile* file = FileAt(sector);
            if (!file) return false;
            std::uint32_t inFile = sector - file->baseSector;
            // A read that crosses from one file into the next is split here. FileAt only returns a
            // file that contains the sector, so n is at least 1 and the loop always advances.
            std::uint32_t n = std::min(count, file->sectors - inFile);
            if (!(file->decoded ? ReadDecoded(*file, inFile, n, out)
                                : ReadRaw(*file, inFile, n, out)))
                return false;
            sector += n;
            count -= n;
            out += std::size_t(n) * kSectorBytes;
        }
        return true;
    }

    // Looks the paths up afresh, because a handle that is already open would not show that its
    // file was removed.
    bool Present() const override {
        return std::all_of(files_.begin(), files_.end(),
                           [](const ImageFile& f) { return Exists(f.path); });
    }

    DiscToc toc_;
    std::vector<ImageFile> files_;

private:
    ImageFile* FileAt(std::uint32_t sector) {
        for (auto& f : files_) {
            if (sector >= f.baseSector && sector < f.baseSector + f.sectors) return &f;
        }
        return nullptr;
    }

    static bool ReadRaw(ImageFile& f, std::uint32_t frame, std::uint32_t n, std::uint8_t* out) {
        const Segment* seg = &f.segments.front();
        // The last segment that starts at or before the frame wins. With segments at 0 and 1000,
        // frame 1200 belongs to the second and lies 200 blocks past its firstByte.
        for (const auto& s : f.segments) {
            if (s.firstFrame <= frame) seg = &s;
        }
        if (seg->blockBytes != kSectorBytes) return false;  // data sectors are never audio
        std::uint64_t at = seg->firstByte + std::uint64_t(frame - seg->firstFrame) * kSectorBytes;
        if (::fseeko(f.raw.get(), off_t(at), SEEK_SET) != 0) return false;
        std::size_t want = std::size_t(n) * kSectorBytes;
        return std::fread(out, 1, want, f.raw.get()) == want;
    }

    static bool ReadDecoded(ImageFile& f, std::uint32_t frame, std::uint32_t n, std::uint8_t* out) {
        sf_count_t first = sf_count_t(frame) * kFramesPerSector;
        sf_count_t frames = sf_count_t(n) * kFramesPerSector;
        if (sf_seek(f.decoded.get(), first, SEEK_SET) < 0) return false;
        std::vector<short> buf(std::size_t(frames) * f.channels);
        // A short count is normal in the file's last sector, because OpenFile rounds the length
        // up. Only a negative count is a failure.
        sf_count_t got = sf_readf_short(f.decoded.get(), buf.data(), frames);
        if (got < 0) return false;
        std::memset(out, 0, std::size_t(frames) * 4);  // the tail of the last sector is silence
        auto* samples = reinterpret_cast<short*>(out);
        for (sf_count_t i = 0; i < got; ++i) {
            samples[2 * i] = buf[std::size_t(i) * f.channels];
            // A mono file has its one channel copied to the right side as well.
            samples[2 * i + 1] = buf[std::size_t(i) * f.channels + (f.channels > 1 ? 1 : 0)];
        }
        return true;
    }
};

// Tries libsndfile first and falls back to raw bytes. A file it opens only as headerless RAW is
// treated as a BIN, since no header confirms the sample layout.
bool OpenFile(ImageFile& file, std::string* error) {
    SF_INFO info{};
    SNDFILE* snd = sf_open(file.path.c_str(), SFM_READ, &info);
    if (snd && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
        // Ownership passes on before the checks, so the handle is closed on the error return too.
        file.decoded.reset(snd);
        if (info.samplerate != int(kSampleRate) || info.channels < 1 || info.channels > 2) {
            *error = file.path + ": not 44.1 kHz mono or stereo audio";
            return false;
        }
        file.channels = info.channels;
        // Rounds up so that a partial last sector still plays. At 588 frames to a sector, 589
        // frames make 2 sectors.
        file.sectors = std::uint32_t((info.frames + kFramesPerSector - 1) / kFramesPerSector);
        file.segments = {Segment{}};
        return true;
    }
    if (snd) sf_close(snd);
    file.raw.reset(std::fopen(file.path.c_str(), "rb"));
    if (!file.raw) {
        *error = file.path + ": cannot be opened";
        return false;
    }
    struct stat st {};
    ::fstat(::fileno(file.raw.get()), &st);
    // The sheet gives each segment's start, so only the last one needs the file size to find its
    // end. The caller must have added at least one segment.
    const Segment& last = file.segments.back();
    std::uint64_t size = std::uint64_t(st.st_size);
    if (size < last.firstByte) {
        *error = file.path + ": shorter than its sheet says";
        return false;
    }
    // An incomplete block at the end is dropped. If the last segment starts at frame 1000 and byte
    // 2048000 with 2352-byte blocks, a file of 2071520 bytes has 10 more blocks and so 1010
    // sectors.
    file.sectors = last.firstFrame + std::uint32_t((size - last.firstByte) / last.blockBytes);
    return true;
}

}  // namespace

// libcue reads "00:00:100" as 100 frames; a time whose seconds or frames overflow is a broken
// sheet whose tracks would land in the wrong place.
static bool TimesAreValid(const std::string& text) {
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        unsigned m = 0, sec = 0, f = 0;
        char tail = 0;
        // Only words made of digits and colons that hold exactly three numbers are judged. The
        // extra %c makes a fourth match when anything follows, so such a word is left alone.
        if (w.find_first_not_of("0123456789:") == std::string::npos &&
            std::sscanf(w.c_str(), "%u:%u:%u%c", &m, &sec, &f, &tail) == 3 &&
            (sec >= 60 || f >= 75))
            return false;
    }
    return true;
}

std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be opened";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > (1u << 20)) {
        *error = path + ": not a cue sheet";
        return nullptr;
    }
    if (!TimesAreValid(text.str())) {
        *error = path + ": a time in the sheet is out of range";
        return nullptr;
    }
    std::unique_ptr<Cd, CdDeleter> cd(cue_parse_string(text.str().c_str()));
    if (!cd || cd_get_ntrack(cd.get()) < 1) {
        *error = path + ": not a readable cue sheet";
        return nullptr;
    }
    const int count = cd_get_ntrack(cd.get());
    auto source = std::make_unique<CueSource>();

    // Group the tracks by the file they live in, in sheet order.
    struct Placed {
        std::size_t file;
        std::uint32_t startInFile;
        bool audio;
    };
    // Runs parallel to files_: names[i] is the sheet's name for files_[i].
    std::vector<std::string> names;
    std::vector<Placed> placed;
    for (int i = 1; i <= count; ++i) {
        Track* t = cd_get_track(cd.get(), i);
        const char* name = track_get_filename(t);
        if (!name || track_get_start(t) < 0) {
            *error = path + ": track without a file or start";
            return nullptr;
        }
        // Only neighbouring tracks share an entry. A name that comes back after another file gets
        // a second entry, which keeps the sheet's order.
        if (names.empty() || names.back() != name) {
            names.emplace_back(name);
            source->files_.emplace_back();
        }
        ImageFile& file = source->files_.back();
        // The block size changes where the pre-gap (INDEX 00) begins, if the track has one,
        // otherwise at the track's start.
        long seg = track_get_index(t, 0) >= 0 ? track_get_index(t, 0) : track_get_start(t);
        std::uint32_t block = BlockBytes(track_get_mode(t));
        if (file.segments.empty()) {
            file.segments.push_back(Segment{0, block, 0});
        } else {
            const Segment& prev = file.segments.back();
            // Equal starts pass and give the earlier segment no length. A smaller one must stop
            // here, or the subtraction below would give a wrong byte offset.
            if (std::uint32_t(seg) < prev.firstFrame) {
                *error = path + ": tracks out of order";
                return nullptr;
            }
            // The new segment begins after all blocks of the one before. If that one started at
            // byte 0 and ran for 1000 frames of 2048 bytes, this one starts at byte 2048000.
            file.segments.push_back(
                Segment{std::uint32_t(seg), block,
                        prev.firstByte + std::uint64_t(seg - prev.firstFrame) * prev.blockBytes});
        }
        // The start stays relative to the file for now, as its place on the disc depends on the
        // sizes of the files before it.
        placed.push_back(
            {names.size() - 1, std::uint32_t(track_get_start(t)), track_get_mode(t) == MODE_AUDIO});
    }
    std::uint32_t base = 0;
    for (std::size_t f = 0; f < names.size(); ++f) {
        ImageFile& file = source->files_[f];
        file.path = ResolveImageFile(path, names[f], names.size() == 1);
        if (file.path.empty()) {
            *error = path + ": missing file " + names[f];
            return nullptr;
        }
        if (!OpenFile(file, error)) return nullptr;
        file.baseSector = base;
        base += file.sectors;
    }
    DiscToc& toc = source->toc_;
    for (const auto& p : placed) {
        toc.tracks.push_back({p.audio, source->files_[p.file].baseSector + p.startInFile, 0});
    }
    toc.leadOutSector = base;
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        std::uint32_t next =
            i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
        // A track runs up to the next track's start, so the next one's pre-gap counts as its tail.
        // Starts at 0 and 5000 with the lead-out at 12000 give 5000 and 7000 sectors. A start that
        // does not advance gives 0, which IsPlausibleToc refuses.
        toc.tracks[i].sectorCount =
            next > toc.tracks[i].startSector ? next - toc.tracks[i].startSector : 0;
    }
    if (!IsPlausibleToc(toc)) {
        *error = path + ": its files are shorter than its tracks";
        return nullptr;
    }
    return source;
}
