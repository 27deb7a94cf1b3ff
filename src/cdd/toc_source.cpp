// A cdrdao TOC: tracks built from file regions (FILE/AUDIOFILE/DATAFILE), SILENCE and ZERO, with
// START and PREGAP marking where each track's first index begins. Positions are kept in bytes of
// 2352-byte sectors so that sample-exact file offsets ("#byte" or sample counts) are honoured.
#include "cdd/toc_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "cdd/image_files.h"

namespace {

// Lays out the disc that a cdrdao TOC describes and serves its sectors from the files named there.
// OpenTocFile splits the text into words with Tokens and takes them in one pass, while a running
// byte count grows with each piece of data or silence. Stretches of files that hold full 2352-byte
// sectors are recorded as a Region, which ties disc bytes to file bytes. After the last word, the
// tracks' index positions become start sectors and lengths. TocSource then answers ReadSectors
// from the regions, and it owns the open files, so a load given up half way closes them.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Disc and file advance together within a region, so disc byte d lies at fileByte + (d -
// discByte).
struct Region {
    std::uint64_t discByte = 0;  // where it starts on the disc (2352 bytes a sector)
    std::uint64_t bytes = 0;
    int file = -1;  // -1: zeros
    std::uint64_t fileByte = 0;
};

class Tokens {
public:
    explicit Tokens(const std::string& text) {
        std::string clean;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The newline that ends a comment is kept, so the words on either side of it stay
            // apart.
            if (text.compare(i, 2, "//") == 0) {
                while (i < text.size() && text[i] != '\n') ++i;
            }
            if (i < text.size()) clean += text[i];
        }
        for (std::size_t i = 0; i < clean.size();) {
            char c = clean[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '"') {
                std::size_t end = clean.find('"', i + 1);
                if (end == std::string::npos) end = clean.size();
                // The quotes stay on the word. They let the parser tell a file name from a
                // keyword, and keep a brace inside a text from being counted as a real one.
                words_.push_back(clean.substr(i, end - i + 1));
                i = end + 1;
            } else if (c == '{' || c == '}' || c == ',') {
                words_.emplace_back(1, c);
                ++i;
            } else {
                std::size_t end = i;
                while (end < clean.size() &&
                       !std::isspace(static_cast<unsigned char>(clean[end])) && clean[end] != '{' &&
                       clean[end] != '}' && clean[end] != ',' && clean[end] != '"')
                    ++end;
                words_.push_back(clean.substr(i, end - i));
                i = end;
            }
        }
    }
    bool Done() const { return at_ >= words_.size(); }
    // Past the end, Peek and Next both give an empty word, which ParseTime and ParseCount refuse,
    // so the parser needs no end check before each argument.
    const std::string& Peek() const {
        static const std::string none;
        return Done() ? none : words_[at_];
    }
    std::string Next() { return Done() ? std::string() : words_[at_++]; }

private:
    std::vector<std::string> words_;
    std::size_t at_ = 0;
};

// Tells an optional time from the keyword that may stand in its place. Only the first character is
// looked at; ParseTime checks the rest.
bool IsTime(const std::string& w) {
    return !w.empty() && std::isdigit(static_cast<unsigned char>(w[0]));
}

