// Start-up of the application object: file locations, the identity of the resource file, the
// start-up flag, a running panel, command words, and the creation of the panel.
#include "app/panel_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/message_ids.h"
#include "support/call_log.h"
#include "support/headless_desktop.h"
#include "support/temp_folder.h"

namespace {

// Starts the application object on a desktop without a screen and checks what it does through one
// shared call log. The fake flag, the fake registry and the test panel write their calls into that
// log, so a test can compare the exact order of steps, while their plain fields say what "another
// process" does. The fixture owns all of these, and the application object gets them from it.
// Words posted to a panel arrive only when a test calls desktop.RunPending. Log and fake fields
// last for a whole test, so loops over cases clear or set them again for each case.
const char SKIN_TEXT[] = "[System]\r\nCopy Right=Copyright (C) Quorva\r\nSubDirectory=skin\r\n";
// A handle value that is only compared: Find hands it out and IsRemote recognises it. Nothing lies
// behind the address, so it must not be dereferenced.
const HWND RUNNING_PANEL = reinterpret_cast<HWND>(std::uintptr_t{0x1000});

// Keeps the two possible holders apart: held is this process, otherProcessHolds is another one.
// Taking the flag fails while either is true, and only the first is changed by taking and clearing
// it.
struct FakeFlag final : StartupFlag {
    explicit FakeFlag(CallLog& l) : log(l) {}
    bool TestAndSet() override {
        log.Add("TestAndSet");
        // A holder that asks again is refused too, as with the real lock-file flag. A start that
        // took the flag twice without clearing it in between would therefore show up as a failure.
        if (held || otherProcessHolds) return false;
        held = true;
        return true;
    }
    bool WaitAndSet(int timeoutMs) override {
        log.Add("WaitAndSet");
        // No time passes here. The value is kept so that a test can check how long the application
        // was ready to wait.
        waitedMs = timeoutMs;
        // The other start ends inside this call: its hold is dropped first, so the test below
        // succeeds and the flag changes hands at once. With otherProcessFinishes false the call
        // fails, as a wait that ran out would.
        if (otherProcessFinishes) otherProcessHolds = false;
        if (held || otherProcessHolds) return false;
        held = true;
        return true;
    }
    void Clear() override {
        log.Add("Clear");
        // Leaves otherProcessHolds as it is: clearing gives up this process's hold and cannot end
        // another start.
        held = false;
    }
    CallLog& log;
    bool held = false;
    bool otherProcessHolds = false;
    bool otherProcessFinishes = false;  // within the time WaitAndSet is given
    int waitedMs = 0;
};

// Windows of "other processes": one running panel with a configurable title.
struct FakeRegistry final : WindowRegistry {
    explicit FakeRegistry(CallLog& l) : log(l) {}
    // Only the title goes into the log, as the handle differs from run to run and could not stand
    // in an expected list.
    void Register(HWND, const std::string&, const std::string& title) override {
        log.Add("Register(" + title + ")");
    }
    // Leaves no log entry, so the end of a window does not disturb the call sequences the tests
    // compare.
    void Unregister(HWND) override {}
    HWND Find(const char* className, const char* title) override {
        log.Add(std::string("FindWindowA(") + (className ? className : "null") + ", " +
                (title ? title : "null") + ")");
        // The whole && chain is the condition of the ?: operator. An empty runningTitle means that
        // no panel runs, and the test of title comes before the comparison because a std::string
        // must not be compared with a null pointer.
        return !runningTitle.empty() && title && runningTitle == title ? RUNNING_PANEL : nullptr;
    }
    bool IsRemote(HWND window) const override { return window == RUNNING_PANEL; }
    // The timeout is ignored: a panel that does not answer is shown by runningAnswers, without
    // waiting.
    std::optional<LRESULT> Send(HWND, UINT msg, WPARAM w, LPARAM l, int) override {
        log.Add("SendMessageA(" + std::to_string(msg) + ", " + std::to_string(w) + ", " +
                std::to_string(l) + ")");
        // The message is already in the log at this point, so a test sees that it was sent even
        // though no answer comes back.
        if (!runningAnswers) return std::nullopt;
        // Forgetting the title makes the next Find return null, which is how the application can
        // see that the panel has gone. With runningCloses false the panel answers 1 but can still
        // be found.
        if (msg == WM_INSTANCE_COMMAND && l == INSTANCE_CLOSE && runningCloses)
            runningTitle.clear();
        return 1;
    }
    bool Post(HWND, UINT msg, WPARAM w, LPARAM l) override {
        log.Add("PostMessageA(" + std::to_string(msg) + ", " + std::to_string(w) + ", " +
                std::to_string(l) + ")");
        return true;
    }
    bool IsIconic(HWND) override {
        log.Add("IsIconic");
        return runningMinimized;
    }
    // Records the command without changing runningMinimized, so a later IsIconic would still
    // report the panel as minimized.
    bool ShowWindow(HWND, int cmd) override {
        log.Add("ShowWindow(" + std::to_string(cmd) + ")");
        return true;
    }
    CallLog& log;
    // Empty means that no panel of another process is running.
    std::string runningTitle;
    bool runningMinimized = false;
    bool runningAnswers = true;
    bool runningCloses = false;  // its window goes at once when asked to close
};

// The panel that the factories make in place of the real one. It records whether the flag was held
// while it was created and which command words reached it, and passes other messages on to
// FrameWindow.
class TestPanel final : public FrameWindow {
public:
    TestPanel(Desktop& desktop, CallLog& log, FakeFlag& flag, LRESULT createResult)
        : FrameWindow(desktop), log_(log), flag_(flag), createResult_(createResult) {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_CREATE) {
            // The state of the flag is read at the moment of creation. Looking at it after
            // InitInstance would be too late, since it has been cleared by then.
            log_.Add(flag_.held ? "WM_CREATE, flag held" : "WM_CREATE, flag free");
            // 0 lets the creation go on; -1, the Win32 answer for refusing it, makes the creation
            // fail.
            return createResult_;
        }
        if (msg == WM_INSTANCE_COMMAND) {
            // The prefix "panel " marks messages that arrived at this panel, as opposed to
            // "SendMessageA" for those sent to another process. PanelMessages selects by it.
            log_.Add("panel 1030(" + std::to_string(w) + ", " + std::to_string(l) + ")");
            return 1;
        }
        return FrameWindow::WindowProc(msg, w, l);
    }

private:
    CallLog& log_;
    FakeFlag& flag_;
    LRESULT createResult_;
};

