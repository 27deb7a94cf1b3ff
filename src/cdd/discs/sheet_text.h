// The titles a cue sheet or a cdrdao TOC file carries in its own text: TITLE, PERFORMER and
// SONGWRITER of the disc and of each track.
#pragma once

#include <string>

#include "cdd/discs/cd_text.h"

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& bytes);
// Text of a sheet or a field as UTF-8: a byte-order mark dropped; well-formed UTF-8 kept as it
// is; anything else read as Latin-1.
std::string TextAsUtf8(const std::string& bytes);

// Cue sheet text (as read from the file): the fields before the first TRACK belong to the
// disc, the others to the track they follow. The whole sheet has one encoding.
CdText ReadCueText(const std::string& sheet);
// TOC file text: CD_TEXT blocks before the first TRACK belong to the disc, the others to the
// track they follow; language 0 (else the first language given) is the one read.
CdText ReadTocText(const std::string& toc);
