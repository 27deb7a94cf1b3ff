#include "config/user_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings.h"

namespace {

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Starts the user's file as a copy of the program folder's, so that the keys set there (title,
// skin, switches) stay in force once the user's file is the one read. Written beside the target
// and renamed, so a crash never leaves half a copy to be read first on the next start.
bool CopySettings(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return true;  // nothing to carry over: the position alone starts the file
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    const std::string temporary = to + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.flush();
        if (!out) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string UserSettingsPath(const std::string& fileName) {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/spindle/" + fileName;
}

std::string ChooseSettingsPath(const std::string& programSettingsPath,
                               const std::string& userSettingsPath) {
    return !userSettingsPath.empty() && Exists(userSettingsPath) ? userSettingsPath
                                                                 : programSettingsPath;
}

BOOL StorePanelPosition(const std::string& settingsPath, const std::string& userSettingsPath, int x,
                        int y) {
    if (WritePanelPosition(settingsPath, x, y)) return 1;
    if (!userSettingsPath.empty() && userSettingsPath != settingsPath) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(userSettingsPath).parent_path(),
                                            ignored);
        const bool started =
            Exists(userSettingsPath) || CopySettings(settingsPath, userSettingsPath);
        if (started && WritePanelPosition(userSettingsPath, x, y)) return 1;
    }
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr, "spindle: the panel position could not be saved in %s%s%s\n",
                     settingsPath.c_str(), userSettingsPath.empty() ? "" : " or ",
                     userSettingsPath.c_str());
    }
    return 0;
}