// The order of the members matters. The log comes first because the flag and the registry bind to
// it, and the registry comes before the desktop that gets its address. The application object
// comes last, so it is destroyed first, while everything it uses still exists.
struct AppFixture : ::testing::Test {
    TempFolder dir;
    CallLog log;
    FakeFlag flag{log};
    FakeRegistry registry{log};
    HeadlessDesktop desktop{&registry};
    bool panelCanBeMade = true;
    LRESULT createResult = 0;
    std::unique_ptr<CPanelApp> app;

    // Replaces the application object of the previous call. The new one is built before the old
    // one is destroyed, and a reference from an earlier call is invalid afterwards. The factory
    // reads panelCanBeMade and createResult when it is called, so a test may still change them up
    // to InitInstance.
    CPanelApp& MakeApp(const std::string& commandText = {}, const std::string& exe = "spindle") {
        app = std::make_unique<CPanelApp>(
            desktop, flag,
            [this](CPanelApp&) -> std::unique_ptr<FrameWindow> {
                log.Add("construct panel");
                // The attempt is logged before the failure, so a test can tell a panel that could
                // not be made from one that was not asked for.
                if (!panelCanBeMade) return nullptr;
                return std::make_unique<TestPanel>(desktop, log, flag, createResult);
            },
            commandText, dir / exe);
        return *app;
    }
    // Compares whole entries, arguments included; a part of an entry does not match.
    bool Logged(const std::string& call) const {
        return std::find(log.calls.begin(), log.calls.end(), call) != log.calls.end();
    }
    std::vector<std::string> PanelMessages() const {
        std::vector<std::string> out;
        for (const auto& c : log.calls) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test.
            if (c.rfind("panel ", 0) == 0) out.push_back(c);
        }
        return out;
    }
};

