// The panel window's creation and destruction: the order of the platform calls, the failure
// exit, and what a destroyed panel leaves in the settings file.
#include "panel/main_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/about_box.h"
#include "app/panel_app.h"
#include "core/message_ids.h"
#include "core/timer_ids.h"
#include "framework/profile.h"
#include "platform/bitmaps/file_bitmap_loader.h"
#include "support/call_log.h"
#include "support/fixture_skin.h"
#include "support/headless_desktop.h"
#include "support/recording_buttons.h"
#include "support/recording_hints.h"
#include "support/recording_mixer.h"
#include "support/recording_remote_library.h"
#include "support/sim_drive.h"

namespace {

// Builds a whole panel over simulated and recording libraries and checks what its creation,
// messages and destruction do to them. The drive, mixer, hints, remote library and buttons write
// to one shared log, so calls to different libraries can be compared as a single sequence. The
// skin fixture writes the skin and settings to files, and the tests read the settings back after
// the panel is destroyed. Tests change the disc or the skin first and then call Create themselves,
// since the panel reads both while it is being created.
class NoAboutBox final : public AboutBox {
public:
    void Show(Desktop&, HWND, const AboutBoxContent&) override {}
};

// Both attempts return true at once and no state is kept, so creating a panel neither waits nor
// depends on a panel made earlier.
class NoStartupFlag final : public StartupFlag {
public:
    bool TestAndSet() override { return true; }
    bool WaitAndSet(int) override { return true; }
    void Clear() override {}
};

// The platform calls whose order creation and destruction fix; reads and queries in between
// are left out.
const std::set<std::string> ORDERED = {
    "LoadRemoteLibrary",
    "KVX_RMT_BeginSuspend",
    "TIPKIT32_Init",
    "LvlKit_Init",
    "BTN32_CreateButton",
    "BTN32_SetCursor",
    "TIPKIT32_Add",
    "EnableCDAudioVolumeControl",
    "KVX_RMT_ClientRegister",
    "KVX_RMT_ClientActive",
    "OpenCDAudio",
    "TIPKIT32_Show",
    "KVX_RMT_EndSuspend",
    "KVX_RMT_ClientUnRegister",
    "FreeRemoteLibrary",
    "StopCurrentCDAudio",
    "PlayCDAudio",
    "CloseCDAudio",
    "LvlKit_DeInit",
    "TIPKIT32_DeInit",
};

// Cuts an entry at its first parenthesis, so "OpenCDAudio(3)" is matched as "OpenCDAudio"; an
// entry without one is taken whole. Repeated calls are kept, in the order of the log.
std::vector<std::string> Ordered(const CallLog& log) {
    std::vector<std::string> out;
    for (const auto& call : log.calls) {
        const std::string name = call.substr(0, call.find('('));
        if (ORDERED.count(name)) out.push_back(name);
    }
    return out;
}

struct PanelFixture : ::testing::Test {
    PanelFixture() {
        skin.WriteStandardSkin();
        skin.SolidBitmap("play.bmp", 40, 10, 0x00FF00);
        // The value names the section that describes the button; the lines below fill that
        // section.
        skin.Set("Objects", "Object0", "Play Button");
        skin.Set("Play Button", "Command", "PLAY");
        skin.Set("Play Button", "Bitmap", "play.bmp");
        skin.Set("Play Button", "Style", "Pushed");
        skin.Set("Play Button", "States", "4");
        skin.Set("Play Button", "Hint", "Play");
        skin.SetSetting("System", "Use Button to Show Hint Status", "1");
        skin.SetSetting("Panel Position", "X", "30");
        skin.SetSetting("Panel Position", "Y", "40");
        skin.Write();
        app.programFolder = skin.Folder() + "/";
        app.settingsPath = skin.SettingsPath();
        app.resourcePath = skin.ResourcePath();
        app.bitmapFolder = skin.BitmapFolder();
        app.appTitle = "Quorva Spindle";
        drive.InsertDisc(SimDisc::Audio({30000, 40000, 50000}));
    }

    bool Create() {
        panel = std::make_unique<CMainFrame>(desktop, libs, app);
        // The rectangle starts at 100, 166, but the position stored in the settings wins: after
        // destruction the tests find 30 and 40 there.
        return panel->Create("", app.appTitle, WS_POPUP | WS_SYSMENU, {100, 166, 434, 306});
    }
    std::string Setting(const char* section, const char* key) {
        char buffer[128];
        // The default "(none)" tells a missing key from one that is present but empty.
        GetPrivateProfileStringA(section, key, "(none)", buffer, sizeof buffer, app.settingsPath);
        return buffer;
    }

