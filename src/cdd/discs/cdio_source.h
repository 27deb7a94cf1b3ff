// Discs of real drives, read through libcdio.
#pragma once

#include <cdio/cdio.h>

#include <functional>

#include "cdd/discs/disc_source.h"

// `present` (cheap, any thread) tells whether the disc opened is still the drive's; without it
// the disc counts as present for as long as it is read. `reading` runs before every read.
// `lookAgain`, asked after a read that failed, asks the drive itself whether the disc is still
// there: a tray opened or a disc taken out ends the read at once instead of being retried.
std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string* error,
                                          std::function<bool()> present = {},
                                          std::function<void()> reading = {},
                                          std::function<bool()> lookAgain = {});
// The table of contents alone: no sector read, no speed set. False when there is no readable
// disc.
bool ReadCdioToc(const std::string& device, DiscToc* toc);
// The read speed in 1x units from SPINDLE_READ_SPEED (1 to 52), else 4: slow enough to keep a
// drive quiet, many times what playing needs.
int ReadSpeedSetting(const char* value);

// The CD-Text libcdio finds for an open disc (a drive's lead-in, an image's text), in its
// first language block, for `tracks` tracks from the disc's first.
CdText ReadCdioText(CdIo_t* cdio, std::size_t tracks);
