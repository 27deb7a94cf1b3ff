// The whole panel under a virtual X server: a real mouse click on the default skin's play
// button starts the demo disc, the M key toggles mute, a held key acts once, Ctrl+F1 closes the
// panel however late it is read, and the SINGLE button clicked on a panel without the remote
// library rules the disc it left playing.
#include <gtest/gtest.h>

#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/profile.h"
#include "support/child_process.h"
#include "support/program_copy.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

bool OnPath(const char* tool) {
    return !Shell(std::string("command -v ") + tool + " 2>/dev/null").empty();
}

Size BmpSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[26] = {};
    in.read(header, sizeof header);
    auto le = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(header[at]) |
                                static_cast<unsigned char>(header[at + 1]) << 8 |
                                static_cast<unsigned char>(header[at + 2]) << 16 |
                                static_cast<unsigned char>(header[at + 3]) << 24);
    };
    return {le(18), std::abs(le(22))};
}

std::string Text(const std::string& file, const char* section, const char* key) {
    char buffer[256];
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, file);
    return buffer;
}

int Int(const std::string& file, const char* section, const char* key) {
    return GetPrivateProfileIntA(section, key, 0, file);
}

class PanelXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binEnv = std::getenv("SPINDLE_BIN_DIR");
        bin = binEnv ? binEnv : "";
        skin = bin + "/Spindle.BRC";
        for (const std::string& need : {bin + "/spindle", skin, bin + "/demo/demo.cue"}) {
            if (bin.empty() || !fs::exists(need)) GTEST_SKIP() << need << " is not built yet";
        }
        // The panel writes its position beside itself on closing: not into the build's folder.
        copy = std::make_unique<ProgramCopy>(bin);
        ASSERT_FALSE(copy->Path().empty()) << "no private copy of " << bin;
        bin = copy->Path();
        skin = bin + "/Spindle.BRC";
        if (!settings.empty()) std::ofstream(bin + "/spindle.INI") << settings;
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        folder = bin + "/" + Text(skin, "System", "SubDirectory") + "/";

        std::string pattern = fs::temp_directory_path().string() + "/panelx-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        runtime = pattern;
        std::string server = Shell("command -v Xvfb");
        server.pop_back();
        // The server picks a free display itself and names it on the descriptor given. It must not
        // reset when its last client leaves: a client connecting meanwhile is refused.
        ASSERT_TRUE(xvfb.Start(server,
                               {server, "-displayfd", "1", "-noreset", "-screen", "0",
                                "1280x1024x24", "-nolisten", "tcp"},
                               ChildProcess::Options{}));
        const std::optional<std::string> number = xvfb.ReadLine(20000);
        ASSERT_TRUE(number && !number->empty()) << "Xvfb named no display";
        display = ":" + *number;
        std::vector<std::string> env{"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime,
                                     "QT_QPA_PLATFORM=xcb",
                                     "SPINDLE_DRIVE=" + bin + "/demo/demo.cue"};
        // The settings beside the program, not a user's own.
        if (!settings.empty()) env.push_back("XDG_CONFIG_HOME=" + runtime + "/config");
        // The playback service the panel starts ends soon after the panel.
        env.push_back("SPINDLE_CDD_IDLE_MS=2000");
        ASSERT_NO_FATAL_FAILURE(ChooseSoundOutput(env));
        if (IsSkipped()) return;
        // A recording on-screen display, there before the panel looks for it.
        record = runtime + "/osd.txt";
        ASSERT_TRUE(osd.Start({bin + "/spindle-osd", "--record", record},
                              {"XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"}));
        // Its window is published once a socket of the window registry appears.
        auto published = [&] {
            std::error_code ignored;
            for (fs::recursive_directory_iterator it(runtime, ignored), end; it != end;
                 it.increment(ignored)) {
                if (it->path().filename() == "pulse") it.disable_recursion_pending();
                if (it->is_socket(ignored)) return true;
            }
            return false;
        };
        for (int i = 0; i < 200 && !published(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(published()) << "spindle-osd did not publish its window";
        ASSERT_TRUE(panel.Start({bin + "/spindle"}, env));
        for (int i = 0; i < 60 && window.empty(); ++i) {
            window = Shell(X("xdotool search --name 'Quorva Spindle' 2>/dev/null | head -1"));
            if (!window.empty() && window.back() == '\n') window.pop_back();
            if (window.empty()) std::this_thread::sleep_for(250ms);
        }
        ASSERT_FALSE(window.empty()) << "the panel's window did not appear";
        const std::string geometry = Shell(X("xdotool getwindowgeometry --shell " + window));
        std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width);
        std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height);
        const Size background = BmpSize(folder + Text(skin, "Main", "Background"));
        ASSERT_GT(background.cx, 0);
        fx = static_cast<double>(width) / background.cx;
        fy = static_cast<double>(height) / background.cy;
    }
    // The demo disc plays only into a device that really consumes audio at its rate: the one the
    // caller names, or else a private sound server with a null sink.
    void ChooseSoundOutput(std::vector<std::string>& env) {
        if (const char* device = std::getenv("SPINDLE_AUDIO_DEVICE"); device && *device) {
            env.push_back(std::string("SPINDLE_AUDIO_DEVICE=") + device);
            return;
        }
        if (!OnPath("pulseaudio")) {
            GTEST_SKIP() << "no sound output: set SPINDLE_AUDIO_DEVICE or install pulseaudio";
        }
        const std::string home = runtime + "/pulse";
        fs::create_directory(home);
        fs::permissions(home, fs::perms::owner_all);
        std::string server = Shell("command -v pulseaudio");
        server.pop_back();
        ASSERT_TRUE(
            sound.Start({server, "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--disable-shm=yes", "--log-target=file:" + home + "/log", "-L",
                         "module-null-sink sink_name=spindle_null", "-L",
                         "module-native-protocol-unix socket=" + home + "/native auth-anonymous=1"},
                        {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "PULSE_RUNTIME_PATH=" + home,
                         "PULSE_STATE_PATH=" + home}));
        for (int i = 0; i < 100 && !fs::exists(home + "/native"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(fs::exists(home + "/native")) << "the private sound server did not start";
        env.push_back("SPINDLE_AUDIO_DEVICE=pulse");
        env.push_back("PULSE_SERVER=unix:" + home + "/native");
    }

    void TearDown() override {
        // A disc left playing plays on after the panel, and so would its service: stop it first.
        if (!window.empty()) {
            Shell(X("xdotool windowfocus --sync " + window));
            Shell(X("xdotool key F7"));
            std::this_thread::sleep_for(300ms);
        }
        panel.Kill();
        osd.Kill();
        sound.Kill();
        xvfb.Kill();
        std::error_code ignored;
        if (!runtime.empty()) fs::remove_all(runtime, ignored);
    }

    std::string X(const std::string& command) const {
        return "DISPLAY=" + display + " timeout 10 " + command;
    }
    QImage Shot() {
        const std::string file = runtime + "/shot.png";
        fs::remove(file);
        Shell(X("import -window " + window + " png:" + file));
        return QImage(QString::fromStdString(file));
    }
    // A skin rectangle of a screenshot, in window pixels.
    QImage Part(const QImage& shot, int x, int y, int w, int h) const {
        return shot.copy(static_cast<int>(x * fx), static_cast<int>(y * fy),
                         static_cast<int>(w * fx), static_cast<int>(h * fy));
    }
    QImage TimeDigits(const QImage& shot) const {
        const char* s = "LCD CDA Time Number";
        const int x = Int(skin, s, "X");
        const Size strip = BmpSize(folder + Text(skin, s, "Bitmap"));
        return Part(shot, x, Int(skin, s, "Y"), Int(skin, "LCD CDA Volume Number", "X") - x,
                    strip.cy);
    }
    QImage MuteIndicator(const QImage& shot) const {
        const char* s = "LCD CDA Mute";
        const Size strip = BmpSize(folder + Text(skin, s, "Bitmap"));
        return Part(shot, Int(skin, s, "X"), Int(skin, s, "Y"), strip.cx / 2, strip.cy);
    }
    // The window point at the middle of the first button that carries one of the commands.
    bool ButtonCentre(std::initializer_list<const char*> commands, int* px, int* py) const {
        for (int i = 0;; ++i) {
            const std::string section =
                Text(skin, "Objects", ("Object" + std::to_string(i)).c_str());
            if (section.empty()) return false;
            const std::string command = Text(skin, section.c_str(), "Command");
            for (const char* c : commands) {
                if (strcasecmp(command.c_str(), c) != 0) continue;
                const Size strip = BmpSize(folder + Text(skin, section.c_str(), "Bitmap"));
                const int states = std::max(1, Int(skin, section.c_str(), "States"));
                *px = static_cast<int>((Int(skin, section.c_str(), "X") + strip.cx / states / 2) *
                                       fx);
                *py = static_cast<int>((Int(skin, section.c_str(), "Y") + strip.cy / 2) * fy);
                return true;
            }
        }
    }

    // The on-screen display's record: one line "message wParam lParam" per message.
    std::vector<std::string> OsdLines() const {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // One request to the panel's playback service, its answer ("" when none came).
    std::string AskService(const std::string& request) const {
        const std::string socket = runtime + "/spindle/cdd.socket";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::string in, line;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string out = request + "\n";
            [[maybe_unused]] auto sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char chunk[512];
            // The greeting first, then the answer.
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
                in.append(chunk, std::size_t(n));
                std::size_t end = 0;
                while ((end = in.find('\n')) != std::string::npos) {
                    line = in.substr(0, end);
                    in.erase(0, end + 1);
                    if (line.rfind("OK", 0) == 0 || line.rfind("FAIL", 0) == 0) {
                        ::close(fd);
                        return line;
                    }
                }
            }
        }
        ::close(fd);
        return "";
    }

    std::string settings;  // the panel's settings file, written before it starts; "": none
    std::string bin, skin, folder, runtime, display, window, record;
    int width = 0, height = 0;
    double fx = 1, fy = 1;
    std::unique_ptr<ProgramCopy> copy;
    ChildProcess xvfb, sound, osd, panel;
};

