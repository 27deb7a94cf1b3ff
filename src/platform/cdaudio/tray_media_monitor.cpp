// An image drive's tray moves only in the service; a subscribed connection turns each move into
// the removal (tray opened) or arrival (tray closed) a real drive would send. Own thread, asleep
// until the service pushes something or Stop wakes it.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include "framework/frame_window.h"
#include "framework/messages.h"
#include "platform/cdaudio/service_drive.h"
#include "platform/drive/drive.h"

namespace {

constexpr int kSubscribeMs = 2000;
constexpr int kRetryMs = 1000;  // after the service could not be reached

class TrayMediaMonitor final : public MediaMonitor {
public:
    explicit TrayMediaMonitor(std::string folder)
        : folder_(std::move(folder)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TrayMediaMonitor() override {
        Stop();
        if (wake_ >= 0) ::close(wake_);
    }

    void Start(HWND notifyWindow) override {
        Stop();
        Drain();
        thread_ = std::thread([this, notifyWindow] { Run(notifyWindow); });
    }

    void Stop() override {
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }

private:
    void Drain() {
        std::uint64_t v = 0;
        [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
    }

    // True when Stop was called meanwhile.
    bool Sleep(int ms) {
        pollfd p{wake_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void Run(HWND window) {
        CdServiceConnection connection(folder_);
        for (;;) {
            cdservice::ServiceState state;
            if (!connection.Connected() && !connection.Subscribe(&state, kSubscribeMs)) {
                if (Sleep(kRetryMs)) return;
                continue;
            }
            std::string line;
            const int got = connection.WaitPushed(&line, wake_);
            if (got == 0) return;
            if (got < 0 || (line != cdservice::kTrayOpen && line != cdservice::kTrayClosed))
                continue;
            DEV_BROADCAST_VOLUME volume;
            volume.dbcv_unitmask = 1u << kWorkDriveIndex;
            volume.dbcv_flags = DBTF_MEDIA;
            PostDeviceChange(
                window, line == cdservice::kTrayOpen ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                volume);
        }
    }

    std::string folder_;
    int wake_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MediaMonitor> CreateTrayMediaMonitor(const std::string& programFolder) {
    return std::make_unique<TrayMediaMonitor>(programFolder);
}