// ---- file locations and the resource file's identity ----

struct PathCase {
    const char* name;
    // The difference between no file and a file without the key matters: both lead to the default
    // resource file, but by different ways.
    std::optional<std::string> settings;  // none: no settings file
    std::string skinFile;
    std::string skinText;
    std::string exe;
    std::string settingsPath, resourcePath, bitmapFolder;  // relative to the program folder
};

// Each case gives the files on disk and the paths that must come out. For example, "spindle.bin"
// gives "spindle.INI", the setting "Blue" gives "Blue.BRC", and "skins\Spindle\" gives
// "skins/Spindle/" with one separator at its end. A missing or empty SubDirectory leaves the
// program folder itself as the bitmap folder.
TEST_F(AppFixture, LocateFilesBuildsThePathsFromTheProgramFolder) {
    const std::vector<PathCase> cases = {
        {"no settings file", std::nullopt, "Spindle.BRC", SKIN_TEXT, "spindle", "spindle.INI",
         "Spindle.BRC", "skin/"},
        {"bitmap folder given with its separator", std::nullopt, "Spindle.BRC",
         "[System]\nCopy Right=Copyright (C) Quorva\nSubDirectory=skin/\n", "spindle",
         "spindle.INI", "Spindle.BRC", "skin/"},
        {"no bitmap folder", std::nullopt, "Spindle.BRC",
         "[System]\nCopy Right=Copyright (C) Quorva\n", "spindle", "spindle.INI", "Spindle.BRC",
         ""},
        {"empty bitmap folder", std::nullopt, "Spindle.BRC",
         "[System]\nCopy Right=Copyright (C) Quorva\nSubDirectory=\n", "spindle", "spindle.INI",
         "Spindle.BRC", ""},
        {"resource file named in the settings", "[System]\nResource File=Blue\n", "Blue.BRC",
         SKIN_TEXT, "spindle", "spindle.INI", "Blue.BRC", "skin/"},
        {"settings without the key", "[System]\nAP Name=X\n", "Spindle.BRC", SKIN_TEXT, "spindle",
         "spindle.INI", "Spindle.BRC", "skin/"},
        {"executable with an extension", std::nullopt, "Spindle.BRC", SKIN_TEXT, "spindle.bin",
         "spindle.INI", "Spindle.BRC", "skin/"},
        {"bitmap folder written with backslashes", std::nullopt, "Spindle.BRC",
         "[System]\nCopy Right=Copyright (C) Quorva\nSubDirectory=skins\\Spindle\\\n", "spindle",
         "spindle.INI", "Spindle.BRC", "skins/Spindle/"},
        {"resource file in a folder written with a backslash",
         "[System]\nResource File=skins\\Blue\n", "skins/Blue.BRC", SKIN_TEXT, "spindle",
         "spindle.INI", "skins/Blue.BRC", "skin/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.settings) {
            // Cuts the name at its first dot: "spindle.bin" gives "spindle". Without a dot, find
            // returns npos and substr keeps the whole name.
            const std::string base = c.exe.substr(0, c.exe.find('.'));
            folder.Write(base + ".INI", *c.settings);
        }
        folder.Write(c.skinFile, c.skinText);
        // A desktop for each case, so that a message box from one case is not counted in the next.
        HeadlessDesktop caseDesktop;
        // The factory for the panel is empty because LocateFiles runs alone here and no panel is
        // made.
        CPanelApp caseApp(caseDesktop, flag, nullptr, {}, folder / c.exe);
        ASSERT_EQ(caseApp.LocateFiles(), 1);
        const std::string root = folder.Path() + "/";
        EXPECT_EQ(caseApp.programFolder, root);
        EXPECT_EQ(caseApp.settingsPath, root + c.settingsPath);
        EXPECT_EQ(caseApp.resourcePath, root + c.resourcePath);
        EXPECT_EQ(caseApp.bitmapFolder, root + c.bitmapFolder);
        EXPECT_TRUE(caseDesktop.messageBoxes.empty());
    }
}