// Decimal digits only, and no more than a disc image can hold; false for anything else.
bool ParseCount(const std::string& w, std::uint64_t* value) {
    // Fifteen digits stay far below 2^64 even after ParseTime multiplies by 4, so neither step
    // overflows.
    if (w.empty() || w.size() > 15 || w.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtoull(w.c_str(), nullptr, 10);
    return true;
}

// "m:s:f" (sectors) or a plain number of samples; in bytes.
bool ParseTime(const std::string& w, std::uint64_t* bytes) {
    unsigned m = 0, s = 0, f = 0;
    // Catches anything after the frames: "0:02:00x" fills four fields instead of three, then fails
    // as a plain count because of its colons. "0:02:00" is 150 sectors, or 352800 bytes.
    char tail = 0;
    if (std::sscanf(w.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) == 3) {
        if (s >= 60 || f >= 75) return false;
        *bytes = (std::uint64_t(m) * 4500 + s * 75 + f) * kSectorBytes;
        return true;
    }
    // A sample is 4 bytes, 16 bits for each of two channels, so 588 samples make one sector.
    std::uint64_t samples = 0;
    if (!ParseCount(w, &samples)) return false;
    *bytes = samples * 4;
    return true;
}

// How many bytes the file holds for each sector in this mode. 0 means no such mode: TRACK reports
// that as an error, and ZERO uses it to see whether its optional mode word is there.
std::uint32_t BlockBytes(const std::string& mode) {
    if (mode == "MODE1" || mode == "MODE2_FORM1") return 2048;
    if (mode == "MODE2" || mode == "MODE2_FORM_MIX") return 2336;
    if (mode == "MODE2_FORM2") return 2324;
    if (mode == "AUDIO" || mode == "MODE1_RAW" || mode == "MODE2_RAW") return kSectorBytes;
    return 0;
}

class TocSource final : public DiscSource {
public:
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        std::uint64_t from = std::uint64_t(sector) * kSectorBytes,
                      to = from + std::uint64_t(count) * kSectorBytes;
        // Starting from zeros means that silence, pre-gaps and tracks without a region need no
        // case of their own below.
        std::memset(out, 0, std::size_t(to - from));
        for (const auto& r : regions_) {
            // The part of the request inside this region, from disc byte a up to b. With 4704
            // bytes at disc byte 2352 and file byte 1000, a request for sector 2 gives a = 4704
            // and b = 7056, read from file byte 3352.
            std::uint64_t a = std::max(from, r.discByte), b = std::min(to, r.discByte + r.bytes);
            if (a >= b || r.file < 0) continue;
            std::FILE* f = files_[std::size_t(r.file)].get();
            if (::fseeko(f, off_t(r.fileByte + (a - r.discByte)), SEEK_SET) != 0) return false;
            if (std::fread(out + (a - from), 1, std::size_t(b - a), f) != b - a) return false;
        }
        return true;
    }
    // Asks by path, since an open handle can outlive the file's name. A disc made only of silence
    // names no files and always counts as present.
    bool Present() const override {
        struct stat st {};
        return std::all_of(paths_.begin(), paths_.end(),
                           [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; });
    }

    // OpenTocFile fills these. files_ and paths_ run in step, one entry for each distinct file,
    // and Region::file is an index into them.
    DiscToc toc_;
    std::vector<Region> regions_;
    std::vector<std::unique_ptr<std::FILE, FileCloser>> files_;
    std::vector<std::string> paths_;
};

}  // namespace

