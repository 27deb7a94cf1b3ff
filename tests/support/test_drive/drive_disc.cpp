// A small cue sheet reader of the test drive's own, so that the drive shares no code with the
// readers it is used to test, and the CD-Text a pressed disc would carry in its lead-in.
#include "support/test_drive/drive_disc.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace testdrive {
namespace {

// Splits at white space but keeps a quoted text as one word without its quotes: TITLE "Two Words"
// gives TITLE and Two Words. An empty pair of quotes gives an empty word, and a quote that is not
// closed takes the rest of the line.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        out.push_back(word);
    }
    return out;
}

bool ParseTime(const std::string& text, std::uint32_t* sectors) {
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    // The extra %c catches text after the frames: it would raise the count to 4 and fail the test.
    // 02:10:30 gives (2 * 60 + 10) * 75 + 30 = 9780 sectors.
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s >= 60 || f >= 75)
        return false;
    *sectors = (m * 60 + s) * 75 + f;
    return true;
}

// A file that cannot be examined counts as empty, with no error of its own.
std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::uint16_t PackCrc(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    // CD-Text stores the CRC inverted.
    return std::uint16_t(~crc);
}

void AddPack(std::vector<std::uint8_t>* out, std::uint8_t type, std::uint8_t track,
             std::uint8_t* seq, std::uint8_t position, const std::uint8_t* text12) {
    std::uint8_t pack[18] = {type, track, (*seq)++, position};
    for (int i = 0; i < 12; ++i) pack[4 + i] = text12[i];
    // The CRC covers the 4 header bytes and the 12 text bytes, so it comes after both are in
    // place; it is stored high byte first.
    const std::uint16_t crc = PackCrc(pack, 16);
    pack[16] = std::uint8_t(crc >> 8);
    pack[17] = std::uint8_t(crc);
    out->insert(out->end(), pack, pack + 18);
}

}  // namespace

int DriveDisc::TrackOf(std::uint32_t sector) const {
    if (sector >= leadOut) return -1;
    // Searched from the back, so the last track starting at or before the sector wins. This needs
    // rising starts, which LoadCueSheet checks.
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if (sector >= tracks[i].start) return int(i);
    }
    return -1;
}

bool DriveDisc::ReadRaw(std::uint32_t sector, std::uint8_t* out) const {
    const int t = TrackOf(sector);
    if (t < 0) return false;
    const DiscTrack& track = tracks[std::size_t(t)];
    const std::uint64_t at = track.offset + std::uint64_t(sector - track.start) * RAW_SECTOR;
    std::ifstream in(files[std::size_t(track.file)], std::ios::binary);
    in.seekg(std::streamoff(at));
    if (at + RAW_SECTOR > track.end) return false;  // a gap that no file holds
    in.read(reinterpret_cast<char*>(out), RAW_SECTOR);
    // A short read fails too, and may leave part of the buffer written.
    return in.gcount() == RAW_SECTOR;
}

std::vector<std::uint8_t> DriveDisc::TextPacks() const {
    std::vector<std::uint8_t> out;
    std::uint8_t seq = 0;
    std::uint8_t counts[16] = {};
    const std::string DiscTrack::*fields[] = {&DiscTrack::title, &DiscTrack::performer,
                                              &DiscTrack::songwriter};
    const std::string* discFields[] = {&title, &performer, &songwriter};
    for (int f = 0; f < 3; ++f) {
        // The disc's own string comes first, so an index in this list is also the track number in
        // the pack, with 0 for the disc.
        std::vector<std::string> strings{*discFields[f]};
        bool any = !strings[0].empty();
        for (const auto& t : tracks) {
            strings.push_back(t.*fields[f]);
            any = any || !strings.back().empty();
        }
        if (!any) continue;
        // One stream of NUL-ended strings, cut into 12-byte packs; each pack names the string
        // its first byte belongs to and how far into that string it starts.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> owner;  // per byte: track, position
        std::string stream;
        for (std::size_t s = 0; s < strings.size(); ++s) {
            // Runs one step past the text to add the closing NUL, so an empty string still takes a
            // byte and the later ones keep their track numbers.
            for (std::size_t c = 0; c <= strings[s].size(); ++c) {
                stream += c < strings[s].size() ? strings[s][c] : '\0';
                owner.push_back({std::uint8_t(s), std::uint8_t(c > 15 ? 15 : c)});
            }
        }
        while (stream.size() % 12) stream += '\0', owner.push_back(owner.back());
        // A 15-letter disc title and a track title "Song" make 16 + 5 = 21 bytes, padded to 24.
        // The second pack starts at byte 12, still in the disc title, so it carries track 0 and
        // position 12.
        for (std::size_t at = 0; at < stream.size(); at += 12) {
            AddPack(&out, std::uint8_t(0x80 + f), owner[at].first, &seq, owner[at].second,
                    reinterpret_cast<const std::uint8_t*>(stream.data() + at));
            ++counts[f];
        }
    }
    if (out.empty()) return out;
    // The counts are indexed by pack type from 0x80, so this entry is for the three 0x8F packs
    // added below, which count themselves.
    counts[15] = 3;
    // After five text packs, numbered 0 to 4, seq is 5 and the three closing packs get 5, 6 and 7.
    const std::uint8_t lastSeq = std::uint8_t(seq + 2);
    std::uint8_t info[3][12] = {};
    info[0][0] = 0x00;  // ISO-8859-1
    info[0][1] = 1;
    info[0][2] = std::uint8_t(tracks.size());
    for (int i = 0; i < 8; ++i) info[0][4 + i] = counts[i];
    for (int i = 0; i < 8; ++i) info[1][i] = counts[8 + i];
    info[1][8] = lastSeq;
    info[2][4] = 0x09;  // English
    for (std::uint8_t i = 0; i < 3; ++i) AddPack(&out, 0x8F, i, &seq, 0, info[i]);
    return out;
}

