#include "app/panel_app.h"

#include <strings.h>
#include <unistd.h>
#include <chrono>
#include <climits>
#include <thread>

#include "config/settings.h"
#include "config/skin_file.h"
#include "config/user_settings.h"
#include "core/message_ids.h"
#include "framework/profile.h"

namespace {

constexpr int TEXT_CAPACITY = 128;
constexpr char COPYRIGHT_KEY[] = "Copy Right";
constexpr char COPYRIGHT_TEXT[] = "Copyright (C) Quorva";
constexpr char SUB_DIRECTORY_KEY[] = "SubDirectory";
constexpr Rect CREATE_RECT{100, 166, 434, 306};
// How long a start with a command word waits for another start's panel creation, which loads
// the skin and opens the disc.
constexpr int CREATION_WAIT_MS = 15000;
// How long a start that replaces a running panel waits for it to close (it saves its position
// and lets go of the playback service first), and how often it looks.
constexpr int CLOSE_WAIT_MS = 10000;
constexpr int CLOSE_POLL_MS = 50;

bool IsCloseWord(const std::string& text) {
    return IsCommandWord(text, "CLOSE") || IsCommandWord(text, "DESTROY");
}

bool IsInstanceWord(const std::string& text) {
    return IsCloseWord(text) || IsCommandWord(text, "PLAY");
}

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
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

CPanelApp::CPanelApp(Desktop& desktop, StartupFlag& startupFlag, PanelFactory makePanel,
                     std::string commandText, std::string executablePath)
    : desktop_(desktop),
      startupFlag_(startupFlag),
      makePanel_(std::move(makePanel)),
      commandText_(std::move(commandText)),
      executablePath_(std::move(executablePath)) {}

CPanelApp::~CPanelApp() = default;

BOOL CPanelApp::InitInstance() {
    if (!startupFlag_.TestAndSet()) {
        // Another start is creating its panel. A plain start has nothing to hand on; a command
        // word, or a disc of its own, waits for that panel, rather than being lost.
        if (!IsInstanceWord(commandText_) && !replacesRunning_) return 0;
        if (!startupFlag_.WaitAndSet(CREATION_WAIT_MS)) {
            exitCode_ = 1;
            return 0;
        }
    }
    if (!LocateFiles()) {
        startupFlag_.Clear();
        return 0;
    }
    appTitle = ReadAppTitle(settingsPath);

    if (HWND running = desktop_.FindWindowA(nullptr, appTitle.c_str())) {
        if (!replacesRunning_) {
            if (desktop_.IsIconic(running)) desktop_.ShowWindow(running, SW_RESTORE);
            ForwardCommandWord(running, commandText_);
            startupFlag_.Clear();
            return 0;
        }
        if (!CloseRunningPanel(running)) {
            exitCode_ = 1;
            startupFlag_.Clear();
            return 0;
        }
    }
    if (IsCloseWord(commandText_)) {
        startupFlag_.Clear();
        return 0;
    }

    mainWindow_ = makePanel_ ? makePanel_(*this) : nullptr;
    if (!mainWindow_) {
        startupFlag_.Clear();
        return 0;
    }
    const bool created = mainWindow_->Create("", appTitle, WS_POPUP | WS_SYSMENU, CREATE_RECT);
    startupFlag_.Clear();
    if (!created) {
        mainWindow_.reset();
        return 0;
    }
    ForwardCommandWord(nullptr, commandText_);
    mainWindow_->ShowWindow(SW_SHOWNORMAL);
    mainWindow_->UpdateWindow();
    return 1;
}

bool CPanelApp::CloseRunningPanel(HWND running) {
    if (desktop_.SendMessageA(running, WM_INSTANCE_COMMAND, 0, INSTANCE_CLOSE) == 0) return false;
    for (int waited = 0; waited < CLOSE_WAIT_MS; waited += CLOSE_POLL_MS) {
        if (!desktop_.FindWindowA(nullptr, appTitle.c_str())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(CLOSE_POLL_MS));
    }
    return !desktop_.FindWindowA(nullptr, appTitle.c_str());
}

BOOL CPanelApp::LocateFiles() {
    const std::string exe = executablePath_.empty() ? RunningExecutablePath() : executablePath_;
    const auto slash = exe.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    std::string baseName = slash == std::string::npos ? exe : exe.substr(slash + 1);
    if (const auto dot = baseName.rfind('.'); dot != std::string::npos && dot > 0) {
        baseName.erase(dot);
    }
    programFolder = bitmapFolder = resourcePath = folder;
    userSettingsPath = UserSettingsPath(baseName + ".INI");
    settingsPath = ChooseSettingsPath(folder + baseName + ".INI", userSettingsPath);

    char value[TEXT_CAPACITY];
    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, SETTINGS_KEY_RESOURCE_FILE,
                             DEFAULT_RESOURCE_FILE, value, TEXT_CAPACITY, settingsPath);
    if (value[0] == '\0') {
        desktop_.MessageBoxA(nullptr, "Don't Know How to Find Resource File", "", MB_OK);
        return 0;
    }
    UseSlashSeparators(value);
    resourcePath += std::string(value) + ".BRC";

    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, COPYRIGHT_KEY, "", value, TEXT_CAPACITY,
                             resourcePath);
    if (std::string(value) != COPYRIGHT_TEXT) {
        desktop_.MessageBoxA(nullptr, "Can't Recognize Resource File : " + resourcePath, "", MB_OK);
        return 0;
    }

    GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, SUB_DIRECTORY_KEY, "", value, TEXT_CAPACITY,
                             resourcePath);
    UseSlashSeparators(value);
    std::string subDirectory = value;
    if (!subDirectory.empty()) {
        if (subDirectory.back() != '/') subDirectory += '/';
        bitmapFolder += subDirectory;
    }
    return 1;
}

BOOL CPanelApp::ForwardCommandWord(HWND target, const std::string& commandText) {
    if (target) {
        if (IsCloseWord(commandText) &&
            desktop_.SendMessageA(target, WM_INSTANCE_COMMAND, 0, INSTANCE_CLOSE) == 0) {
            exitCode_ = 1;  // the panel went, or did not answer: say so rather than succeed
        }
    } else if (IsCommandWord(commandText, "PLAY") && mainWindow_) {
        desktop_.PostMessageA(mainWindow_->GetSafeHwnd(), WM_INSTANCE_COMMAND, 0, INSTANCE_PLAY);
    }
    return 1;
}
