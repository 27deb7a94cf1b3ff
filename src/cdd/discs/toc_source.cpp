// cdrdao's TOC files: each track is the concatenation of its statements' data (file regions,
// SILENCE, ZERO, PREGAP), padded with zeros to whole sectors; START and PREGAP mark where its
// first index begins. Raw sample files hold big-endian samples unless SWAP is given; .wav files
// are read as WAVE (little-endian unless SWAP).
#include "cdd/discs/toc_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "cdd/discs/image_files.h"
#include "cdd/discs/toc_tokens.h"
#include "cdd/discs/wave_file.h"

namespace {

// No real disc is longer than 100 minutes; this also keeps every sum far from overflowing.
constexpr std::uint64_t MAX_DISC_BYTES = std::uint64_t(100) * 60 * 75 * SECTOR_BYTES;

// A stretch of audio that lies in a file. Silence, padding and data tracks get no region, and
// ReadSectors leaves their bytes zero.
struct Region {
    std::uint64_t discByte = 0;  // where it starts on the disc (2352 bytes a sector)
    std::uint64_t bytes = 0;
    std::size_t file = 0;
    std::uint64_t fileByte = 0;
    bool swap = false;  // big-endian samples, turned round for the output
};

// The finished disc, filled in directly by TocReader. Reading relies on the regions being sorted
// and not overlapping, which holds because the reader adds each one at the current end of the
// track data, and that only grows.
class TocSource final : public DiscSource {
public:
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        const std::uint64_t from = std::uint64_t(sector) * SECTOR_BYTES,
                            to = from + std::uint64_t(count) * SECTOR_BYTES;
        std::memset(out, 0, std::size_t(to - from));
        // Finds the first region that ends after `from`. Searching by end rather than start also
        // catches a region that began earlier and reaches into the request.
        auto first = std::upper_bound(
            regions_.begin(), regions_.end(), from,
            [](std::uint64_t at, const Region& r) { return at < r.discByte + r.bytes; });
        for (auto r = first; r != regions_.end() && r->discByte < to; ++r) {
            const std::uint64_t a = std::max(from, r->discByte),
                                b = std::min(to, r->discByte + r->bytes);
            std::uint8_t* at = out + (a - from);
            if (!files_[r->file]->ReadAt(r->fileByte + (a - r->discByte), std::size_t(b - a), at))
                return false;
            if (r->swap) {
                // Swaps the two bytes of each 16-bit sample. Regions start and end on multiples of
                // 4 disc bytes and requests on whole sectors, so a pair is never split.
                for (std::size_t i = 0; i + 1 < b - a; i += 2) std::swap(at[i], at[i + 1]);
            }
        }
        return true;
    }
    bool Present() const override {
        // One file missing makes the disc absent; a disc of silence alone has no files and counts
        // as present.
        return std::all_of(files_.begin(), files_.end(),
                           [](const auto& f) { return f->Present(); });
    }

    DiscToc toc_;
    std::vector<Region> regions_;  // in disc order
    std::vector<std::unique_ptr<ImageFile>> files_;
};

// Bytes of one sector as the track's files store it. 0 means that the word is no known mode, which
// ZERO uses to see whether a mode name follows.
std::uint32_t BlockBytes(const std::string& mode) {
    if (mode == "MODE1" || mode == "MODE2_FORM1") return 2048;
    if (mode == "MODE2" || mode == "MODE2_FORM_MIX") return 2336;
    if (mode == "MODE2_FORM2") return 2324;
    if (mode == "AUDIO" || mode == "MODE1_RAW" || mode == "MODE2_RAW") return SECTOR_BYTES;
    return 0;
}

bool EndsWithWav(const std::string& name) {
    return name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
}

// Reads one TOC into a TocSource; every failure names its reason.
class TocReader {
public:
    TocReader(const std::string& path, const std::string& text) : path_(path), t_(text) {}

    // Runs statements until the words end or one fails. The last track has no TRACK after it to
    // close it, so it is closed here, before Finish needs its start and the disc's full length.
    std::unique_ptr<TocSource> Read(std::string* error) {
        source_ = std::make_unique<TocSource>();
        while (!t_.Done() && error_.empty()) Statement();
        if (error_.empty()) CloseTrack();
        if (error_.empty() && starts_.empty()) error_ = "it has no tracks";
        if (error_.empty()) Finish();
        if (!error_.empty()) {
            *error = error_;
            return nullptr;
        }
        return std::move(source_);
    }

private:
    bool Fail(const std::string& why) {
        // Only the first failure is kept, as later ones may just follow from it. Returning false
        // lets Time pass the result straight on.
        if (error_.empty())
            error_ = why + (t_.Line() ? " (line " + std::to_string(t_.Line()) + ")" : "");
        return false;
    }

