// A second process for the cross-process tests: publishes one window and answers messages, or
// takes the start-up flag and keeps it until it is killed.
//
//   registry_peer window <folder> <title> [minimized]
//   registry_peer flag <folder> <executable>
//
// Prints "ready" once the window is published ("taken" or "refused" for the flag), then one
// line "<msg> <wParam> <lParam>" for every message 1030 or 1099 it handles. Message 1030
// answers 1000 + lParam; message 1099 hangs the GUI thread for good.
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "framework/clock.h"
#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "framework/message_loop.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/registry/lock_file_startup_flag.h"

namespace {

constexpr UINT ANSWERED = 1030;
constexpr UINT HANG = 1099;

// A window system without a screen, on real time, for one window.
class PeerDesktop final : public Desktop {
public:
    PeerDesktop(MessageLoop& loop, WindowRegistry* registry) : Desktop(loop, registry) {
        loop.SetWakeHandler([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            wake_.notify_all();
        });
    }
    ~PeerDesktop() override { Loop().SetWakeHandler(nullptr); }

    std::unique_ptr<WindowBackend> CreateWindowBackend(FrameWindow&) override { return nullptr; }
    int MessageBoxA(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    int GetSystemMetrics(int) override { return 0; }
    Point GetCursorPos() override { return {}; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    short GetKeyState(int) override { return 0; }
    int Run() override {
        while (!Loop().QuitRequested()) {
            Loop().RunPending();
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return woken_; });
            woken_ = false;
        }
        return Loop().ExitCode();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

class PeerWindow final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == ANSWERED || msg == HANG) {
            std::printf("%u %lu %ld\n", msg, static_cast<unsigned long>(w), static_cast<long>(l));
            std::fflush(stdout);
        }
        if (msg == ANSWERED) return 1000 + l;
        if (msg == HANG) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return FrameWindow::WindowProc(msg, w, l);
    }
};

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "flag") == 0) {
        LockFileStartupFlag flag(argv[3], argv[2]);
        if (!flag.TestAndSet()) {
            Say("refused");
            return 1;
        }
        Say("taken");
        for (;;) pause();
    }
    if (argc >= 4 && std::strcmp(argv[1], "window") == 0) {
        SteadyClock clock;
        MessageLoop loop(clock);
        LocalSocketRegistry::Options options;
        options.folder = argv[2];
        LocalSocketRegistry registry(loop, options);
        PeerDesktop desktop(loop, &registry);
        PeerWindow window(desktop);
        if (!window.Create("", argv[3], WS_POPUP, {0, 0, 10, 10})) return 2;
        window.ShowWindow(argc >= 5 && std::strcmp(argv[4], "minimized") == 0 ? SW_MINIMIZE
                                                                              : SW_SHOWNORMAL);
        Say("ready");
        return desktop.Run();
    }
    std::fprintf(stderr,
                 "usage: registry_peer window <folder> <title> [minimized] | "
                 "flag <folder> <executable>\n");
    return 64;
}
