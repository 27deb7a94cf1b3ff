// The notifier against the real controller program in another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/settings.h"
#include "framework/key_codes.h"
#include "framework/registry/local_socket_registry.h"
#include "input/keyboard_map.h"
#include "input/osd_notifier.h"
#include "platform/remote/osd_codes.h"
#include "support/child_process.h"
#include "support/headless_desktop.h"
#include "support/recording_player.h"
#include "support/test_panel.h"

namespace {

namespace fs = std::filesystem;

// Runs the notifier and the keyboard map against a spindle-osd child process that writes the
// messages it receives to a text file, one per line. The fixture gives both processes the same
// temporary runtime folder, so that the registry here can find the window the child publishes.
// Tests then act on the panel side and read the file back, or stop and kill the child to see that
// key commands still run. A last test does without the child and checks that nothing is found or
// repainted.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct OsdProcessTest : ::testing::Test {
    std::string runtime;
    std::string record;
    VirtualClock registryClock;
    MessageLoop registryLoop{registryClock};
    std::unique_ptr<LocalSocketRegistry> registry;
    std::unique_ptr<HeadlessDesktop> desktop;
    std::unique_ptr<TestPanel> window;
    PlayerState state;
    PanelSettings settings;
    CallLog log;
    RecordingPlayer player{state, log};
    std::unique_ptr<OsdNotifier> osd;
    ChildProcess controller;

    void SetUp() override {
        const char* bin = std::getenv("SPINDLE_BIN_DIR");
        if (!bin || !fs::exists(fs::path(bin) / "spindle-osd")) {
            // The skip leaves SetUp at once, but TearDown still runs, with the runtime path empty
            // and the pointers null.
            GTEST_SKIP() << "spindle-osd is not in the program folder";
        }
        std::string pattern = fs::temp_directory_path().string() + "/osdproc-XXXXXX";
        // mkdtemp writes the folder's real name over the X characters, so it needs the string's
        // own writable buffer. The path is stored in runtime after this has succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        runtime = pattern;
        record = runtime + "/record.txt";
        // The registry in this process and the child started below must see the same runtime
        // folder, or the child's window would not be found.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        registry = std::make_unique<LocalSocketRegistry>(registryLoop);
        desktop = std::make_unique<HeadlessDesktop>(registry.get());
        window = std::make_unique<TestPanel>(*desktop);
        ASSERT_TRUE(window->Create("CTestPanel", "panel", 0, {0, 0, 100, 50}));
        osd = std::make_unique<OsdNotifier>(state, *window, *desktop);

        ASSERT_TRUE(controller.Start({std::string(bin) + "/spindle-osd", "--record", record},
                                     {"XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"}));
        // The controller needs a moment to start and publish its window.
        for (int i = 0; i < 100 && !state.osdWindow; ++i) {
            // Looks up to 100 times with 50 ms between tries, so about five seconds in all, and
            // stops as soon as the handle is set.
            osd->FindOsdWindow();
            if (!state.osdWindow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(state.osdWindow, nullptr) << "spindle-osd did not publish its window";
    }
    void TearDown() override {
        controller.Kill();
        // Released in the reverse order of creation: the window was built on the desktop, and the
        // desktop on the registry.
        window.reset();
        desktop.reset();
        registry.reset();
        std::error_code ignored;
        if (!runtime.empty()) fs::remove_all(runtime, ignored);
        unsetenv("XDG_RUNTIME_DIR");
    }
};

TEST_F(OsdProcessTest, KeysVolumeAndDoorReachTheControllerInOrder) {
    KeyboardMap keys{state, settings, *window, *desktop, player, player, player, *osd};
    state.trackCount = 5;
    player.status = 2;
    keys.OnKeyUp(VK_P, 1, 0);  // pause while playing

    state.volumeLeft = 6;  // a remote volume step from 5 and 6
    state.volumeRight = 7;
    osd->NotifyOsdVolume();

    osd->NotifyOsdDoor(OSD_DOOR_OPEN);
    osd->NotifyOsdDoor(OSD_DOOR_CLOSE);

    // The file is read without waiting, so the lines must already be in it when the notifier's
    // calls return. In the first pair 65793 is 65536 + 257, so its low word repeats the 257 of the
    // message before.
    EXPECT_EQ(Lines(record), (std::vector<std::string>{"1024 257 0", "1025 65793 65535", "1024 2 3",
                                                       "1025 65538 65535", "1025 65539 458751",
                                                       "1025 65801 65535", "1025 65808 65535"}));
    EXPECT_EQ(log.calls, (Calls{"EnsureDiscOpen", "TogglePause"}));
}

TEST_F(OsdProcessTest, AHungOrVanishedControllerNeverStopsThePanel) {
    KeyboardMap keys{state, settings, *window, *desktop, player, player, player, *osd};
    // SIGSTOP freezes the child without ending it, so its window stays published while nobody
    // answers.
    controller.Signal(SIGSTOP);
    keys.OnKeyUp(VK_F9, 1, 0);  // each send gives up after its bounded wait
    EXPECT_EQ(log.calls, (Calls{"StepTrack(previous)"}));

    controller.Signal(SIGCONT);
    osd->NotifyOsd(OSD_STOP);
    const auto lines = Lines(record);
    // Searched for one line instead of compared whole, because messages sent during the stop may
    // be recorded too once the child continues.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1025 65794 65535"), lines.end())
        << "a controller that wakes up again is still served";

    controller.Kill();
    keys.OnKeyUp(VK_F11, 1, 0);
    EXPECT_EQ(log.calls, (Calls{"StepTrack(previous)", "StepTrack(next)"}));
}

// A plain test without the fixture, so it needs no spindle-osd program and runs with an empty
// runtime folder.
TEST(OsdAbsentTest, NoControllerMeansNoWindowAndNoSends) {
    std::string pattern = fs::temp_directory_path().string() + "/osdnone-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    {
        VirtualClock clock;
        MessageLoop loop{clock};
        LocalSocketRegistry registry{loop};
        HeadlessDesktop desktop{&registry};
        TestPanel window{desktop};
        ASSERT_TRUE(window.Create("CTestPanel", "panel", 0, {0, 0, 100, 50}));
        PlayerState state;
        OsdNotifier osd{state, window, desktop};
        osd.FindOsdWindow();
        EXPECT_EQ(state.osdWindow, nullptr);
        // Leaves a repaint pending, so that a notifier that forced it would show up in the paint
        // count.
        window.InvalidateRect(nullptr, false);
        osd.NotifyOsd(OSD_PLAY);
        EXPECT_EQ(window.paints, 0) << "without a controller not even the repaint happens";
    }
    unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

}  // namespace
