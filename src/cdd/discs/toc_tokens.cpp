// Tokens and numbers of TOC files.
#include "cdd/discs/toc_tokens.h"

#include <cctype>

namespace {

// Splits a TOC's text into words in one pass, when the object is built, then hands them out in
// order. Peek shows the next word without moving on; Next takes it and records its line for Line.
// Numbers and times stay plain words until they are given to ParseCount or ParseMsf, which return
// false on bad input and then leave the result unwritten.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsPunct(char c) {
    return c == '{' || c == '}' || c == ',' || c == '"';
}

}  // namespace

TocTokens::TocTokens(const std::string& text) {
    std::uint32_t line = 1;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (IsSpace(c)) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            // The quotes stay in the word, so a quoted string can't be mistaken for a keyword of
            // the same spelling.
            std::string s = "\"";
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // An escaped quote is taken as text here and doesn't end the string.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                if (text[i] == '\n') ++line;
                s += text[i];
            }
            ++i;  // the closing quote, or past the end
            words_.push_back({s + "\"", line});
        } else if (IsPunct(c)) {
            words_.push_back({std::string(1, c), line});
            ++i;
        } else {
            std::size_t end = i;
            while (end < text.size() && !IsSpace(text[end]) && !IsPunct(text[end]) &&
                   text.compare(end, 2, "//") != 0)
                ++end;
            words_.push_back({text.substr(i, end - i), line});
            i = end;
        }
    }
}

const std::string& TocTokens::Peek() const {
    static const std::string none;
    return Done() ? none : words_[at_].text;
}

std::string TocTokens::Next() {
    if (Done()) return {};
    line_ = words_[at_].line;
    return words_[at_++].text;
}

bool ParseCount(const std::string& word, std::uint64_t* value) {
    if (word.empty() || word.size() > 18) return false;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    *value = v;
    return true;
}

bool ParseMsf(const std::string& word, std::uint64_t* sectors) {
    const auto first = word.find(':');
    const auto second = first == std::string::npos ? first : word.find(':', first + 1);
    if (second == std::string::npos) return false;
    std::uint64_t m = 0, s = 0, f = 0;
    // "02:10:30" gives (2 * 60 + 10) * 75 + 30 = 9780 sectors. A third colon ends up in the last
    // part, where ParseCount refuses it.
    if (!ParseCount(word.substr(0, first), &m) || m > 9999 ||
        !ParseCount(word.substr(first + 1, second - first - 1), &s) ||
        !ParseCount(word.substr(second + 1), &f) || s >= 60 || f >= 75)
        return false;
    *sectors = (m * 60 + s) * 75 + f;
    return true;
}
