// Media change of a real drive, from udev's "change" events on its block device.
#pragma once

#include <memory>
#include <string>

#include "platform/drive/media_monitor.h"

std::unique_ptr<MediaMonitor> CreateUdevMediaMonitor(const std::string& deviceNode);
