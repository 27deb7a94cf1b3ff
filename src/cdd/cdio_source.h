// Discs of real drives, read through libcdio.
#pragma once

#include <cdio/cdio.h>

#include "cdd/disc_source.h"

std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string* error);

// The CD-Text libcdio finds for an open disc (a drive's lead-in, an image's text), in its
// first language block, for `tracks` tracks from the disc's first.
CdText ReadCdioText(CdIo_t* cdio, std::size_t tracks);