std::unique_ptr<DiscSource> OpenTocFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().size() > (1u << 20)) {
        *error = path + ": cannot be read";
        return nullptr;
    }
    auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return nullptr;
    };
    auto source = std::make_unique<TocSource>();
    // From resolved path to index in files_, so tracks cut from one big file share a single
    // handle.
    std::map<std::string, int> opened;
    Tokens t(text.str());
    std::uint64_t disc = 0;        // bytes laid out so far
    std::uint64_t trackStart = 0;  // where the current track's data begins
    bool started = false;          // START or PREGAP placed this track's first index
    std::uint32_t block = 0;
    // This and audio get one entry for each TRACK, so back() is the track being read. Positions
    // stay in bytes until the whole text is done.
    std::vector<std::uint64_t> indexStarts;
    std::vector<bool> audio;
    auto closeTrack = [&] {
        // The first TRACK also comes through here, with no track before it to close.
        if (!audio.empty() && !started) indexStarts.back() = trackStart;
    };
    while (!t.Done()) {
        const std::string w = t.Next();
        if (w == "CD_DA" || w == "CD_ROM" || w == "CD_ROM_XA" || w == "CD_I") continue;
        if (w == "CATALOG") {
            std::string n = t.Next();
            // Thirteen digits in quotes make 15 characters, so the first non-digit after the
            // opening quote must be at position 14.
            if (n.size() != 15 || n.find_first_not_of("0123456789", 1) != 14)
                return fail("bad catalog number");
            continue;
        }
        if (w == "CD_TEXT") {
            // The block is skipped by counting braces: { LANGUAGE 0 { TITLE "a" } } goes 1, 2, 1,
            // 0 and ends there. The check for the end of the words stops a block that is never
            // closed.
            int depth = 0;
            do {
                std::string x = t.Next();
                if (x == "{") ++depth;
                if (x == "}") --depth;
                if (t.Done()) break;
            } while (depth > 0);
            continue;
        }
        if (w == "TRACK") {
            closeTrack();
            const std::string mode = t.Next();
            block = BlockBytes(mode);
            if (!block) return fail("unknown track mode " + mode);
            if (t.Peek() == "RW" || t.Peek() == "RW_RAW") t.Next();
            audio.push_back(mode == "AUDIO");
            trackStart = disc;
            indexStarts.push_back(disc);
            started = false;
            continue;
        }
        // What follows belongs to a track: PREGAP and START write to indexStarts.back(), which
        // must exist.
        if (audio.empty()) return fail("unexpected " + w);
        // NO is passed over as a word of its own, so COPY and NO COPY are treated alike.
        if (w == "NO" || w == "COPY" || w == "PRE_EMPHASIS" || w == "TWO_CHANNEL_AUDIO" ||
            w == "FOUR_CHANNEL_AUDIO")
            continue;
        if (w == "ISRC") {
            t.Next();
            continue;
        }
        if (w == "SILENCE" || w == "ZERO") {
            if (w == "ZERO" && BlockBytes(t.Peek())) t.Next();
            std::uint64_t len = 0;
            if (!ParseTime(t.Next(), &len)) return fail("bad length after " + w);
            disc += len;  // zeros need no file
            continue;
        }
        if (w == "PREGAP") {
            std::uint64_t len = 0;
            if (!ParseTime(t.Next(), &len)) return fail("bad pre-gap");
            disc += len;
            // The gap takes up room on the disc, but the index comes after it: PREGAP 0:02:00 at
            // the very start of the disc puts the first index at sector 150.
            indexStarts.back() = disc;
            started = true;
            continue;
        }
        if (w == "START") {
            std::uint64_t offset = 0;
            // With a time, START counts from the beginning of the track's data; without one, it
            // marks the point reached by the pieces listed so far.
            if (IsTime(t.Peek())) {
                if (!ParseTime(t.Next(), &offset)) return fail("bad start");
                indexStarts.back() = trackStart + offset;
            } else {
                indexStarts.back() = disc;
            }
            started = true;
            continue;
        }
        if (w == "INDEX") {
            // Later indexes are not kept, but the time has to be taken, or the loop would see it
            // as an unknown keyword.
            t.Next();
            continue;
        }
        if (w == "FILE" || w == "AUDIOFILE" || w == "DATAFILE") {
            std::string name = t.Next();
            if (name.size() < 2 || name.front() != '"') return fail("file name expected");
            name = name.substr(1, name.size() - 2);
            const std::string resolved = ResolveImageFile(path, name, false);
            if (resolved.empty()) return fail("missing file " + name);
            std::uint64_t fileByte = 0;
            if (!t.Peek().empty() && t.Peek()[0] == '#' &&
                !ParseCount(t.Next().substr(1), &fileByte))
                return fail("bad byte offset after " + name);
            if (w != "DATAFILE") {
                std::uint64_t start = 0;
                if (!ParseTime(t.Next(), &start)) return fail("bad file start");
                // Times count 2352 bytes a sector, but the file may hold smaller blocks: a start
                // of 0:00:10 is 23520 bytes, which in MODE1 becomes 10 * 2048 = 20480.
                fileByte += block == kSectorBytes ? start : start / kSectorBytes * block;
            }
            struct stat st {};
            ::stat(resolved.c_str(), &st);
            const std::uint64_t size = std::uint64_t(st.st_size);
            // Has to come before the subtraction below, which would otherwise wrap round to a huge
            // length.
            if (fileByte > size) return fail(name + " is shorter than the start asked for");
            std::uint64_t len = size - fileByte;
            if (IsTime(t.Peek())) {
                if (!ParseTime(t.Next(), &len)) return fail("bad length");
                if (len == 0)
                    len = size - fileByte;  // 0 stands for the rest of the file
                else if (block != kSectorBytes)
                    len = len / kSectorBytes * block;
                if (fileByte + len > size)
                    return fail(name + " is shorter than the length asked for");
            }
            if (!opened.count(resolved)) {
                std::unique_ptr<std::FILE, FileCloser> f(std::fopen(resolved.c_str(), "rb"));
                if (!f) return fail("cannot open " + name);
                // The count before the push is the index the new file is about to get.
                opened[resolved] = int(source->files_.size());
                source->files_.push_back(std::move(f));
                source->paths_.push_back(resolved);
            }
            // Data tracks are laid out in whole sectors of their block size; they are never read.
            std::uint64_t discBytes = block == kSectorBytes ? len : len / block * kSectorBytes;
            // Smaller blocks get no region, since their bytes don't match disc bytes one to one.
            // They still take up room: 1048576 bytes of MODE1 are 512 blocks, so disc grows by 512
            // * 2352 = 1204224.
            if (block == kSectorBytes)
                source->regions_.push_back({disc, len, opened[resolved], fileByte});
            disc += discBytes;
            continue;
        }
        return fail("unknown keyword " + w);
    }
    closeTrack();
    if (audio.empty()) return fail("no tracks");
    DiscToc& toc = source->toc_;
    // Rounded up, so that a last sector filled only in part still counts: 2353 bytes make 2
    // sectors. The track starts below are rounded down.
    toc.leadOutSector = std::uint32_t((disc + kSectorBytes - 1) / kSectorBytes);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        toc.tracks.push_back({audio[i], std::uint32_t(indexStarts[i] / kSectorBytes), 0});
    }
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        // A track runs to the next one's index, so it also takes in that track's pre-gap: 1000
        // sectors followed by a track with PREGAP 0:02:00 give a length of 1150.
        std::uint32_t next =
            i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
        // The counts are unsigned, so a next start that isn't later gives 0 here instead of
        // wrapping round.
        toc.tracks[i].sectorCount =
            next > toc.tracks[i].startSector ? next - toc.tracks[i].startSector : 0;
    }
    if (!IsPlausibleToc(toc)) return fail("its tracks do not add up");
    return source;
}
