// The titles on the playback service's wire (verbs Titles and Text). "TITLES" answers "OK
// <generation> <tracks>" (generation 0: no disc); "TEXT <n>" answers "OK <generation> <title>
// <performer> <songwriter>" for track n (0: the disc), each text as one word: "-" when empty, else
// its bytes with space, '%', '-', controls and DEL as %XX. Texts are cut to MAX_TITLE_BYTES (at a
// character boundary) so a line stays short.
#pragma once

#include <string>
#include <vector>

#include "protocol/titles.h"

namespace cdservice {

constexpr std::size_t MAX_TITLE_BYTES = 255;

std::string EncodeTitleWord(const std::string& text);
// False for a word that is not in that form.
bool DecodeTitleWord(const std::string& word, std::string* text);

std::string TitleWords(const TrackTitle& title);
// `words` are the three words after "OK". False when they are not three well-formed words.
bool ParseTitleWords(const std::vector<std::string>& words, TrackTitle* title);

// Cuts UTF-8 `text` to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t bytes);

}  // namespace cdservice
