// Which drive the service plays from when none is configured: every CD drive of the machine is
// watched, and the first that holds an audio disc is used, a drive plugged in later included.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdd/discs/drive_unit.h"

// The machine's CD drives as their nodes, /dev/sr0 first; only the nodes are looked at, no
// drive is opened.
std::vector<std::string> CdDriveNodes();

// SPINDLE_DRIVE's drive or image when set (`configured`); else the machine's CD drives, of which
// the one used is the first holding an audio disc; else (no drive at all) the demo disc of the
// program folder.
std::unique_ptr<DriveUnit> CreateChosenDrive(const char* configured,
                                             const std::string& programFolder);
