// The service's pushed lines, turned into panel messages on a thread of its own that sleeps
// until the service pushes something or Stop wakes it: on an image drive, whose tray moves only
// in the service, each move becomes the removal (tray opened) or arrival (tray closed) a real
// drive would send; on every drive, a new titles generation becomes the panel's titles message,
// so that the panel reads the titles when they change rather than asking on a timer.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "framework/frame_window.h"
#include "framework/messages.h"
#include "platform/cdaudio/service_drive.h"
#include "platform/drive/drive.h"

namespace {

constexpr int SUBSCRIBE_MS = 2000;
constexpr int RETRY_MS = 1000;  // after the service could not be reached

class ServicePushMonitor final : public MediaMonitor {
public:
    ServicePushMonitor(std::string folder, std::unique_ptr<MediaMonitor> media,
                       std::uint32_t titlesMessage)
        : folder_(std::move(folder)),
          media_(std::move(media)),
          titlesMessage_(titlesMessage),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ServicePushMonitor() override {
        Stop();
        if (wake_ >= 0) ::close(wake_);
    }

    void Start(HWND notifyWindow) override {
        Stop();
        Drain();
        if (media_) media_->Start(notifyWindow);
        thread_ = std::thread([this, notifyWindow] { Run(notifyWindow); });
    }

    void Stop() override {
        if (media_) media_->Stop();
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

    // The first generation seen is told too: a lookup may have completed between the panel's
    // own read and this subscription.
    void NoteTitles(HWND window, std::uint32_t generation) {
        if (!titlesMessage_ || titles_ == generation) return;
        titles_ = generation;
        SpindlePostMessage(window, titlesMessage_, 0, 0);
    }

    void Run(HWND window) {
        pthread_setname_np(pthread_self(), "service-watch");
        CdServiceConnection connection(folder_);
        for (;;) {
            cdservice::ServiceState state;
            if (!connection.Connected()) {
                if (!connection.Subscribe(&state, SUBSCRIBE_MS)) {
                    if (Sleep(RETRY_MS)) return;
                    continue;
                }
                NoteTitles(window, state.titles);
            }
            std::string line;
            const int got = connection.WaitPushed(&line, wake_);
            if (got == 0) return;
            if (got < 0) continue;
            if (cdservice::ParseState(line, &state)) {
                NoteTitles(window, state.titles);
                continue;
            }
            if (media_ || (line != cdservice::TRAY_OPEN && line != cdservice::TRAY_CLOSED))
                continue;
            DEV_BROADCAST_VOLUME volume;
            volume.dbcv_unitmask = 1u << WORK_DRIVE_INDEX;
            volume.dbcv_flags = DBTF_MEDIA;
            PostDeviceChange(
                window, line == cdservice::TRAY_OPEN ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                volume);
        }
    }

    std::string folder_;
    std::unique_ptr<MediaMonitor> media_;  // a real drive's own monitor; null: the tray is ours
    std::uint32_t titlesMessage_;
    std::optional<std::uint32_t> titles_;
    int wake_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MediaMonitor> CreateServicePushMonitor(const std::string& programFolder,
                                                       std::unique_ptr<MediaMonitor> media,
                                                       std::uint32_t titlesMessage) {
    return std::make_unique<ServicePushMonitor>(programFolder, std::move(media), titlesMessage);
}
