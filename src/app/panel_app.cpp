#include "app/panel_app.h"

#include <chrono>
#include <thread>

#include "config/settings.h"
#include "core/message_ids.h"

namespace {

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
    PanelFiles files;
    std::string problem;
    const bool found = LocatePanelFiles(
        executablePath_.empty() ? RunningExecutablePath() : executablePath_, &files, &problem);
    programFolder = files.programFolder;
    settingsPath = files.settingsPath;
    userSettingsPath = files.userSettingsPath;
    resourcePath = files.resourcePath;
    bitmapFolder = files.bitmapFolder;
    if (!found) desktop_.MessageBoxA(nullptr, problem, "", MB_OK);
    return found ? 1 : 0;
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
