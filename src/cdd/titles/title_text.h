// Cleaning the titles that come from outside (a disc's text, the cache, the lookup service)
// before anything shows them: in a tooltip, on the media-player bus, in a terminal.
#pragma once

#include <string>

#include "platform/cdaudio/disc_titles.h"

// `text` (UTF-8) without control characters and terminal escape sequences, with line and tab
// controls turned into single spaces and no spaces left at either end, without bytes that are
// not UTF-8, and with every bidi embedding, override or isolate that it does not close itself
// taken out, so that no direction it sets reaches the text shown after it.
std::string CleanTitleText(const std::string& text);
// Every text of `titles` cleaned.
DiscTitles CleanTitles(DiscTitles titles);
