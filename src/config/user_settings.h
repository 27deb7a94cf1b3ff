// The user's own settings file, kept when the program folder cannot be written (an installed
// program's folder belongs to the system), so that the panel's position is never lost.
#pragma once

#include <string>

#include "framework/win_types.h"

// $XDG_CONFIG_HOME/spindle/fileName, with ~/.config when XDG_CONFIG_HOME is not an absolute
// folder; empty when neither that nor HOME is set.
std::string UserSettingsPath(const std::string& fileName);

// The settings file to read: the user's file when it exists, else the program folder's.
std::string ChooseSettingsPath(const std::string& programSettingsPath,
                               const std::string& userSettingsPath);

// Writes the panel position (skin pixels) to settingsPath. When that file cannot be written and
// userSettingsPath is another file, the user's file gets the settings file's lines (the first
// time) and the position, its folder made as needed; from then on ChooseSettingsPath picks it.
// A position that cannot be written anywhere is reported on standard error, once per process.
// Returns 1 when the position was written. Blocking file I/O, panel thread.
BOOL StorePanelPosition(const std::string& settingsPath, const std::string& userSettingsPath, int x,
                        int y);