    // Declared first because the members below take its address when they are built, and it must
    // outlive them.
    CallLog log;
    FixtureSkin skin;
    HeadlessDesktop desktop;
    SimDrive drive{desktop.Clock(), &log};
    RecordingMixer mixer{&log};
    RecordingHints hints{&log};
    FileBitmapLoader bitmaps;
    RecordingRemoteLoader remoteLoader{log};
    NoAboutBox aboutBox;
    NoStartupFlag flag;
    CPanelApp app{desktop, flag, nullptr};
    PanelLibraries libs{
        drive,    drive,
        mixer,    hints,
        bitmaps,  remoteLoader,
        aboutBox, [this](const Scaler&) { return std::make_unique<RecordingButtons>(&log); },
        nullptr};
    // Declared last, so it is destroyed first, while the desktop, libraries and application data
    // it was given still exist.
    std::unique_ptr<CMainFrame> panel;
};

TEST_F(PanelFixture, CreationAndDestructionCallThePlatformInTheirOrder) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(Ordered(log),
              (std::vector<std::string>{
                  "LoadRemoteLibrary", "KVX_RMT_BeginSuspend", "TIPKIT32_Init", "LvlKit_Init",
                  "BTN32_CreateButton", "BTN32_SetCursor", "TIPKIT32_Add",
                  "EnableCDAudioVolumeControl", "KVX_RMT_ClientRegister", "KVX_RMT_ClientActive",
                  "OpenCDAudio", "TIPKIT32_Show", "KVX_RMT_EndSuspend"}));
    // A depth of zero means that the wait cursor was taken back as often as it was set.
    EXPECT_EQ(desktop.waitCursorDepth, 0);
    EXPECT_EQ(desktop.Loop().TimerPeriod(panel.get(), TIMER_DISC_POLL), 2000u);
    EXPECT_TRUE(desktop.messageBoxes.empty());

    // Emptied so that the next comparison sees the calls of the destruction alone.
    log.Clear();
    panel->DestroyWindow();
    // The disc was not playing: only the status is asked, nothing is stopped or closed.
    EXPECT_EQ(Ordered(log),
              (std::vector<std::string>{"KVX_RMT_ClientUnRegister", "FreeRemoteLibrary",
                                        "LvlKit_DeInit", "TIPKIT32_DeInit"}));
    // The panel object still exists here; destroying its window is what asks the loop to quit.
    EXPECT_TRUE(desktop.Loop().QuitRequested());
    EXPECT_EQ(Setting("Panel Position", "X"), "30");
    EXPECT_EQ(Setting("Panel Position", "Y"), "40");
}

TEST_F(PanelFixture, WithoutAnAudioDiscCreationFailsSilentlyAndStillSavesThePosition) {
    drive.RemoveDisc();
    skin.SetSetting("Panel Position", "X", "-5");
    skin.Write();
    EXPECT_FALSE(Create());
    const auto calls = Ordered(log);
    // The failure exit resumes the remote client before the window is torn down.
    const auto endSuspend = std::find(calls.begin(), calls.end(), "KVX_RMT_EndSuspend");
    const auto unregister = std::find(calls.begin(), calls.end(), "KVX_RMT_ClientUnRegister");
    // A missing call would give the end iterator, which must be ruled out before the two positions
    // are compared.
    ASSERT_NE(endSuspend, calls.end());
    EXPECT_LT(endSuspend, unregister);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TIPKIT32_Show"), 0);
    EXPECT_TRUE(desktop.messageBoxes.empty());
    EXPECT_EQ(desktop.waitCursorDepth, 0);
    // The file held -5, so reading 0 shows that the position is written back even though creation
    // failed.
    EXPECT_EQ(Setting("Panel Position", "X"), "0");  // limited by the skin loader
    EXPECT_EQ(Setting("Panel Position", "Y"), "40");
}