// A key that is present but empty is an error, unlike a missing key, which falls back to
// Spindle.BRC. That file is written here as well, so the failure can only come from the empty
// name.
TEST_F(AppFixture, PresentButEmptyResourceFileNameIsReported) {
    dir.Write("spindle.INI", "[System]\r\nResource File=\r\n");
    dir.Write("Spindle.BRC", SKIN_TEXT);
    EXPECT_EQ(MakeApp().LocateFiles(), 0);
    ASSERT_EQ(desktop.messageBoxes.size(), 1u);
    EXPECT_EQ(desktop.messageBoxes[0].text, "Don't Know How to Find Resource File");
    EXPECT_EQ(desktop.messageBoxes[0].owner, nullptr);
    EXPECT_EQ(desktop.messageBoxes[0].caption, "");
    EXPECT_EQ(desktop.messageBoxes[0].type, MB_OK);
}

TEST_F(AppFixture, ResourceFileOfAnotherMakerIsRefused) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"missing resource file", std::nullopt},
        {"no identity", "[System]\nSubDirectory=skin\n"},
        {"another maker", "[System]\nCopy Right=Copyright (C) Someone\n"},
        {"letter case differs", "[System]\nCopy Right=copyright (c) quorva\n"},
        {"longer text", "[System]\nCopy Right=Copyright (C) Quorva 2\n"},
    };
    for (const auto& [name, skin] : cases) {
        SCOPED_TRACE(name);
        TempFolder folder;
        if (skin) folder.Write("Spindle.BRC", *skin);
        HeadlessDesktop caseDesktop;
        CPanelApp caseApp(caseDesktop, flag, nullptr, {}, folder / "spindle");
        EXPECT_EQ(caseApp.LocateFiles(), 0);
        ASSERT_EQ(caseDesktop.messageBoxes.size(), 1u);
        EXPECT_EQ(caseDesktop.messageBoxes[0].text,
                  "Can't Recognize Resource File : " + folder.Path() + "/Spindle.BRC");
        EXPECT_EQ(caseDesktop.messageBoxes[0].owner, nullptr);
        EXPECT_EQ(caseDesktop.messageBoxes[0].caption, "");
    }
}

// Each of the eight folder names takes 35 characters with its slash, so they add 280 to the
// temporary folder. That alone is more than the 260 of the Windows MAX_PATH, so a buffer of that
// size would cut the path.
TEST_F(AppFixture, ProgramFolderDeepInAHomeFolderWorks) {
    std::string deep;
    for (int i = 0; i < 8; ++i)
        deep += "a-rather-long-folder-name-number-" + std::to_string(i) + "/";
    dir.Write(deep + "spindle.INI", "[System]\nAP Name=Deep Panel\n");
    dir.Write(deep + "Spindle.BRC", SKIN_TEXT);
    const std::string root = dir.Path() + "/" + deep;
    ASSERT_GT(root.size(), 300u);

    // InitInstance runs in full, and not LocateFiles alone, because the title read from the
    // settings is checked as well.
    CPanelApp& a = MakeApp({}, deep + "spindle");
    ASSERT_EQ(a.InitInstance(), 1);
    EXPECT_EQ(a.programFolder, root);
    EXPECT_EQ(a.resourcePath, root + "Spindle.BRC");
    EXPECT_EQ(a.bitmapFolder, root + "skin/");
    EXPECT_EQ(a.appTitle, "Deep Panel") << "the settings file was found";
}

