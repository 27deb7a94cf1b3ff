// Value parsers of the skin resource file's button sections.
#include "config/skin_file.h"

#include <cstring>

namespace {

// Compares the range directly, so neither the locale nor a negative char value matters.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool NextToken(const char* text, int* position, char separator, char* out, int capacity) {
    if (text == nullptr || position == nullptr || out == nullptr || capacity < 1) return false;
    const std::size_t length = std::strlen(text);
    if (*position < 0 || static_cast<std::size_t>(*position) >= length) return false;

    std::size_t pos = static_cast<std::size_t>(*position);
    const std::size_t room = static_cast<std::size_t>(capacity) - 1;
    std::size_t count = 0;
    // The separator is looked for before the room, so a token that exactly fills the buffer
    // still consumes its separator and the next call starts on the following token.
    while (pos < length) {
        const char c = text[pos];
        if (c == '\t') {
            ++pos;
        } else if (c == separator) {
            ++pos;
            break;
        } else if (count == room) {
            break;
        } else {
            out[count++] = c;
            ++pos;
        }
    }
    out[count] = '\0';
    *position = static_cast<int>(pos);

    while (count > 0 && out[count - 1] == ' ') out[--count] = '\0';
    // *position has already moved by now, so an empty field fails this call but is still consumed:
    // in "1,,2" the second call returns false with the position on the 2.
    if (count == 0) return false;
    std::size_t lead = 0;
    while (out[lead] == ' ') ++lead;
    // For " 20" count is 3 and lead is 1, so three bytes move: both digits and the terminating
    // zero. The regions overlap, which rules out memcpy.
    std::memmove(out, out + lead, count - lead + 1);
    return true;
}

bool ParseNumber(const char* token, std::uint32_t* value) {
    if (!IsAllDigits(token) || value == nullptr) return false;
    std::uint32_t result = 0;
    for (const char* p = token; *p != '\0'; ++p) {
        // For "407" result goes 4, 40, 407. Unsigned arithmetic makes overflow wrap by definition,
        // so "4294967296" gives 0.
        result = result * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    *value = result;
    return true;
}

bool IsAllDigits(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p)) return false;
    }
    return true;
}

bool FirstWord(char* text) {
    if (text == nullptr) return false;
    std::size_t lead = 0;
    while (text[lead] == ' ') ++lead;
    if (text[lead] == '\0') return false;
    std::size_t end = lead;
    while (text[end] != '\0' && text[end] != ' ') ++end;
    // With "  12 34" lead is 2 and end is 4, so two bytes move to the front and the zero goes to
    // index 2.
    std::memmove(text, text + lead, end - lead);
    text[end - lead] = '\0';
    return true;
}

bool ReadRectValue(const char* value, Rect* rect) {
    if (rect == nullptr) return false;
    int position = 0;
    int numbers[4] = {};
    // position carries over between rounds, so "10, 20,30,40" yields its four numbers in turn.
    // With only three numbers the fourth round starts at the end of the text and fails.
    for (int& number : numbers) {
        char token[SKIN_TOKEN_CAPACITY];
        std::uint32_t parsed = 0;
        if (!NextToken(value, &position, SKIN_RECT_SEPARATOR, token, sizeof token) ||
            !ParseNumber(token, &parsed)) {
            return false;
        }
        number = static_cast<int>(parsed);
    }
    *rect = Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

bool ReadStatesValue(char* statesText) {
    // The cut has to come first, since a blank after the number would fail the digit check.
    return FirstWord(statesText) && IsAllDigits(statesText);
}

void UseSlashSeparators(char* path) {
    for (char* c = path; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
}