    // A length or position: "MM:SS:FF" in sectors, else a plain count of `unit`-byte items.
    bool Time(std::uint64_t unit, std::uint64_t sectorBytes, std::uint64_t* bytes,
              const char* what) {
        std::uint64_t v = 0;
        const std::string w = t_.Next();
        // In an audio track a plain number counts 4-byte stereo samples: 44100 is 176400 bytes, or
        // 75 sectors, the same as 00:01:00. The limit on the count is checked before multiplying,
        // so the product cannot wrap.
        if (ParseMsf(w, &v)) {
            *bytes = v * sectorBytes;
        } else if (ParseCount(w, &v) && v <= MAX_DISC_BYTES) {
            *bytes = v * unit;
        } else {
            return Fail("bad " + std::string(what) + " \"" + w + "\"");
        }
        if (*bytes > MAX_DISC_BYTES) return Fail(std::string(what) + " longer than any CD");
        return true;
    }
    bool TimeFollows() const {
        // Times are optional in places; a digit tells one from the next keyword or a quoted name.
        return !t_.Peek().empty() && std::isdigit(static_cast<unsigned char>(t_.Peek()[0]));
    }

    // Bytes of track data in this track's own blocks, as they lie on the disc.
    void Add(std::uint64_t bytes) {
        // Data is counted in blocks rounded up, each taking a full sector on the disc: 5000 bytes
        // of MODE1 are 3 blocks of 2048, so 7056 bytes.
        trackBytes_ += audio_ ? bytes : (bytes + block_ - 1) / block_ * SECTOR_BYTES;
    }

    // Handles one keyword with its arguments. Words are consumed even where their value is unused,
    // or they would be taken for the next keyword.
    void Statement() {
        const std::string w = t_.Next();
        if (w == "CD_DA" || w == "CD_ROM" || w == "CD_ROM_XA" || w == "CD_I") return;
        if (w == "CATALOG") {
            const std::string n = t_.Next();
            // The word still has its quotes: 13 digits make 15 characters, and the first non-digit
            // after the opening quote must be the one at index 14.
            if (n.size() != 15 || n.front() != '"' || n.find_first_not_of("0123456789", 1) != 14)
                Fail("bad catalog number");
            return;
        }
        if (w == "CD_TEXT") return SkipBlock();
        if (w == "TRACK") return OpenTrack();
        if (!inTrack_) {
            Fail("\"" + w + "\" before the first TRACK");
            return;
        }
        // Track flags are accepted without effect; NO arrives as a word of its own before the flag
        // it negates.
        if (w == "NO" || w == "COPY" || w == "PRE_EMPHASIS" || w == "TWO_CHANNEL_AUDIO" ||
            w == "FOUR_CHANNEL_AUDIO")
            return;
        if (w == "ISRC") {
            t_.Next();
            return;
        }
        std::uint64_t len = 0;
        if (w == "SILENCE" || w == "ZERO") {
            if (w == "ZERO" && BlockBytes(t_.Peek())) t_.Next();
            if (w == "ZERO" && (t_.Peek() == "RW" || t_.Peek() == "RW_RAW")) t_.Next();
            // Only the length is added. With no region behind it, the stretch reads as zeros.
            if (Time(audio_ ? 4 : 1, audio_ ? SECTOR_BYTES : block_, &len, "length")) Add(len);
            return;
        }
        if (w == "PREGAP") {
            // The pre-gap has to come first, because index 1 is set to its end and later data
            // follows from there.
            if (trackBytes_ != 0 || indexSet_) {
                Fail("PREGAP after the track's data");
                return;
            }
            if (!ParseMsf(t_.Peek(), &len)) {
                Fail("bad pre-gap \"" + t_.Peek() + "\"");
                return;
            }
            t_.Next();
            Add(len * (audio_ ? SECTOR_BYTES : block_));
            index_ = trackBytes_;
            indexSet_ = true;
            return;
        }
        if (w == "START") {
            if (indexSet_) {
                Fail("a second START or PREGAP in one track");
                return;
            }
            if (TimeFollows()) {
                if (!ParseMsf(t_.Peek(), &len)) {
                    Fail("bad START \"" + t_.Peek() + "\"");
                    return;
                }
                t_.Next();
                // A START with a time counts from the beginning of the track and may point past
                // the data read so far; CloseTrack checks it against the full length.
                index_ = len * SECTOR_BYTES;
            } else {
                // Without a time, index 1 begins where the data so far ends.
                index_ = trackBytes_;
            }
            indexSet_ = true;
            return;
        }
        if (w == "INDEX") {
            // Further indexes are checked for form and then dropped, as the disc table holds only
            // each track's start.
            if (!ParseMsf(t_.Next(), &len)) Fail("bad INDEX");
            return;
        }
        if (w == "FILE" || w == "AUDIOFILE" || w == "DATAFILE")
            return FileStatement(w == "DATAFILE");
        if (w == "FIFO") {
            Fail("FIFO sources cannot be played");
            return;
        }
        Fail("unknown keyword \"" + w + "\"");
    }