TEST_F(AppFixture, TheUsersOwnSettingsFileIsReadFirstOnceItExists) {
    dir.Write("program/spindle.INI", "[System]\nAP Name=Folder Panel\n");
    dir.Write("program/Spindle.BRC", SKIN_TEXT);
    const std::string config = dir / "config";
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);

    CPanelApp& before = MakeApp({}, "program/spindle");
    ASSERT_EQ(before.LocateFiles(), 1);
    EXPECT_EQ(before.settingsPath, dir / "program/spindle.INI");
    // The user's path is known even while no file is there; settingsPath keeps pointing to the
    // program folder until the file exists.
    EXPECT_EQ(before.userSettingsPath, config + "/spindle/spindle.INI");

    dir.Write("config/spindle/spindle.INI", "[System]\nAP Name=User Panel\n");
    // A new object is needed to look for the files again. It destroys the one behind before, so
    // that reference ends here.
    CPanelApp& after = MakeApp({}, "program/spindle");
    ASSERT_EQ(after.InitInstance(), 1);
    EXPECT_EQ(after.settingsPath, config + "/spindle/spindle.INI");
    EXPECT_EQ(after.appTitle, "User Panel");
}

// A PLAY start plays before its panel is made only as the start that makes it, with a panel
// that plays at once; otherwise the flag is left as it was found.
TEST_F(AppFixture, OnlyTheStartThatMakesAPanelThatPlaysAtOncePlaysBeforeIt) {
    struct Case {
        const char* name;
        const char* settings;  // nullptr: no settings file
        bool skin;             // the resource file is there
        bool anotherStarts;    // another start holds the flag
        bool plays;
    };
    const Case cases[] = {
        {"defaults", nullptr, true, false, false},
        {"tracks shown first", "[System]\nUse AUTOSHOW=1\n", true, false, false},
        {"plays at once", "[System]\nUse AUTOSHOW=0\n", true, false, true},
        {"another start makes the panel", "[System]\nUse AUTOSHOW=0\n", true, true, false},
        {"no resource file", "[System]\nUse AUTOSHOW=0\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.settings) folder.Write("spindle.INI", c.settings);
        if (c.skin) folder.Write("Spindle.BRC", SKIN_TEXT);
        FakeFlag caseFlag(log);
        caseFlag.otherProcessHolds = c.anotherStarts;
        // The call gets only the executable's path and the flag, with no application object. Only
        // "Use AUTOSHOW=0" together with a resource file and a free flag gives true; without a
        // settings file the answer is false.
        EXPECT_EQ(PlaysBeforeItsPanel(folder / "spindle", caseFlag), c.plays);
        // On true the flag stays taken for the panel that follows. On false it must be free again,
        // or this process would refuse its own start later.
        EXPECT_EQ(caseFlag.held, c.plays) << "the flag is kept exactly when it plays";
    }
}

// ---- InitInstance ----

TEST_F(AppFixture, FreshStartCreatesAndShowsThePanelWhileHoldingTheFlag) {
    dir.Write("spindle.INI", "[System]\nAP Name=My Panel\n");
    dir.Write("Spindle.BRC", SKIN_TEXT);
    CPanelApp& a = MakeApp();
    ASSERT_EQ(a.InitInstance(), 1);
    // The flag is taken before the search, so two starts cannot both find no panel and each make
    // one. It is freed only after WM_CREATE, when the title is already registered, so the next
    // start to get the flag finds this panel.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"TestAndSet", "FindWindowA(null, My Panel)",
                                                   "construct panel", "Register(My Panel)",
                                                   "WM_CREATE, flag held", "Clear"}));
    ASSERT_NE(a.MainWindow(), nullptr);
    EXPECT_EQ(a.MainWindow()->GetTitle(), "My Panel");
    EXPECT_EQ(a.MainWindow()->GetWindowRect(), (Rect{100, 166, 434, 306}));
    HeadlessBackend* backend = desktop.BackendOf(*a.MainWindow());
    ASSERT_NE(backend, nullptr);
    // One entry in the list: the panel is shown exactly once.
    EXPECT_EQ(backend->shows, std::vector<int>{SW_SHOWNORMAL});
    EXPECT_FALSE(backend->presented.empty()) << "painted before the message loop runs";
    EXPECT_TRUE(desktop.messageBoxes.empty());
    EXPECT_FALSE(flag.held);
}

