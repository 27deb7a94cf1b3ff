// What a start finds out before any panel is made: its command word, the panel's files, and
// whether it is the start that makes the panel. Nothing here needs the window system.
#pragma once

#include <string>

#include "framework/window_registry.h"

// Where a panel started as `executable` finds its files: its folder, its settings, the skin's
// resource file and the skin's bitmaps.
struct PanelFiles {
    std::string programFolder, settingsPath, userSettingsPath, resourcePath, bitmapFolder;
};
// False, with the message the start shows in *problem, when the resource file is not named or
// is not one of ours (what was found so far is filled in all the same).
bool LocatePanelFiles(const std::string& executable, PanelFiles* files, std::string* problem);

// Whether a PLAY start may have its disc started before its panel is made, before the toolkit
// is even loaded: it takes the start-up flag, which it keeps for its panel so that no other
// start comes between, the panel's files are found, and that panel plays at once rather than
// after showing each track. Whether a panel runs already is left to the service: a panel keeps
// one running, and only a service the start has just started itself is played on.
bool PlaysBeforeItsPanel(const std::string& executable, StartupFlag& startupFlag);

// True when the whole text is `word` in any mix of letter case ("play" is "PLAY"; "PLAY " and
// "/PLAY" are not).
bool IsCommandWord(const std::string& text, const char* word);
// The words after the program name joined by single blanks, as one command-line text.
std::string CommandTextFromArgs(int argc, char** argv);
// The running program's file (from /proc/self/exe); empty when it cannot be read.
std::string RunningExecutablePath();
