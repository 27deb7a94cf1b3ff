// Percent-coding of the titles' texts as single words of the service's line protocol.
#include "protocol/titles_wire.h"

namespace cdservice {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string CutUtf8(const std::string& text, std::size_t bytes) {
    // Also guarantees that text[end] exists in the loop below. Cutting "aé" (61 C3 A9) to 2 bytes
    // lands on A9, a continuation byte, steps back to C3 and returns "a".
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Step back over continuation bytes so that the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string EncodeTitleWord(const std::string& text) {
    if (text.empty()) return "-";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : CutUtf8(text, MAX_TITLE_BYTES)) {
        // Encoding '-' keeps a title that is just "-" ("%2D") apart from an empty one. Bytes from
        // 0x80 up pass unchanged. The cut comes before the encoding, so 255 bytes can grow to 765
        // characters.
        if (c <= 0x20 || c == 0x7F || c == '%' || c == '-') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Clears *text first and appends as it goes, so after false it may hold part of the text;
// ParseTitleWords decodes into a local for that reason.
bool DecodeTitleWord(const std::string& word, std::string* text) {
    text->clear();
    if (word == "-") return true;
    if (word.empty()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c <= 0x20 || c == 0x7F || c == '-') return false;
        if (c != '%') {
            *text += char(c);
            continue;
        }
        // Both hex digits must lie inside the word: "%2D" passes with 2 < 3, while "%2" is
        // refused.
        if (i + 2 >= word.size()) return false;
        int h = HexValue(word[i + 1]), l = HexValue(word[i + 2]);
        if (h < 0 || l < 0) return false;
        *text += char(h * 16 + l);
        i += 2;
    }
    return text->size() <= MAX_TITLE_BYTES;
}

std::string TitleWords(const TrackTitle& title) {
    return EncodeTitleWord(title.title) + " " + EncodeTitleWord(title.performer) + " " +
           EncodeTitleWord(title.songwriter);
}

bool ParseTitleWords(const std::vector<std::string>& words, TrackTitle* title) {
    TrackTitle t;
    if (words.size() != 3 || !DecodeTitleWord(words[0], &t.title) ||
        !DecodeTitleWord(words[1], &t.performer) || !DecodeTitleWord(words[2], &t.songwriter))
        return false;
    *title = std::move(t);
    return true;
}

}  // namespace cdservice
