/*
 * Checks the helpers that read values out of skin text, from single tokens up to whole rectangles
 * and state counts. The tests are tables of input and expected outcome, walked by one loop each.
 * Outputs are preset to marker values where a failed call must leave them alone, and text that is
 * edited in place is copied to a local buffer first. The later tables repeat the odd inputs of the
 * earlier ones, such as inner tabs and blanks, to show how they come out in a complete value.
 */
#include "config/skin_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TokenCase {
    const char* text;
    // Size passed for the output buffer, terminator included: with 4, at most three characters
    // fit, so "abcdef" comes back as "abc" and then "def".
    int capacity;
    // Each call's token ("" for a failed call) and the position after it, until the text ends.
    std::vector<std::pair<std::string, int>> calls;
};

// Tabs are dropped even inside a token ("1\t0" reads as "10"), while spaces are trimmed only at
// its ends ("a b  c" stays whole).
TEST(NextToken, SplitsTrimsAndCutsTokens) {
    const TokenCase cases[] = {
        {"0,0,10,10", 128, {{"0", 2}, {"0", 4}, {"10", 7}, {"10", 9}}},
        {" 1 ,\t2\t, 3 ,4 ", 128, {{"1", 4}, {"2", 8}, {"3", 12}, {"4", 14}}},
        {"1\t0", 128, {{"10", 3}}},
        {"a b  c", 128, {{"a b  c", 6}}},
        {",5", 128, {{"", 1}, {"5", 2}}},         // an empty token fails, the next one reads
        {"  \t ,5", 128, {{"", 5}, {"5", 6}}},    // blanks only
        {"abcdef", 4, {{"abc", 3}, {"def", 6}}},  // cut: the next call goes on from the cut
        {"abc,d", 4, {{"abc", 4}, {"d", 5}}},     // exactly full: the separator is still consumed
        {"ab\t\tc", 3, {{"ab", 4}, {"c", 5}}},    // tabs after a full buffer are passed
        {"x", 1, {{"", 0}}},                      // no room at all
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" capacity " + std::to_string(c.capacity));
        // Carried from call to call, so each expected position is also the start of the next read.
        int position = 0;
        for (const auto& [token, after] : c.calls) {
            char out[128];
            // Filled with a visible character so that a token lacking its terminator does not
            // compare equal by luck.
            std::memset(out, 'Z', sizeof out);
            const bool ok = NextToken(c.text, &position, ',', out, c.capacity);
            EXPECT_EQ(ok, !token.empty());
            if (ok) {
                EXPECT_EQ(std::string(out), token);
            }
            EXPECT_EQ(position, after);
        }
        // Skipped when the listed calls stop short of the end, as with capacity 1, where the
        // position stays at 0.
        if (position >= static_cast<int>(std::strlen(c.text))) {
            char out[128];
            EXPECT_FALSE(NextToken(c.text, &position, ',', out, c.capacity)) << "past the end";
        }
    }
}

TEST(NextToken, RefusesMissingArgumentsAndPositionsOutsideTheText) {
    char out[8];
    int position = 0;
    EXPECT_FALSE(NextToken(nullptr, &position, ',', out, sizeof out));
    EXPECT_FALSE(NextToken("1,2", nullptr, ',', out, sizeof out));
    EXPECT_FALSE(NextToken("1,2", &position, ',', nullptr, sizeof out));
    position = -1;
    EXPECT_FALSE(NextToken("1,2", &position, ',', out, sizeof out));
    // "1,2" has three characters, so 3 is the first position past the text and is refused like a
    // negative one.
    position = 3;
    EXPECT_FALSE(NextToken("1,2", &position, ',', out, sizeof out));
    position = 0;
    EXPECT_FALSE(NextToken("", &position, ',', out, sizeof out));
}

// Leading zeros are accepted, and the largest accepted case is the top of the 32-bit range. Signs,
// blanks and hex prefixes all fail.
TEST(ParseNumber, TakesOnlyPlainDecimalDigits) {
    const struct {
        const char* token;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"123456789", true, 123456789},
        {"4294967295", true, 4294967295u},
        {"-1", false, 0},
        {"+1", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1a", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ParseNumber(c.token, &value), c.ok);
        // On failure the marker must survive, so a caller's default stays in place.
        EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEF);
    }
    std::uint32_t value = 0;
    EXPECT_FALSE(ParseNumber(nullptr, &value));
    EXPECT_FALSE(ParseNumber("1", nullptr));
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits(nullptr));
    EXPECT_FALSE(IsAllDigits("12\t"));
}

// Only spaces separate words here: "1\t2 x" is cut to "1\t2". Text of nothing but spaces fails and
// is left unchanged.
TEST(FirstWord, KeepsTheFirstBlankSeparatedWord) {
    const struct {
        const char* text;
        bool ok;
        const char* word;
    } cases[] = {
        {"12 frames", true, "12"}, {"   12  34", true, "12"}, {"word", true, "word"},
        {"1\t2 x", true, "1\t2"},  {"\tx", true, "\tx"},      {"", false, ""},
        {"    ", false, "    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        // FirstWord shortens its argument in place, so it needs a writable copy rather than the
        // literal.
        std::strcpy(text, c.text);
        EXPECT_EQ(FirstWord(text), c.ok);
        EXPECT_STREQ(text, c.word);
    }
    EXPECT_FALSE(FirstWord(nullptr));
}

// Anything after the fourth number is ignored, even "junk", but the fourth itself must be clean:
// "4x" fails. "1 2,3,4,5" fails too, because the inner space stays in the first token.
TEST(SkinValues, RectValuesNeedFourPlainNumbers) {
    const struct {
        const char* value;
        bool ok;
        Rect rect;
    } cases[] = {
        {"0,0,10,10", true, {0, 0, 10, 10}},
        {" 0 ,\t0 , 10\t,  10  ", true, {0, 0, 10, 10}},
        {"1\t0,2,3,4", true, {10, 2, 3, 4}},
        {"1,2,3,4,5", true, {1, 2, 3, 4}},
        {"1,2,3,4,junk", true, {1, 2, 3, 4}},
        {"1,2,3", false, {}},
        {"1,-2,3,4", false, {}},
        {"1,,3,4", false, {}},
        {"1,2,3,4x", false, {}},
        {"1 2,3,4,5", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Rect rect{-9, -9, -9, -9};
        EXPECT_EQ(ReadRectValue(c.value, &rect), c.ok);
        // A value that fails at its last number must not leave the first three behind in the
        // rectangle.
        EXPECT_EQ(rect, c.ok ? c.rect : (Rect{-9, -9, -9, -9}));
    }
}

TEST(SkinValues, StatesValueIsItsFirstWordAndMustBeDigits) {
    const struct {
        const char* value;
        bool ok;
        const char* after;
    } cases[] = {
        {"3 frames", true, "3"}, {"  12", true, "12"},      {"abc", false, "abc"},
        {"1a 2", false, "1a"},   {"12\t3", false, "12\t3"}, {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char text[32];
        std::strcpy(text, c.value);
        EXPECT_EQ(ReadStatesValue(text), c.ok);
        // The cut to the first word comes before the digit check, so "1a 2" is refused and still
        // ends up as "1a".
        EXPECT_STREQ(text, c.after);
    }
}

}  // namespace