    void SkipBlock() {
        int depth = 0;
        // The opening brace is read inside the loop, as depth starts at 0. Nested blocks, one for
        // each language, raise it further.
        do {
            const std::string x = t_.Next();
            if (x == "{") ++depth;
            if (x == "}") --depth;
        } while (depth > 0 && !t_.Done());
        if (depth != 0) Fail("unclosed CD_TEXT block");
    }

    void OpenTrack() {
        // The previous track must be placed first: that moves disc_ to where this one begins and
        // brings the count tested below up to date.
        CloseTrack();
        if (!error_.empty()) return;
        if (starts_.size() == MAX_TRACKS) {
            Fail("more than 99 tracks");
            return;
        }
        const std::string mode = t_.Next();
        block_ = BlockBytes(mode);
        if (!block_) {
            Fail("unknown track mode \"" + mode + "\"");
            return;
        }
        if (t_.Peek() == "RW" || t_.Peek() == "RW_RAW") t_.Next();
        audio_ = mode == "AUDIO";
        inTrack_ = true;
        // All state of the track starts afresh, so a track with neither START nor PREGAP has index
        // 1 at its first byte.
        trackBytes_ = 0;
        index_ = 0;
        indexSet_ = false;
    }

    // Pads the track to whole sectors and places it on the disc.
    void CloseTrack() {
        if (!inTrack_) return;
        inTrack_ = false;
        if (trackBytes_ == 0) {
            Fail("track " + std::to_string(starts_.size() + 1) + " has no data");
            return;
        }
        // Rounds up to whole sectors: 23524 bytes are 10 sectors and 4 bytes, so the track takes
        // 11 and the rest is silence.
        const std::uint64_t sectors = (trackBytes_ + SECTOR_BYTES - 1) / SECTOR_BYTES;
        const std::uint64_t indexSector = (index_ + SECTOR_BYTES - 1) / SECTOR_BYTES;
        // Index 1 must leave at least one sector to play.
        if (indexSector >= sectors) {
            Fail("START of track " + std::to_string(starts_.size() + 1) + " at or after its end");
            return;
        }
        // With this limit the disc has at most 450000 sectors, so the casts to 32 bits in Finish
        // lose nothing.
        if (disc_ + sectors * SECTOR_BYTES > MAX_DISC_BYTES) {
            Fail("longer than any CD");
            return;
        }
        // The start kept is that of index 1; the pre-gap before it still takes up room in disc_.
        starts_.push_back(disc_ / SECTOR_BYTES + indexSector);
        audio_flags_.push_back(audio_);
        disc_ += sectors * SECTOR_BYTES;
    }

    std::size_t FileIndex(const std::string& resolved) {
        // A file named by several statements is opened once, and its regions share the index.
        auto it = opened_.find(resolved);
        if (it != opened_.end()) return it->second;
        std::string why;
        auto file = ImageFile::Open(resolved, &why);
        if (!file) {
            Fail(resolved + ": " + why);
            // 0 can also be a real index, so the caller has to look at error_ before using it.
            return 0;
        }
        source_->files_.push_back(std::move(file));
        return opened_[resolved] = source_->files_.size() - 1;
    }