TEST_F(PanelXvfbTest, ClickingPlayStartsTheDiscAndMTogglesMute) {
    int x = 0, y = 0;
    ASSERT_TRUE(ButtonCentre({"PLAY", "PLAY/PAUSE", "PLAY/STOP"}, &x, &y))
        << "the default skin has no play button";
    std::this_thread::sleep_for(1500ms);  // the initial track scan ignores buttons
    Shell(X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1"));
    std::this_thread::sleep_for(1500ms);
    const QImage early = TimeDigits(Shot());
    std::this_thread::sleep_for(2500ms);
    const QImage later = TimeDigits(Shot());
    ASSERT_FALSE(early.isNull());
    EXPECT_TRUE(early != later) << "the LCD's time did not advance after the click";

    const QImage before = MuteIndicator(Shot());
    Shell(X("xdotool windowfocus --sync " + window));
    Shell(X("xdotool key m"));
    std::this_thread::sleep_for(700ms);
    const QImage muted = MuteIndicator(Shot());
    EXPECT_TRUE(before != muted) << "M did not change the mute indicator";
    Shell(X("xdotool key m"));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(before == MuteIndicator(Shot())) << "a second M did not switch mute off again";
}

// A panel without the remote-control library tells the service its SINGLE mode itself: the
// disc it left playing stops at the end of the track, as the panel would have stopped it.
class PanelWithoutRemoteLibrary : public PanelXvfbTest {
protected:
    void SetUp() override {
        settings = "[System]\nLoad Remote DLL=0\nStop CDAudio When AP Closed=0\n";
        PanelXvfbTest::SetUp();
    }
    // The disc plays on after the panel: it is stopped, so that its service ends.
    void TearDown() override {
        AskService("STOP");
        PanelXvfbTest::TearDown();
    }
};

TEST_F(PanelWithoutRemoteLibrary, SingleClickedOnThePanelRulesTheDiscItLeftPlaying) {
    int singleX = 0, singleY = 0, playX = 0, playY = 0;
    ASSERT_TRUE(ButtonCentre({"SINGLE"}, &singleX, &singleY)) << "no SINGLE button";
    ASSERT_TRUE(ButtonCentre({"PLAY", "PLAY/PAUSE", "PLAY/STOP"}, &playX, &playY));
    auto click = [&](int x, int y) {
        Shell(X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 1"));
    };
    auto until = [](const std::function<bool()>& done, int tenths) {
        for (int i = 0; i < tenths; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    // The panel ignores its buttons until its initial track scan has ended, however long a busy
    // machine makes that: play is clicked until the disc plays, and SINGLE only then.
    bool playing = false;
    for (int attempt = 0; attempt < 30 && !playing; ++attempt) {
        click(playX, playY);
        playing = until([&] { return AskService("STATUS") == "OK 2"; }, 10);
    }
    ASSERT_TRUE(playing) << "the disc did not play";
    click(singleX, singleY);
    Shell(X("xdotool windowfocus --sync " + window));
    Shell(X("xdotool key ctrl+F1"));
    ASSERT_TRUE(panel.Wait(10000).has_value()) << "the panel did not close";
    window.clear();

    // Near the end of track 1, with the panel gone.
    const std::string second = AskService("TSTART 2");
    ASSERT_EQ(second.rfind("OK ", 0), 0u) << second;
    EXPECT_EQ(AskService("SEEK " + std::to_string(std::stoul(second.substr(3)) - 1500)), "OK");
    EXPECT_TRUE(until(
        [&] { return AskService("STATUS") == "OK 0" && AskService("CURTRACK") == "OK 1"; }, 100))
        << "status " << AskService("STATUS") << ", track " << AskService("CURTRACK");
    AskService("STOP");
}

// The X server repeats a held key as release/press pairs; a key that acts on its release acts
// once however long it is held.
TEST_F(PanelXvfbTest, AHeldKeyActsOnceOnItsRelease) {
    struct Case {
        const char* key;
        const char* announce;  // the message the panel sends the display for the key's action
    };
    const Case cases[] = {{"F11", "1024 262 0"}, {"F9", "1024 261 0"}};
    std::this_thread::sleep_for(1500ms);  // the initial track scan
    Shell(X("xdotool windowfocus --sync " + window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::size_t before = OsdLines().size();
        Shell(X(std::string("xdotool keydown ") + c.key));
        std::this_thread::sleep_for(1500ms);  // more than twenty repeats at the server's rate
        Shell(X(std::string("xdotool keyup ") + c.key));
        std::this_thread::sleep_for(700ms);
        const std::vector<std::string> lines = OsdLines();
        const auto acted = std::count(lines.begin() + static_cast<long>(before), lines.end(),
                                      std::string(c.announce));
        EXPECT_EQ(acted, 1) << "the held key acted " << acted << " times";
    }
}

// A modifier counts as it was when its key's event happened, not when a busy panel gets to it:
// Ctrl+F1 typed while the panel is stopped still closes it once it runs again.
TEST_F(PanelXvfbTest, CtrlF1ReadLateStillClosesThePanel) {
    std::this_thread::sleep_for(1500ms);  // the initial track scan
    Shell(X("xdotool windowfocus --sync " + window));
    panel.Signal(SIGSTOP);
    Shell(X("xdotool key ctrl+F1"));
    panel.Signal(SIGCONT);
    ASSERT_TRUE(panel.Wait(10000).has_value()) << "the panel did not close";
    window.clear();
}

}  // namespace
