// The application object: file locations, the title, the single-instance rule and the hand-over
// of a command word to a panel that is already running.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/start_rules.h"
#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "framework/window_registry.h"

class CPanelApp {
public:
    // Constructs the (not yet created) panel window; nullptr when it cannot be made.
    using PanelFactory = std::function<std::unique_ptr<FrameWindow>(CPanelApp&)>;

    // `commandText`: the command-line text after the program name (see CommandTextFromArgs).
    // `executablePath` empty: the running program's own file.
    CPanelApp(Desktop& desktop, StartupFlag& startupFlag, PanelFactory makePanel,
              std::string commandText = {}, std::string executablePath = {});
    ~CPanelApp();
    CPanelApp(const CPanelApp&) = delete;
    CPanelApp& operator=(const CPanelApp&) = delete;

    // Runs once, on the GUI thread. Non-zero: the panel exists and is shown; run the message loop.
    // 0: end the process (whatever was to be reported has been shown).
    BOOL InitInstance();
    // The process's exit status after InitInstance returned 0: 1 when the command word could
    // not be handed on (another start held the flag for too long, or the running panel did
    // not take it), else 0.
    int ExitCode() const { return exitCode_; }
    // Fills programFolder, settingsPath, resourcePath and bitmapFolder and checks that the
    // resource file is one of ours. 0 after its message box.
    BOOL LocateFiles();
    // Hands the command word to a running panel (target) or, with a null target, to the panel
    // this process has just created. Always 1.
    BOOL ForwardCommandWord(HWND target, const std::string& commandText);

    // A start that opens a disc of its own (an image from the command line): a running panel
    // is closed, and this start opens its own, instead of handing its word over. Call before
    // InitInstance.
    void ReplaceRunningPanel() { replacesRunning_ = true; }

    // The panel created by InitInstance; nullptr before, and after a failed creation.
    FrameWindow* MainWindow() const { return mainWindow_.get(); }
    Desktop& GetDesktop() const { return desktop_; }
    const std::string& CommandText() const { return commandText_; }

    std::string programFolder;     // ends in '/'
    std::string settingsPath;      // the user's file when it exists, else the program folder's
    std::string userSettingsPath;  // where the settings go when the program folder's cannot
    std::string resourcePath;
    std::string bitmapFolder;  // ends in '/'; a bitmap's path is bitmapFolder + its name
    std::string appTitle;

private:
    Desktop& desktop_;
    StartupFlag& startupFlag_;
    PanelFactory makePanel_;
    std::string commandText_;
    std::string executablePath_;
    std::unique_ptr<FrameWindow> mainWindow_;
    int exitCode_ = 0;
    bool replacesRunning_ = false;

    // Asks the running panel to close and waits, bounded, until its window has gone.
    bool CloseRunningPanel(HWND running);
};