// The fallback title serves both as the window's title and as the text by which a running panel is
// searched, so the two cannot drift apart.
TEST_F(AppFixture, DefaultTitleWithoutSettingsFile) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    CPanelApp& a = MakeApp();
    ASSERT_EQ(a.InitInstance(), 1);
    EXPECT_EQ(a.appTitle, "Quorva Spindle");
    EXPECT_TRUE(Logged("FindWindowA(null, Quorva Spindle)"));
}

TEST_F(AppFixture, PlainStartRefusedSilentlyWhileAnotherProcessStarts) {
    flag.otherProcessHolds = true;  // and no resource file: nothing may look for it
    // "PLAY " with its blank and "hello" are no command words, so they count as plain starts,
    // which do not wait for the other process.
    for (const char* word : {"", "PLAY ", "hello"}) {
        SCOPED_TRACE(std::string("command \"") + word + "\"");
        log.Clear();
        CPanelApp& a = MakeApp(word);
        EXPECT_EQ(a.InitInstance(), 0);
        EXPECT_EQ(a.ExitCode(), 0);
        // No Clear may follow, since this start did not get the flag and has nothing to give back.
        EXPECT_EQ(log.calls, std::vector<std::string>{"TestAndSet"});
        EXPECT_TRUE(desktop.messageBoxes.empty());
    }
}

TEST_F(AppFixture, CommandWordDuringAnotherStartWaitsForItsPanel) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    struct Case {
        const char* name;
        const char* word;
        bool otherFinishes;
        bool panelAnswers;
        std::vector<std::string> calls;
        int exitCode;
    };
    // A command word has a panel to reach, so it waits where a plain start gives up. Only the
    // close words are sent on; "play" finds the panel and sends nothing. The exit code is 1 when
    // the other start does not end or the panel does not answer.
    const std::vector<Case> cases = {
        {"close goes to the panel once made",
         "CLOSE",
         true,
         true,
         {"TestAndSet", "WaitAndSet", "FindWindowA(null, Quorva Spindle)", "IsIconic",
          "SendMessageA(1030, 0, 10)", "Clear"},
         0},
        {"play finds the panel made and leaves it alone",
         "play",
         true,
         true,
         {"TestAndSet", "WaitAndSet", "FindWindowA(null, Quorva Spindle)", "IsIconic", "Clear"},
         0},
        {"the other start never ends", "DESTROY", false, true, {"TestAndSet", "WaitAndSet"}, 1},
        {"the panel does not take the word",
         "close",
         true,
         false,
         {"TestAndSet", "WaitAndSet", "FindWindowA(null, Quorva Spindle)", "IsIconic",
          "SendMessageA(1030, 0, 10)", "Clear"},
         1},
    };
    registry.runningTitle = "Quorva Spindle";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // WaitAndSet drops this hold when the other start finishes, so it has to be set again for
        // each case.
        flag.otherProcessHolds = true;
        flag.otherProcessFinishes = c.otherFinishes;
        registry.runningAnswers = c.panelAnswers;
        CPanelApp& a = MakeApp(c.word);
        // The return value is 0 in all cases, as none of them makes a panel here; success and
        // failure differ only in the exit code.
        EXPECT_EQ(a.InitInstance(), 0);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_EQ(a.ExitCode(), c.exitCode);
        EXPECT_GE(flag.waitedMs, 5000) << "a panel's creation may take seconds";
        EXPECT_FALSE(flag.held);
        EXPECT_TRUE(desktop.messageBoxes.empty());
    }
}