    void FileStatement(bool dataFile) {
        std::string name = t_.Next();
        if (name.size() < 2 || name.front() != '"') {
            Fail("file name expected");
            return;
        }
        name = name.substr(1, name.size() - 2);
        std::string why;
        const std::string resolved = ResolveImageFile(path_, name, false, &why);
        if (resolved.empty()) {
            Fail(why);
            return;
        }
        // The name alone decides whether a WAVE header is looked for, and a DATAFILE is always
        // taken as raw.
        const bool wave = !dataFile && EndsWithWav(name);
        const bool swap = t_.Peek() == "SWAP";
        if (swap) t_.Next();
        std::uint64_t offset = 0;
        if (!t_.Peek().empty() && t_.Peek()[0] == '#') {
            if (wave) {
                Fail("a byte offset (#) in WAVE file " + name);
                return;
            }
            if (!ParseCount(t_.Next().substr(1), &offset) || offset > MAX_DISC_BYTES) {
                Fail("bad byte offset after " + name);
                return;
            }
        }
        // From here on `index` stays valid even as more files are added, which is why regions hold
        // it rather than a pointer.
        const std::size_t index = FileIndex(resolved);
        if (!error_.empty()) return;
        const ImageFile& file = *source_->files_[index];
        // Where the samples are in the file and how many bytes of them there are.
        std::uint64_t base = offset, available = 0;
        if (wave) {
            WaveData data;
            if (!FindWaveData(file, &data, &why)) {
                Fail(name + ": " + why);
                return;
            }
            base = data.offset;
            available = data.bytes;
        } else {
            // Tested before the subtraction, which would wrap in unsigned arithmetic; the tests of
            // start and length below do the same.
            if (offset > file.Size()) {
                Fail(name + ": its byte offset lies past its end");
                return;
            }
            available = file.Size() - offset;
        }
        const std::uint64_t unit = audio_ ? 4 : 1, sectorBytes = audio_ ? SECTOR_BYTES : block_;
        std::uint64_t start = 0, len = 0;
        // DATAFILE has no start argument, so a number after its name is read as the length.
        if (!dataFile && !Time(unit, sectorBytes, &start, "file start")) return;
        if (start > available) {
            Fail(name + " is shorter than the start asked for");
            return;
        }
        if (TimeFollows() && !Time(unit, sectorBytes, &len, "length")) return;
        if (len == 0) len = available - start;  // 0 or none: the rest of the file
        if (len > available - start) {
            Fail(name + " is shorter than the length asked for");
            return;
        }
        // Drops an incomplete stereo sample at the end: 10 bytes become 8. This keeps the next
        // region aligned for the byte swap.
        if (audio_ && len % 4 != 0) len -= len % 4;
        if (audio_ && len > 0) {
            // Raw files and data files are big-endian unless SWAP; WAVE is little-endian.
            source_->regions_.push_back(
                {disc_ + trackBytes_, len, index, base + start, wave ? swap : !swap});
        }
        // Comes after the region is stored, since its place on the disc is the track's length
        // before this data. For a data track this is all that is recorded.
        Add(len);
    }

    void Finish() {
        DiscToc& toc = source_->toc_;
        toc.leadOutSector = std::uint32_t(disc_ / SECTOR_BYTES);
        for (std::size_t i = 0; i < starts_.size(); ++i)
            toc.tracks.push_back({audio_flags_[i], std::uint32_t(starts_[i]), 0});
        for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
            std::uint32_t next =
                i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
            // A track runs up to the next one's index 1, so it includes that one's pre-gap. With
            // tracks of 1000 and 500 sectors, the second having a pre-gap of 150, the starts are 0
            // and 1150, the lead-out 1500 and the counts 1150 and 350.
            toc.tracks[i].sectorCount = next - toc.tracks[i].startSector;
        }
        if (!IsPlausibleToc(toc)) Fail("its tracks do not add up");
    }

    // A reference, so the path must outlive the reader; OpenTocFile uses the reader within one
    // expression.
    const std::string& path_;
    TocTokens t_;
    std::unique_ptr<TocSource> source_;
    std::string error_;
    // Resolved path to index in the source's files_.
    std::map<std::string, std::size_t> opened_;
    std::uint64_t disc_ = 0;  // bytes of the tracks placed so far
    std::vector<std::uint64_t> starts_;
    std::vector<bool> audio_flags_;
    // The track being read.
    bool inTrack_ = false;
    bool audio_ = true;
    std::uint32_t block_ = SECTOR_BYTES;
    std::uint64_t trackBytes_ = 0;
    std::uint64_t index_ = 0;  // where index 1 begins, in bytes from the track's start
    bool indexSet_ = false;
};

}  // namespace

std::unique_ptr<DiscSource> OpenTocFile(const std::string& path, std::string* error) {
    std::string text, why;
    if (!ReadSheet(path, &text, &why)) {
        *error = path + ": " + why;
        return nullptr;
    }
    auto source = TocReader(path, text).Read(&why);
    // The reader's reasons do not name the TOC file, so its path is put in front here.
    if (!source) *error = path + ": " + why;
    return source;
}
