// The cleaning works on code points: escape sequences first (their bytes are printable), then
// controls, then the bidi controls that are matched by a closing one within the text.
#include "cdd/titles/title_text.h"

#include <cstdint>
#include <vector>

namespace {

// Takes out of a title what could steer a terminal or the direction of the text around it.
// CleanTitles passes each text to CleanTitleText, which decodes it to code points, drops sequences
// and controls in a first pass, settles the bidi controls in a second and encodes what is left.
// The second pass sees only what the first one kept, so a closing control inside a skipped
// sequence closes nothing.
constexpr char32_t ESC = 0x1B;
constexpr char32_t BEL = 0x07;
constexpr char32_t C1_CSI = 0x9B;
constexpr char32_t PDF = 0x202C;
constexpr char32_t PDI = 0x2069;

// The code points of valid UTF-8; a byte that starts no valid sequence is skipped.
std::vector<char32_t> Decode(const std::string& text) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        int more = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes; anything below it is an overlong form and
        // is refused. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9 and is kept, while C0 80 would give 0
        // and is not.
        char32_t least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, c = b & 0x07, least = 0x10000;
        } else {
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; ok && k <= more; ++k) {
            if (i + std::size_t(k) >= n || (p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (p[i + k] & 0x3F);
            }
        }
        if (ok && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(c);
            i += std::size_t(more) + 1;
        } else {
            // Only the lead byte is passed over, so the bytes after it are tried on their own: in
            // E2 41 the E2 goes and the A stays.
            ++i;
        }
    }
    return out;
}

// Expects a code point that Decode let through, so four bytes are enough and no range is checked
// here.
void Encode(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// Several of these are controls for IsControl as well, so CleanTitleText has to ask this first;
// otherwise "a\nb" would come out as "ab" instead of "a b".
bool IsSpacing(char32_t c) {
    return c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// The C1 range up to 0x9F is included because it can arrive as valid UTF-8: C2 9B decodes to
// C1_CSI.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool OpensEmbedding(char32_t c) {
    return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
}

bool OpensIsolate(char32_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

// Where the escape sequence or C1 control string starting at `i` ends (one past it).
std::size_t SkipSequence(const std::vector<char32_t>& s, std::size_t i) {
    const std::size_t n = s.size();
    bool csi = s[i] == C1_CSI;
    bool string = s[i] == 0x90 || s[i] == 0x98 || s[i] == 0x9D || s[i] == 0x9E || s[i] == 0x9F;
    ++i;
    if (s[i - 1] == ESC && i < n) {
        const char32_t k = s[i];
        if (k == '[') {
            csi = true;
            ++i;
        } else if (k == ']' || k == 'P' || k == 'X' || k == '^' || k == '_') {
            string = true;
            ++i;
        } else {
            while (i < n && s[i] >= 0x20 && s[i] <= 0x2F) ++i;  // intermediates
            if (i < n && s[i] >= 0x30 && s[i] <= 0x7E) ++i;     // the final byte
            return i;
        }
    }
    if (csi) {
        while (i < n && s[i] >= 0x20 && s[i] <= 0x3F) ++i;
        // In ESC [ 3 1 m the digits are parameters and m is the final byte. Without a final byte
        // the skip stops at the character that broke the sequence, and the caller judges that one
        // by itself.
        if (i < n && s[i] >= 0x40 && s[i] <= 0x7E) ++i;
    } else if (string) {
        // Ends at BEL, at ST (ESC \ or U+009C), or with the text.
        while (i < n && s[i] != BEL && s[i] != 0x9C && s[i] != ESC) ++i;
        if (i < n && s[i] == ESC && i + 1 < n && s[i + 1] == '\\') ++i;
        if (i < n) ++i;
    }
    return i;
}

}  // namespace

std::string CleanTitleText(const std::string& text) {
    const std::vector<char32_t> in = Decode(text);
    std::vector<char32_t> kept;
    kept.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const char32_t c = in[i];
        if (c == ESC || c == C1_CSI || c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E ||
            c == 0x9F) {
            i = SkipSequence(in, i);
            continue;
        }
        ++i;
        if (IsSpacing(c)) {
            // A tab followed by a newline gives one space, and neither gives any at the start of
            // the text.
            if (!kept.empty() && kept.back() != ' ') kept.push_back(' ');
        } else if (!IsControl(c)) {
            kept.push_back(c);
        }
    }
    // Bidi controls count only when the text closes them itself: a PDF the embedding or
    // override it follows, a PDI the isolate it follows (with whatever embeddings lie open in
    // between). The others are left out.
    std::vector<bool> keep(kept.size(), true);
    // Indexes into kept of the controls not closed yet, innermost last. Dropped characters are
    // only marked in keep, not erased, so these indexes stay valid.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const char32_t c = kept[i];
        if (OpensEmbedding(c) || OpensIsolate(c)) {
            open.push_back(i);
        } else if (c == PDF) {
            // Only the innermost open control is looked at, so a PDF inside an isolate can't close
            // an embedding opened outside it.
            if (!open.empty() && OpensEmbedding(kept[open.back()])) {
                open.pop_back();
            } else {
                keep[i] = false;
            }
        } else if (c == PDI) {
            std::size_t isolate = open.size();
            for (std::size_t k = open.size(); k-- > 0;) {
                if (OpensIsolate(kept[open[k]])) {
                    isolate = k;
                    break;
                }
            }
            if (isolate == open.size()) {
                keep[i] = false;
                continue;
            }
            // For RLE, LRI, LRE, PDI, PDF at 0 to 4, the PDI finds the isolate at 1, drops the LRE
            // at 2 and leaves only 0 open, which the PDF then closes.
            for (std::size_t k = isolate + 1; k < open.size(); ++k) keep[open[k]] = false;
            open.resize(isolate);
        }
    }
    for (const std::size_t i : open) keep[i] = false;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (keep[i]) Encode(kept[i], &out);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The ends are trimmed only now because a dropped control may have stood between a space and
    // the edge.
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') ++lead;
    return out.substr(lead);
}

// Works on its own copy. The number of tracks stays as it was, and a text made only of controls
// becomes empty.
DiscTitles CleanTitles(DiscTitles titles) {
    auto clean = [](TrackTitle& t) {
        t.title = CleanTitleText(t.title);
        t.performer = CleanTitleText(t.performer);
        t.songwriter = CleanTitleText(t.songwriter);
    };
    clean(titles.disc);
    for (auto& t : titles.tracks) clean(t);
    return titles;
}