// Reads the sheet in one pass, then works out the lead-out and track ends, which need the
// following track or the file size. Commands it does not know are skipped, INDEX 00 among them.
// After a failure the disc may be partly filled.
bool LoadCueSheet(const std::string& path, DriveDisc* disc, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    *disc = DriveDisc{};
    disc->source = path;
    const std::string folder =
        path.find('/') == std::string::npos ? std::string(".") : path.substr(0, path.rfind('/'));
    std::uint32_t fileBase = 0;  // first logical sector of the current file
    std::uint32_t gaps = 0;      // sectors of PREGAP so far, which no file holds
    std::uint32_t session = 1;
    std::string line;
    while (std::getline(in, line)) {
        const auto w = Words(line);
        if (w.empty()) continue;
        std::string key = w[0];
        for (auto& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Taken afresh for each line, since adding a track may move the vector. Null before the
        // first TRACK, which sends a TITLE there to the disc.
        DiscTrack* track = disc->tracks.empty() ? nullptr : &disc->tracks.back();
        if (key == "FILE" && w.size() >= 2) {
            if (!disc->files.empty())
                fileBase += std::uint32_t(FileSize(disc->files.back()) / RAW_SECTOR);
            disc->files.push_back(w[1][0] == '/' ? w[1] : folder + "/" + w[1]);
        } else if (key == "TRACK" && w.size() >= 3) {
            DiscTrack t;
            t.audio = w[2] == "AUDIO";
            t.mode = t.audio ? 0 : w[2].rfind("MODE2", 0) == 0 ? 2 : 1;
            // Offsets in the file are worked out with one sector size for the whole disc, so a
            // track with another size would be read from the wrong place.
            if (!t.audio && w[2].find("/2352") == std::string::npos) {
                *error = "only 2352-byte sectors: " + w[2];
                return false;
            }
            t.file = int(disc->files.size()) - 1;
            disc->tracks.push_back(t);
        } else if (key == "INDEX" && w.size() >= 3 && track && w[1] == "01") {
            std::uint32_t at = 0;
            if (!ParseTime(w[2], &at) || track->file < 0) {
                *error = "bad INDEX: " + line;
                return false;
            }
            track->offset = std::uint64_t(at) * RAW_SECTOR;
            // The offset counts within the file, the start across the disc. With 10000 sectors in
            // earlier files, 150 of gaps and INDEX 01 at 00:02:00, the start is 10000 + 150 + 150
            // = 10300, but the offset is 150 sectors.
            track->start = fileBase + gaps + at;
            if (session > 1 && disc->lastSessionStart == 0) disc->lastSessionStart = track->start;
        } else if (key == "PREGAP" && w.size() >= 2 && track) {
            std::uint32_t n = 0;
            if (!ParseTime(w[1], &n)) {
                *error = "bad PREGAP: " + line;
                return false;
            }
            // Moves the starts set from here on, but not their offsets, so the gap's sector
            // numbers fall past the end of the data of the track before.
            gaps += n;
        } else if (key == "REM" && w.size() >= 3 && (w[1] == "SESSION")) {
            session = std::uint32_t(std::strtoul(w[2].c_str(), nullptr, 10));
        } else if (key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER") {
            const std::string value = w.size() >= 2 ? w[1] : "";
            std::string& into = key == "TITLE" ? (track ? track->title : disc->title)
                                : key == "PERFORMER"
                                    ? (track ? track->performer : disc->performer)
                                    : (track ? track->songwriter : disc->songwriter);
            into = value;
        }
    }
    if (disc->tracks.empty() || disc->files.empty()) {
        *error = "no tracks in " + path;
        return false;
    }
    const std::uint64_t lastSize = FileSize(disc->files.back());
    disc->leadOut = fileBase + gaps + std::uint32_t(lastSize / RAW_SECTOR);
    for (std::size_t i = 0; i < disc->tracks.size(); ++i) {
        DiscTrack& t = disc->tracks[i];
        // The end is a byte offset in the track's own file: where the next track begins if both
        // share it, otherwise the file's size.
        const bool sameFile = i + 1 < disc->tracks.size() && disc->tracks[i + 1].file == t.file;
        t.end = sameFile ? disc->tracks[i + 1].offset : FileSize(disc->files[std::size_t(t.file)]);
    }
    for (std::size_t i = 1; i < disc->tracks.size(); ++i) {
        // Equal starts are refused too, as TrackOf could never return the earlier track.
        if (disc->tracks[i].start <= disc->tracks[i - 1].start) {
            *error = "tracks out of order in " + path;
            return false;
        }
    }
    if (disc->leadOut <= disc->tracks.back().start) {
        *error = "the last track holds no sectors in " + path;
        return false;
    }
    return true;
}

}  // namespace testdrive
