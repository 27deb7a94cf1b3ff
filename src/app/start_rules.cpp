/*
 * Works out a start's files from the program's own path, and tests its command words.
 * LocatePanelFiles is a chain: the executable's name gives the settings file, that names the
 * resource file, and the resource file names the bitmap folder. PlaysBeforeItsPanel runs the same
 * chain under the start-up flag to read one setting before a panel exists.
 */
#include "app/start_rules.h"

#include <strings.h>
#include <unistd.h>
#include <climits>

#include "config/settings.h"
#include "config/skin_file.h"
#include "config/user_settings.h"
#include "framework/profile.h"

namespace {

constexpr int TEXT_CAPACITY = 128;
constexpr char COPYRIGHT_KEY[] = "Copy Right";
constexpr char COPYRIGHT_TEXT[] = "Copyright (C) Quorva";
constexpr char SUB_DIRECTORY_KEY[] = "SubDirectory";

}  // namespace

bool IsCommandWord(const std::string& text, const char* word) {
    return strcasecmp(text.c_str(), word) == 0;
}

std::string CommandTextFromArgs(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

std::string RunningExecutablePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool LocatePanelFiles(const std::string& executable, PanelFiles* files, std::string* problem) {
    const auto slash = executable.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
    std::string baseName = slash == std::string::npos ? executable : executable.substr(slash + 1);
    // "/opt/s/spindle.bin" gives the folder "/opt/s/" and the base name "spindle", hence
    // "/opt/s/spindle.INI". A dot in first place is kept as part of the name.
    if (const auto dot = baseName.rfind('.'); dot != std::string::npos && dot > 0) {
        baseName.erase(dot);
    }
    files->programFolder = files->bitmapFolder = files->resourcePath = folder;
    files->userSettingsPath = UserSettingsPath(baseName + ".INI");
    files->settingsPath = ChooseSettingsPath(folder + baseName + ".INI", files->userSettingsPath);

    char value[TEXT_CAPACITY];
    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, SETTINGS_KEY_RESOURCE_FILE,
                             DEFAULT_RESOURCE_FILE, value, TEXT_CAPACITY, files->settingsPath);
    if (value[0] == '\0') {
        *problem = "Don't Know How to Find Resource File";
        return false;
    }
    UseSlashSeparators(value);
    // The value is relative to the program's folder: "skins/blue" becomes "/opt/s/skins/blue.BRC".
    files->resourcePath += std::string(value) + ".BRC";

    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, COPYRIGHT_KEY, "", value, TEXT_CAPACITY,
                             files->resourcePath);
    // A missing file or key yields the empty default and is refused here too, so this is also the
    // test that the resource file exists.
    if (std::string(value) != COPYRIGHT_TEXT) {
        *problem = "Can't Recognize Resource File : " + files->resourcePath;
        return false;
    }

    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, SUB_DIRECTORY_KEY, "", value, TEXT_CAPACITY,
                             files->resourcePath);
    UseSlashSeparators(value);
    std::string subDirectory = value;
    if (!subDirectory.empty()) {
        if (subDirectory.back() != '/') subDirectory += '/';
        // Without a subdirectory the bitmaps are looked for in the program's own folder.
        files->bitmapFolder += subDirectory;
    }
    return true;
}

// True leaves the flag held, for the caller to pass on or clear. False means this call does not
// hold it: another start has it, the files were not found, or autoShow is set.
bool PlaysBeforeItsPanel(const std::string& executable, StartupFlag& startupFlag) {
    if (!startupFlag.TestAndSet()) return false;
    PanelFiles files;
    std::string problem;
    PanelSettings settings;
    if (LocatePanelFiles(executable, &files, &problem)) {
        ReadCreationSettings(files.settingsPath, settings);
        if (!settings.autoShow) return true;
    }
    startupFlag.Clear();
    return false;
}
