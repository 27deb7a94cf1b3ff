// The single-instance rules of the real program, with real processes: a second start hands its
// command word to the first, and a start during another's start-up ends by itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/messages.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/registry/lock_file_startup_flag.h"
#include "platform/cdaudio/cd_service_client.h"
#include "support/child_process.h"
#include "support/program_copy.h"
#include "support/temp_folder.h"

namespace {

constexpr char PANEL_TITLE[] = "Quorva Spindle";
constexpr int START_MS = 20000;  // the panel opens the demo disc and loads its skin first
constexpr int END_MS = 10000;

struct ProgramFixture : ::testing::Test {
    std::unique_ptr<ProgramCopy> copy;  // the panels write their settings beside themselves
    std::string binDir;
    std::string program;
    TempFolder runtime;  // XDG_RUNTIME_DIR of every process of one test
    SteadyClock clock;
    MessageLoop loop{clock};
    std::unique_ptr<LocalSocketRegistry> registry;
    std::unique_ptr<CdServiceClient> cd;
    std::string audioPipe;
    int audioReader = -1;

    void SetUp() override {
        // The build's own program folder unless the environment names another.
        const char* dir = std::getenv("SPINDLE_BIN_DIR");
        const std::string built = dir && *dir ? dir : SPINDLE_BUILD_BIN_DIR;
        if (!std::filesystem::exists(built + "/spindle")) {
            GTEST_SKIP() << "the program is not built yet: " << built << "/spindle";
        }
        if (!std::filesystem::exists(built + "/demo/demo.cue")) {
            GTEST_SKIP() << "the demo disc image is not built yet: " << built << "/demo/demo.cue";
        }
        copy = std::make_unique<ProgramCopy>(built);
        ASSERT_FALSE(copy->Path().empty()) << "no private copy of " << built;
        binDir = copy->Path();
        program = binDir + "/spindle";
        ASSERT_FALSE(runtime.Path().empty());
        LocalSocketRegistry::Options options;
        options.folder = runtime / "spindle";
        std::filesystem::create_directory(options.folder);
        std::filesystem::permissions(options.folder, std::filesystem::perms::owner_all);
        registry = std::make_unique<LocalSocketRegistry>(loop, options);

        // The machine may have no sound card: audio goes into a pipe that is never read, which
        // holds the player in "playing" as a sound card would, instead of a device that takes
        // the whole disc at once.
        audioPipe = runtime / "audio.fifo";
        ASSERT_EQ(mkfifo(audioPipe.c_str(), 0600), 0);
        audioReader = open(audioPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(audioReader, 0);
    }

    std::unique_ptr<ChildProcess> Start(const std::string& word = {}) {
        std::vector<std::string> words;
        if (!word.empty()) words.push_back(word);
        return StartWith(words, binDir + "/demo/demo.cue");
    }

    // `drive` empty: SPINDLE_DRIVE is not set at all.
    std::unique_ptr<ChildProcess> StartWith(const std::vector<std::string>& words,
                                            const std::string& drive) {
        ChildProcess::Options options;
        // The playback service that the panel starts ends soon after the test.
        options.env = {"XDG_RUNTIME_DIR=" + runtime.Path(), "QT_QPA_PLATFORM=offscreen",
                       "SPINDLE_AUDIO_DEVICE=file:'" + audioPipe + "',raw",
                       "SPINDLE_CDD_IDLE_MS=2000", "SPINDLE_MUSICBRAINZ=off"};
        if (!drive.empty()) options.env.push_back("SPINDLE_DRIVE=" + drive);
        std::vector<std::string> args{program};
        args.insert(args.end(), words.begin(), words.end());
        return std::make_unique<ChildProcess>(program, args, options);
    }

    // The panel's window once its creation has finished (the window is published before its
    // creation runs, and a failed creation takes it away again); null when the time is up.
    HWND WaitForPanel(int timeoutMs) {
        LockFileStartupFlag probe(program, runtime / "spindle");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (registry->Find(nullptr, PANEL_TITLE) && probe.TestAndSet()) {
                probe.Clear();
                return registry->Find(nullptr, PANEL_TITLE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    // The disc's status as the panels' playback service reports it, waited for until it is
    // `wanted` or the time is up.
    std::uint32_t WaitForCdStatus(std::uint32_t wanted, int timeoutMs) {
        if (!cd) {
            setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
            cd = ConnectCdService(binDir + "/");
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint32_t status = cd->Audio().GetCDAudioStatus() & 0xFFFF;
        while (status != wanted && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            status = cd->Audio().GetCDAudioStatus() & 0xFFFF;
        }
        return status;
    }

    // A disc of its own beside the test: two silent audio tracks of 10 and 5 seconds, in a
    // folder with a blank in its name.
    std::string WriteDisc() {
        const std::string folder = runtime / "my discs";
        std::filesystem::create_directory(folder);
        std::ofstream(folder + "/disc.bin", std::ios::binary)
            << std::string(std::size_t(750 + 375) * 2352, '\0');
        std::ofstream(folder + "/disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                               "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n";
        return folder + "/disc.cue";
    }

    void TearDown() override {
        // A panel closing leaves the disc playing; the service must not play on for nothing.
        if (cd) cd->Audio().StopCurrentCDAudio();
        if (audioReader >= 0) close(audioReader);
    }

    void ClosePanel(ChildProcess& panel) {
        if (HWND found = registry->Find(nullptr, PANEL_TITLE))
            registry->Post(found, WM_CLOSE, 0, 0);
        panel.Wait(END_MS);
    }
};

TEST_F(ProgramFixture, SecondStartWithCloseClosesTheRunningPanel) {
    auto first = Start();
    ASSERT_NE(WaitForPanel(START_MS), nullptr) << "the first panel did not come up";

    auto second = Start("CLOSE");
    EXPECT_TRUE(second->Wait(END_MS).has_value()) << "the second process must end by itself";
    EXPECT_TRUE(first->Wait(END_MS).has_value()) << "the running panel must close";
    EXPECT_EQ(registry->Find(nullptr, PANEL_TITLE), nullptr);
}

TEST_F(ProgramFixture, PlayOpensAPlayingPanelThatASecondStartLeavesAlone) {
    auto first = Start("PLAY");
    HWND panel = WaitForPanel(START_MS);
    ASSERT_NE(panel, nullptr) << "PLAY with no panel running opens one";
    EXPECT_EQ(WaitForCdStatus(CDAUDIO_PLAYING, END_MS), CDAUDIO_PLAYING)
        << "the new panel plays once its first track scan is done";

    for (const char* word : {"PLAY", ""}) {
        SCOPED_TRACE(std::string("second start with \"") + word + "\"");
        auto second = Start(word);
        EXPECT_TRUE(second->Wait(END_MS).has_value()) << "the second process must end by itself";
        EXPECT_FALSE(first->Wait(0).has_value()) << "the first panel must still run";
        EXPECT_EQ(registry->Find(nullptr, PANEL_TITLE), panel) << "and it is still the only one";
    }
    ClosePanel(*first);
}

TEST_F(ProgramFixture, AnImageOnTheCommandLineIsTheDiscThePanelPlays) {
    const std::string disc = WriteDisc();
    // A panel, and a service, that hold another disc.
    auto demo = Start();
    HWND demoPanel = WaitForPanel(START_MS);
    ASSERT_NE(demoPanel, nullptr) << "the demo disc's panel did not come up";

    // As a file manager starts it: the image, and no drive named anywhere else. The running
    // panel makes way for it.
    auto panel = StartWith({"PLAY", disc}, "");
    // This test's own client, which reads what the service plays, asks for the same disc: one
    // without a drive of its own that reconnects while the service is being replaced would start
    // one for the default disc. Only this process has it; the panels started stay without.
    ::setenv("SPINDLE_DRIVE", disc.c_str(), 1);
    EXPECT_TRUE(demo->Wait(END_MS).has_value()) << "the running panel must close";
    HWND imagePanel = WaitForPanel(START_MS);
    ASSERT_NE(imagePanel, nullptr) << "the image's panel did not come up";
    EXPECT_NE(imagePanel, demoPanel);
    EXPECT_FALSE(panel->Wait(0).has_value());
    EXPECT_EQ(WaitForCdStatus(CDAUDIO_PLAYING, END_MS), CDAUDIO_PLAYING);
    std::uint16_t tracks = 0;
    std::uint32_t first = 0;
    EXPECT_TRUE(cd->Audio().GetCDAudioTracks(&tracks));
    EXPECT_TRUE(cd->Audio().GetCDAudioTrackLength(1, &first));
    EXPECT_EQ(tracks, 2) << "the service plays another disc than the image";
    EXPECT_EQ(first, 10000u);
    // Stopped first: the test's audio pipe, never read, would hold a playing service's output
    // (and so the closing panel) for longer than a sound card does.
    cd->Audio().StopCurrentCDAudio();
    registry->Post(imagePanel, WM_CLOSE, 0, 0);
    ASSERT_TRUE(panel->Wait(END_MS).has_value()) << "the image's panel did not close";

    // The image alone opens it and leaves it as it is.
    ::unsetenv("SPINDLE_DRIVE");
    auto quiet = StartWith({disc}, "");
    ::setenv("SPINDLE_DRIVE", disc.c_str(), 1);
    ASSERT_NE(WaitForPanel(START_MS), nullptr) << "the image's second panel did not come up";
    EXPECT_TRUE(cd->Audio().GetCDAudioTracks(&tracks));
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(cd->Audio().GetCDAudioStatus() & 0xFFFF, CDAUDIO_STOPPED);
    ClosePanel(*quiet);
    ::unsetenv("SPINDLE_DRIVE");
}

TEST_F(ProgramFixture, CloseWithNoPanelRunningEndsWithoutOpeningOne) {
    auto only = Start("close");
    // A message box or a panel would keep the process alive.
    EXPECT_TRUE(only->Wait(END_MS).has_value());
    EXPECT_EQ(registry->Find(nullptr, PANEL_TITLE), nullptr);
}

TEST_F(ProgramFixture, StartDuringAnotherStartUpEndsSilently) {
    // Hold the flag as a process in the middle of its start-up does.
    LockFileStartupFlag starting(program, runtime / "spindle");
    ASSERT_TRUE(starting.TestAndSet());
    auto late = Start();
    EXPECT_TRUE(late->Wait(END_MS).has_value()) << "no panel and no message may keep it open";
    EXPECT_EQ(registry->Find(nullptr, PANEL_TITLE), nullptr);

    starting.Clear();
    auto next = Start();
    EXPECT_NE(WaitForPanel(START_MS), nullptr) << "once the flag is free, the next start opens";
    ClosePanel(*next);
}

TEST_F(ProgramFixture, CloseDuringAnotherStartUpWaitsAndClosesThePanel) {
    auto first = Start();
    ASSERT_NE(WaitForPanel(START_MS), nullptr) << "the first panel did not come up";
    // Another start is in the middle of its start-up when the close word comes.
    LockFileStartupFlag starting(program, runtime / "spindle");
    ASSERT_TRUE(starting.TestAndSet());
    auto closer = Start("CLOSE");
    EXPECT_FALSE(closer->Wait(500).has_value()) << "the close word must wait, not be dropped";
    starting.Clear();
    const auto status = closer->Wait(END_MS);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(first->Wait(END_MS).has_value()) << "the running panel must close";
}

TEST_F(ProgramFixture, SilentConnectionsToThePanelKeepItSingleAndClosable) {
    auto first = Start();
    ASSERT_NE(WaitForPanel(START_MS), nullptr) << "the first panel did not come up";
    // Same-user connections that send nothing, held open while the panel is used.
    const std::string socketPath =
        runtime / ("spindle/win-" + std::to_string(first->Pid()) + ".sock");
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            silent.push_back(fd);
        } else if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_EQ(silent.size(), 200u);

    auto second = Start();
    EXPECT_TRUE(second->Wait(END_MS).has_value()) << "a second start must find the first panel";
    EXPECT_FALSE(first->Wait(0).has_value());
    auto closer = Start("CLOSE");
    const auto status = closer->Wait(END_MS);
    EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(first->Wait(END_MS).has_value()) << "CLOSE must still close the panel";
    for (int fd : silent) close(fd);
}

}  // namespace