// Each case leaves InitInstance at a later point than the one before it: the files, the search,
// the close word, the construction and the creation. A flag left held at one of them would shut
// out later starts.
TEST_F(AppFixture, EveryWayOutClearsTheFlag) {
    struct Case {
        const char* name;
        bool skin;
        std::string command;
        std::string runningTitle;
        bool panelCanBeMade;
        LRESULT createResult;
    };
    const std::vector<Case> cases = {
        {"resource file not recognised", false, "", "", true, 0},
        {"a panel is running", true, "", "Quorva Spindle", true, 0},
        {"close with no panel running", true, "CLOSE", "", true, 0},
        {"the panel cannot be made", true, "", "", false, 0},
        {"the panel's creation fails", true, "PLAY", "", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.skin) folder.Write("Spindle.BRC", SKIN_TEXT);
        log.Clear();
        registry.runningTitle = c.runningTitle;
        panelCanBeMade = c.panelCanBeMade;
        createResult = c.createResult;
        // Built here instead of with MakeApp because each case has its own folder. It is declared
        // after the folder and so is destroyed before it.
        CPanelApp caseApp(
            desktop, flag,
            [this](CPanelApp&) -> std::unique_ptr<FrameWindow> {
                log.Add("construct panel");
                if (!panelCanBeMade) return nullptr;
                return std::make_unique<TestPanel>(desktop, log, flag, createResult);
            },
            c.command, folder / "spindle");
        EXPECT_EQ(caseApp.InitInstance(), 0);
        ASSERT_FALSE(log.calls.empty());
        EXPECT_EQ(log.calls.front(), "TestAndSet");
        // Clear must be the last entry, not just one of them: work done after it would no longer
        // be covered by the flag.
        EXPECT_EQ(log.calls.back(), "Clear");
        EXPECT_FALSE(flag.held);
        EXPECT_EQ(caseApp.MainWindow(), nullptr);
        EXPECT_EQ(FindLocalWindow(nullptr, "Quorva Spindle"), nullptr);
        // Delivers what may have been posted. Without this call, a PLAY word posted to the failed
        // panel would stay unseen in the queue and the next check would prove nothing.
        desktop.RunPending();
        EXPECT_TRUE(PanelMessages().empty()) << "nothing is posted to a panel that is not there";
    }
}

// With nothing to close, the word has done its work: no panel is made just to be closed, and no
// message appears. Letter case does not matter.
TEST_F(AppFixture, CloseWordWithNoPanelRunningCreatesNothing) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    for (const char* word : {"CLOSE", "close", "DESTROY", "dEsTrOy"}) {
        SCOPED_TRACE(word);
        log.Clear();
        EXPECT_EQ(MakeApp(word).InitInstance(), 0);
        EXPECT_FALSE(Logged("construct panel"));
        EXPECT_TRUE(desktop.messageBoxes.empty());
    }
}

TEST_F(AppFixture, CommandWordToARunningPanel) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    registry.runningTitle = "Quorva Spindle";
    // The whole command text is compared, so "CLOSE " and "CLOSE NOW" are no close words. They and
    // "PLAY" end like a plain second start, which finds the panel and sends nothing.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"CLOSE", true}, {"close", true}, {"DESTROY", true}, {"Destroy", true},
        {"PLAY", false}, {"", false},     {"CLOSE ", false}, {"CLOSE NOW", false},
    };
    for (const auto& [word, closes] : cases) {
        SCOPED_TRACE(std::string("command \"") + word + "\"");
        log.Clear();
        EXPECT_EQ(MakeApp(word).InitInstance(), 0);
        std::vector<std::string> expected{"TestAndSet", "FindWindowA(null, Quorva Spindle)",
                                          "IsIconic"};
        if (closes) expected.push_back("SendMessageA(1030, 0, 10)");
        expected.push_back("Clear");
        EXPECT_EQ(log.calls, expected);
        EXPECT_TRUE(desktop.messageBoxes.empty());
    }
}