TEST_F(PanelFixture, ABadButtonSectionIsReportedBeforeThePanelEverShows) {
    skin.Erase("Play Button", "Style");
    skin.Write();
    EXPECT_FALSE(Create());
    ASSERT_EQ(desktop.messageBoxes.size(), 1u);
    // The text is compared letter for letter, odd spelling included, and ends with the name of the
    // faulty section.
    EXPECT_EQ(desktop.messageBoxes[0].text,
              "Resource Data ( or Command ) Missed or can't Reginized: Play Button");
    EXPECT_EQ(desktop.messageBoxes[0].caption, "Quorva Spindle");
    EXPECT_NE(desktop.messageBoxes[0].owner, nullptr);
    // This searches the raw log, not the filtered names, so the entry has to include its argument.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "OpenCDAudio(3)"), 0);
    EXPECT_EQ(Setting("Panel Position", "X"), "30");
}

TEST_F(PanelFixture, ClosingWhilePlayingLeavesTheDiscPlayingUnlessTheSettingStopsIt) {
    for (const char* stopSetting : {"0", "1"}) {
        SCOPED_TRACE(stopSetting);
        log.Clear();
        ASSERT_TRUE(Create());
        panel->Player().PlayDisc();
        ASSERT_EQ(drive.Status(), CDAUDIO_PLAYING);
        // Written while the panel is already running, so the outcome shows that the setting is
        // read from the file at closing. In the second round the file still held "0" during
        // creation, yet the disc is closed.
        skin.SetSetting("System", "Stop CDAudio When AP Closed", stopSetting);
        skin.Write();
        log.Clear();
        panel->DestroyWindow();
        const auto calls = Ordered(log);
        // Takes the calls from the stop up to, but not including, LvlKit_DeInit, which leaves just
        // what closing did to the disc.
        const std::vector<std::string> audio(
            std::find(calls.begin(), calls.end(), "StopCurrentCDAudio"),
            std::find(calls.begin(), calls.end(), "LvlKit_DeInit"));
        if (std::string(stopSetting) == "0") {
            // Even when the disc is to go on, it is stopped first and then played again, and the
            // drive is not closed.
            EXPECT_EQ(audio, (std::vector<std::string>{"StopCurrentCDAudio", "PlayCDAudio"}));
            EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
        } else {
            EXPECT_EQ(audio, (std::vector<std::string>{"StopCurrentCDAudio", "CloseCDAudio"}));
            EXPECT_FALSE(drive.IsOpen());
        }
        panel.reset();
        // Puts in a fresh disc, so that the next round does not inherit a playing or closed drive.
        drive.InsertDisc(SimDisc::Audio({30000, 40000, 50000}));
    }
}

TEST_F(PanelFixture, MessagesAndTimersReachTheirHandlers) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(panel->SendMessage(WM_POWERBROADCAST, 0, 0), 1);
    EXPECT_EQ(panel->SendMessage(WM_POWERBROADCAST, 4, 0), 1);
    // An instance command from another process asks for play once the scan is over.
    EXPECT_EQ(panel->SendMessage(WM_INSTANCE_COMMAND, 0, INSTANCE_PLAY), 1);
    // The command is only noted for now, because the initial scan has not run yet; the flag is
    // back to 0 once play has started.
    EXPECT_EQ(panel->State().playOnOpen, 1);
    // 12 is not a command the panel knows, and the answer 0 instead of 1 tells the sender so.
    EXPECT_EQ(panel->SendMessage(WM_INSTANCE_COMMAND, 0, 12), 0);
    // Unknown timer ids change nothing.
    const PlayerState before = panel->State();
    panel->SendMessage(WM_TIMER, 100, 0);
    panel->SendMessage(WM_TIMER, 113, 0);
    EXPECT_EQ(panel->State().trackCount, before.trackCount);
    EXPECT_EQ(panel->State().playingIndicator, before.playingIndicator);
    // The initial scan runs on timer 103 and, asked by the instance command, starts play.
    desktop.RunFor(5000);
    EXPECT_EQ(drive.Status(), CDAUDIO_PLAYING);
    EXPECT_EQ(panel->State().playOnOpen, 0);
    EXPECT_EQ(panel->State().commandsEnabled, 1);
    // A skin button's click runs its command: STOP.
    panel->SendMessage(WM_BUTTON_COMMAND, 1003, 0);
    EXPECT_EQ(drive.Status(), CDAUDIO_STOPPED);
    // Posted, not sent, so the window is destroyed when the loop handles the message in
    // RunPending. The fixture still owns the panel object, which is why it can be asked
    // afterwards.
    panel->PostMessage(WM_INSTANCE_COMMAND, 0, INSTANCE_CLOSE);
    desktop.RunPending();
    EXPECT_FALSE(panel->IsCreated());
}

}  // namespace
