// CUE sheets whose FILE lines name raw BIN files or decodable audio files (WAVE, FLAC, AIFF).
#pragma once

#include "cdd/discs/disc_source.h"

std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string* error);
