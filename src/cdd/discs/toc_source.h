// cdrdao TOC files, read by our own parser: libcdio's TOC reader misplaces tracks (negative or
// out-of-order starts) on many valid files.
#pragma once

#include "cdd/discs/disc_source.h"

std::unique_ptr<DiscSource> OpenTocFile(const std::string& path, std::string* error);
