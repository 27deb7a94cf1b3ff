// A line-by-line reader of CUE sheets; keywords it does not need are passed over, as players
// and burners do, but every number it uses is checked.
#include "cdd/discs/cue_sheet.h"

#include <cctype>

#include "cdd/discs/image_files.h"
#include "cdd/discs/toc_tokens.h"

namespace {

// The words of one line; a quoted word loses its quotes (a missing closing quote ends it at
// the line's end, as sheets written by hand sometimes have it).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.size();) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            // An empty pair of quotes still yields a word, an empty one, so the words after it
            // keep their places.
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The mode must already be in upper case. For an unknown one both outputs stay untouched. Only
// AUDIO counts as audio, whatever the block size of the others.
bool TrackMode(const std::string& mode, bool* audio, std::uint32_t* block) {
    struct Mode {
        const char* name;
        std::uint32_t block;
    };
    static const Mode modes[] = {{"AUDIO", 2352},      {"CDG", 2448},        {"MODE1/2048", 2048},
                                 {"MODE1/2352", 2352}, {"MODE2/2048", 2048}, {"MODE2/2324", 2324},
                                 {"MODE2/2336", 2336}, {"MODE2/2352", 2352}, {"CDI/2336", 2336},
                                 {"CDI/2352", 2352}};
    for (const auto& m : modes) {
        if (mode == m.name) {
            *audio = mode == "AUDIO";
            *block = m.block;
            return true;
        }
    }
    return false;
}

}  // namespace

// Reads the sheet in one pass, where each line applies to the newest FILE and TRACK, then checks
// the order of the tracks. On failure the sheet keeps what was read up to that point.
bool ParseCueSheet(const std::string& text, CueSheet* sheet, std::string* error) {
    *sheet = {};
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 mark
    std::uint32_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        *error = lineNo ? why + " (line " + std::to_string(lineNo) + ")" : why;
        return false;
    };
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        ++lineNo;
        // Steps over CR LF as one line end, which keeps the line numbers in messages right. A lone
        // CR or LF also ends a line.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const auto w = Words(line);
        if (w.empty()) continue;
        const std::string key = Upper(w[0]);
        // Text before the first TRACK describes the disc, and later text the newest track. Both
        // are looked up again on every line, because adding a track may move the vector's
        // elements.
        CueTrack* track = sheet->tracks.empty() ? nullptr : &sheet->tracks.back();
        CueText& texts = track ? track->text : sheet->text;
        if (key == "FILE") {
            if (w.size() < 2) return fail("FILE without a name");
            sheet->files.push_back({w[1], w.size() > 2 ? Upper(w[2]) : "BINARY"});
        } else if (key == "TRACK") {
            std::uint64_t number = 0;
            if (sheet->files.empty()) return fail("TRACK before any FILE");
            if (w.size() < 3 || !ParseCount(w[1], &number) || number < 1 || number > 99)
                return fail("bad TRACK");
            // Checked when the next track begins. The last track has no successor, so it is
            // checked after the loop.
            if (track && track->index1 < 0) return fail("track without INDEX 01");
            // Numbers must rise but may skip: 1, 2, 5 passes, while 1, 2, 2 does not.
            if (track && number <= track->number) return fail("track numbers out of order");
            if (sheet->tracks.size() == MAX_TRACKS) return fail("more than 99 tracks");
            CueTrack t;
            t.number = std::uint32_t(number);
            // Only a first guess: a FILE line between a track's TRACK and INDEX lines puts the
            // index in the later file, and the INDEX branch then corrects this.
            t.file = t.index0File = sheet->files.size() - 1;
            if (!TrackMode(Upper(w[2]), &t.audio, &t.blockBytes))
                return fail("unknown track mode \"" + w[2] + "\"");
            sheet->tracks.push_back(t);
        } else if (key == "INDEX" || key == "PREGAP" || key == "POSTGAP") {
            if (!track) return fail(key + " before any TRACK");
            std::uint64_t number = 0, sectors = 0;
            const std::string& time =
                key == "INDEX" ? (w.size() > 2 ? w[2] : "") : (w.size() > 1 ? w[1] : "");
            if (!ParseMsf(time, &sectors)) return fail("bad time \"" + time + "\" after " + key);
            if (key == "PREGAP" || key == "POSTGAP") {
                (key == "PREGAP" ? track->pregap : track->postgap) = std::uint32_t(sectors);
                continue;
            }
            // Numbers 2 to 99 are valid but stored nowhere, as only 0 and 1 decide where a track
            // lies.
            if (!ParseCount(w[1], &number) || number > 99) return fail("bad INDEX number");
            const std::size_t file = sheet->files.size() - 1;
            if (number == 0) {
                track->index0 = std::int64_t(sectors);
                track->index0File = file;
            } else if (number == 1) {
                // Times count from the start of their own file, so they compare only within one.
                // INDEX 00 at 04:10:00 in one file and INDEX 01 at 00:00:00 in the next is in
                // order.
                if (track->index0 >= 0 && track->index0File == file &&
                    track->index0 > std::int64_t(sectors))
                    return fail("INDEX 01 before INDEX 00");
                track->index1 = std::int64_t(sectors);
                track->file = file;
                // Without a pre-gap index both file numbers stay the same.
                if (track->index0 < 0) track->index0File = file;
            }
        } else if (key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER") {
            // A repeated keyword replaces the earlier text, and one without a value clears it.
            std::string value = w.size() > 1 ? w[1] : "";
            (key == "TITLE"       ? texts.title
             : key == "PERFORMER" ? texts.performer
                                  : texts.songwriter) = value;
        }
        // REM, CATALOG, CDTEXTFILE, FLAGS, ISRC and the rest change nothing that is heard.
    }
    lineNo = 0;  // what follows is about the whole sheet
    if (sheet->tracks.empty()) return fail("no tracks");
    if (sheet->tracks.back().index1 < 0) return fail("track without INDEX 01");
    // Each track begins where the one before it ended or later.
    for (std::size_t i = 1; i < sheet->tracks.size(); ++i) {
        const CueTrack& prev = sheet->tracks[i - 1];
        const CueTrack& t = sheet->tracks[i];
        const bool index0 = t.index0 >= 0;
        const std::size_t file = index0 ? t.index0File : t.file;
        // A track begins at its pre-gap if it has one. This is compared with the previous track's
        // INDEX 01, the latest time stored for it. With that at 00:00:00, an INDEX 00 at 04:58:00
        // in the same file passes as 22350 against 0, and equal times pass too.
        const std::int64_t begins = index0 ? t.index0 : t.index1;
        if (file < prev.file || (file == prev.file && begins < prev.index1))
            return fail("the times of track " + std::to_string(t.number) + " run backwards");
    }
    return true;
}
