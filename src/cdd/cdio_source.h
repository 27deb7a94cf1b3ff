// Discs of real drives, read through libcdio.
#pragma once

#include "cdd/disc_source.h"

std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string* error);
