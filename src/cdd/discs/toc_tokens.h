// The words of a cdrdao TOC file, and its numbers and times read without any chance of a throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Splits a TOC's text into keywords, numbers, quoted strings (kept with their quotes, escapes
// resolved) and the braces, commas and colons of CD-Text blocks; "//" comments are dropped.
class TocTokens {
public:
    explicit TocTokens(const std::string& text);
    bool Done() const { return at_ >= words_.size(); }
    // Empty once done.
    const std::string& Peek() const;
    std::string Next();
    // The line of the word last taken, 0 before the first.
    std::uint32_t Line() const { return line_; }

private:
    struct Word {
        std::string text;
        std::uint32_t line;
    };
    std::vector<Word> words_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 0;
};

// Decimal digits only, at most 18 of them (so that any sum of a few stays far from overflowing).
bool ParseCount(const std::string& word, std::uint64_t* value);
// "MM:SS:FF" with seconds below 60 and frames below 75, in sectors.
bool ParseMsf(const std::string& word, std::uint64_t* sectors);
