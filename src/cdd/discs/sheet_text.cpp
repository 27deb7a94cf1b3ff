// Readers of the title fields of cue sheets and TOC files, apart from the readers of their
// tables so that a sheet's text never changes how it plays.
#include "cdd/discs/sheet_text.h"

#include <strings.h>
#include <cctype>
#include <cstdint>

#include "protocol/titles_wire.h"

// Turns the text of cue sheets and TOC files into one entry for the disc and one for each track.
// Both readers walk their input once, add an entry at each TRACK, and let Target pick the entry
// that a field belongs to from the number of tracks seen so far. A cue sheet is converted to UTF-8
// whole and read by lines; a TOC file is first split into words, and its strings are converted one
// at a time after their escapes are resolved. Every stored value passes through Shown.
bool IsUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t more = 0;
        // `least` is the smallest code that needs this many bytes; a smaller result is an overlong
        // form. C0 80 decodes to 0, below 0x80, and is refused.
        std::uint32_t code = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the string, so a sequence cut off at the end
        // is refused before it is read.
        if (i + more >= bytes.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto n = static_cast<unsigned char>(bytes[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            code = (code << 6) | (n & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

std::string TextAsUtf8(const std::string& bytes) {
    std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    return IsUtf8(text) ? text : Latin1AsUtf8(text);
}

namespace {

// Which field a keyword names; nullptr for the ones not shown.
std::string* FieldOf(CdTextEntry& t, const std::string& key) {
    if (::strcasecmp(key.c_str(), "TITLE") == 0) return &t.title;
    if (::strcasecmp(key.c_str(), "PERFORMER") == 0) return &t.performer;
    if (::strcasecmp(key.c_str(), "SONGWRITER") == 0) return &t.songwriter;
    return nullptr;
}

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A field's text as shown: control characters (a tab, a stray carriage return) become spaces.
std::string Shown(const std::string& text) {
    std::string out = Trimmed(text);
    for (char& c : out) {
        // Bytes from 0x80 up are left alone, as they are parts of multi-byte characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return cdservice::CutUtf8(out, cdservice::MAX_TITLE_BYTES);
}

CdTextEntry& Target(CdText& titles, std::size_t tracksSeen) {
    // The entry for track n is at n - 1, so the caller must have added it before asking.
    return tracksSeen == 0 ? titles.disc : titles.tracks[tracksSeen - 1];
}

}  // namespace

CdText ReadCueText(const std::string& sheet) {
    const std::string text = TextAsUtf8(sheet);
    CdText titles;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Trimming removes the indentation and the carriage return of CRLF line ends.
        const std::string line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        const std::size_t space = line.find_first_of(" \t");
        // With no blank in the line, `space` is npos and the key is the whole line.
        const std::string key = line.substr(0, space);
        if (::strcasecmp(key.c_str(), "TRACK") == 0) {
            // Entries follow the order of the TRACK lines; the number written in the line is not
            // used.
            titles.tracks.emplace_back();
            continue;
        }
        std::string* field = FieldOf(Target(titles, titles.tracks.size()), key);
        if (!field || space == std::string::npos) continue;
        std::string value = Trimmed(line.substr(space));
        if (value.size() >= 2 && value.front() == '"') {
            const std::size_t close = value.find('"', 1);
            // The closing quote's index less one is the length: in "Blue" it stands at 5, giving 4
            // characters. Without a closing quote the rest of the line is taken.
            value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        *field = Shown(value);
    }
    return titles;
}

namespace {

// The words of a TOC file: strings (with their escapes resolved), braces, and other words;
// comments dropped.
struct TocWord {
    std::string text;
    // Tells a string that reads { or TRACK from the real brace or keyword.
    bool quoted = false;
};

std::vector<TocWord> TocWords(const std::string& toc) {
    std::vector<TocWord> words;
    std::size_t i = 0;
    while (i < toc.size()) {
        const char c = toc[i];
        // A colon is dropped only between words; inside one it stays, so 00:02:00 is a single
        // word.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ':') {
            ++i;
        } else if (c == '/' && i + 1 < toc.size() && toc[i + 1] == '/') {
            while (i < toc.size() && toc[i] != '\n') ++i;
        } else if (c == '{' || c == '}') {
            words.push_back({std::string(1, c), false});
            ++i;
        } else if (c == '"') {
            std::string s;
            for (++i; i < toc.size() && toc[i] != '"'; ++i) {
                // A backslash that is the very last character has nothing to escape and is kept as
                // it is.
                if (toc[i] != '\\' || i + 1 >= toc.size()) {
                    s += toc[i];
                    continue;
                }
                ++i;
                if (toc[i] >= '0' && toc[i] <= '7') {
                    // Up to three octal digits make one byte: \351 gives 3 * 64 + 5 * 8 + 1 = 233.
                    int value = 0;
                    for (int k = 0; k < 3 && i < toc.size() && toc[i] >= '0' && toc[i] <= '7';
                         ++k, ++i)
                        value = value * 8 + (toc[i] - '0');
                    // The digit loop stops one past the last digit, and the outer loop's ++i would
                    // skip that character.
                    --i;
                    s += char(value & 0xFF);
                } else {
                    s += toc[i];
                }
            }
            ++i;
            words.push_back({s, true});
        } else {
            std::size_t b = i;
            while (i < toc.size() && !std::isspace(static_cast<unsigned char>(toc[i])) &&
                   toc[i] != '{' && toc[i] != '}' && toc[i] != '"' && toc[i] != ',')
                ++i;
            words.push_back({toc.substr(b, i - b), false});
        }
    }
    return words;
}

// Skips the block that opens at words[i] ("{"); returns the index after its "}".
std::size_t SkipBlock(const std::vector<TocWord>& w, std::size_t i) {
    int depth = 0;
    for (; i < w.size(); ++i) {
        if (!w[i].quoted && w[i].text == "{") ++depth;
        if (!w[i].quoted && w[i].text == "}" && --depth == 0) return i + 1;
    }
    // A block that never closes runs to the end of the words.
    return i;
}

bool Is(const TocWord& w, const char* text) {
    return !w.quoted && w.text == text;
}

// Reads the CD_TEXT block whose "{" is at words[i] into `into`; returns the index after it.
std::size_t ReadCdTextBlock(const std::vector<TocWord>& w, std::size_t i, CdTextEntry& into) {
    const std::size_t end = SkipBlock(w, i);
    bool haveLanguage = false;
    // The block's own closing brace is at end - 1, so the loop stops before it.
    for (++i; i + 1 < end;) {
        if (Is(w[i], "LANGUAGE") && i + 2 < end && Is(w[i + 2], "{")) {
            // The first language is taken for want of a better one, and language 0 replaces it
            // wherever it comes. Once 0 is in, other numbers are passed over.
            const bool take = !haveLanguage || w[i + 1].text == "0";
            const std::size_t blockEnd = SkipBlock(w, i + 2);
            if (take) {
                CdTextEntry found;
                for (std::size_t k = i + 3; k + 1 < blockEnd; ++k) {
                    std::string* field = w[k].quoted ? nullptr : FieldOf(found, w[k].text);
                    // Converted only now, since escapes can yield any byte: a lone 0xE9 is not
                    // UTF-8 and becomes the Latin-1 é.
                    if (field && w[k + 1].quoted) *field = Shown(TextAsUtf8(w[k + 1].text));
                    // Nested braces are jumped over, so words inside them are not taken for
                    // fields. The -1 makes up for the loop's ++k.
                    if (!w[k].quoted && w[k].text == "{") k = SkipBlock(w, k) - 1;
                }
                // The whole entry is replaced, so fields of two languages never mix.
                into = found;
                haveLanguage = true;
            }
            i = blockEnd;
        } else if (Is(w[i], "{")) {
            i = SkipBlock(w, i);
        } else {
            ++i;
        }
    }
    return end;
}

}  // namespace

CdText ReadTocText(const std::string& toc) {
    const auto words = TocWords(toc);
    CdText titles;
    for (std::size_t i = 0; i < words.size();) {
        if (Is(words[i], "TRACK")) {
            titles.tracks.emplace_back();
            ++i;
        } else if (Is(words[i], "CD_TEXT") && i + 1 < words.size() && Is(words[i + 1], "{")) {
            i = ReadCdTextBlock(words, i + 1, Target(titles, titles.tracks.size()));
        } else {
            ++i;
        }
    }
    return titles;
}