TEST_F(AppFixture, AStartWithADiscOfItsOwnReplacesTheRunningPanel) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    struct Case {
        const char* name;
        bool answers, closes;
        BOOL result;
        int exitCode;
    };
    const Case cases[] = {
        {"the running panel closes", true, true, 1, 0},
        {"the running panel does not answer", false, false, 0, 1},
        {"the running panel answers but stays", true, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // A panel that closed in the previous case has cleared this title, so it is set again.
        registry.runningTitle = "Quorva Spindle";
        registry.runningAnswers = c.answers;
        registry.runningCloses = c.closes;
        CPanelApp& a = MakeApp("PLAY");
        // Must come before InitInstance, which decides there whether a running panel is left alone
        // or closed.
        a.ReplaceRunningPanel();
        EXPECT_EQ(a.InitInstance(), c.result);
        EXPECT_EQ(a.ExitCode(), c.exitCode);
        EXPECT_TRUE(Logged("SendMessageA(1030, 0, 10)"));
        // A new panel is made only when the old one has really gone. An answer without closing is
        // not enough, as two panels would then be open.
        EXPECT_EQ(Logged("construct panel"), c.result == 1);
        EXPECT_FALSE(flag.held);
        if (c.result == 1) {
            desktop.RunPending();
            EXPECT_EQ(PanelMessages(), std::vector<std::string>{"panel 1030(0, 11)"})
                << "its own word goes to its own panel";
        }
        // Destroys this panel now. Otherwise MakeApp would build the next object while the old
        // one, with its window, still exists.
        app.reset();
    }
    // An image alone (no word) during another start waits for that start too, then takes over.
    log.Clear();
    registry.runningTitle = "Quorva Spindle";
    registry.runningAnswers = registry.runningCloses = true;
    flag.otherProcessHolds = flag.otherProcessFinishes = true;
    CPanelApp& a = MakeApp("");
    // Without this call, an empty command during another start would be refused at once, with no
    // wait.
    a.ReplaceRunningPanel();
    EXPECT_EQ(a.InitInstance(), 1);
    EXPECT_TRUE(Logged("WaitAndSet"));
    EXPECT_TRUE(Logged("construct panel"));
}

// ShowWindow(9) is SW_RESTORE, and it must come before the close message: the panel is brought
// back to normal size before it gets the word.
TEST_F(AppFixture, MinimizedRunningPanelIsRestoredFirst) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    registry.runningTitle = "Quorva Spindle";
    registry.runningMinimized = true;
    EXPECT_EQ(MakeApp("CLOSE").InitInstance(), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "TestAndSet", "FindWindowA(null, Quorva Spindle)", "IsIconic",
                             "ShowWindow(9)", "SendMessageA(1030, 0, 10)", "Clear"}));
}

// The word takes the message queue instead of a direct call, so the panel gets it only after
// InitInstance has created and shown it.
TEST_F(AppFixture, PlayWordIsPostedToTheNewPanelForAfterItIsShown) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    for (const char* word : {"PLAY", "play", "pLaY"}) {
        SCOPED_TRACE(word);
        log.Clear();
        CPanelApp& a = MakeApp(word);
        ASSERT_EQ(a.InitInstance(), 1);
        EXPECT_TRUE(PanelMessages().empty()) << "handled only once the message loop runs";
        desktop.RunPending();
        EXPECT_EQ(PanelMessages(), std::vector<std::string>{"panel 1030(0, 11)"});
        app.reset();
    }
}

// These texts still start a panel as usual; they just bring it no word. The comparison covers the
// whole text, so a blank, a slash or one more letter is enough to miss.
TEST_F(AppFixture, NearMissesOfThePlayWordDoNothing) {
    dir.Write("Spindle.BRC", SKIN_TEXT);
    for (const char* word : {"PLAY ", "/PLAY", " PLAY", "PLAY NOW", "PLAYS"}) {
        SCOPED_TRACE(std::string("command \"") + word + "\"");
        log.Clear();
        ASSERT_EQ(MakeApp(word).InitInstance(), 1);
        desktop.RunPending();
        EXPECT_TRUE(PanelMessages().empty());
        app.reset();
    }
}

// The program name is left out, and a blank inside an argument is kept: "PLAY " stays different
// from "PLAY". Two arguments give "PLAY LOUD", which is then no command word.
TEST(CommandText, WordsAfterTheProgramNameJoinedByBlanks) {
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"spindle"}, ""},
        {{"spindle", "PLAY"}, "PLAY"},
        {{"spindle", "PLAY "}, "PLAY "},
        {{"spindle", "PLAY", "LOUD"}, "PLAY LOUD"},
    };
    for (const auto& [args, text] : cases) {
        std::vector<char*> argv;
        // Drops const only to match the char** that main passes.
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(CommandTextFromArgs(static_cast<int>(argv.size()), argv.data()), text);
    }
}

}  // namespace
