// Discs read through libcdio: cdrdao TOC and NRG images, raw BIN files and real drives.
#pragma once

#include "cdd/disc_source.h"

std::unique_ptr<DiscSource> OpenCdioImage(const std::string& path, std::string* error);
std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string* error);
