// An image drive's tray moves only in the service; a connection that watches it turns each move
// into the removal (tray opened) or arrival (tray closed) a real drive would send. Own thread.
#include <atomic>
#include <thread>

#include "framework/frame_window.h"
#include "framework/messages.h"
#include "platform/cdaudio/service_drive.h"
#include "platform/drive/drive.h"

namespace {

class TrayMediaMonitor final : public MediaMonitor {
public:
    explicit TrayMediaMonitor(std::string folder) : folder_(std::move(folder)) {}
    ~TrayMediaMonitor() override { Stop(); }

    void Start(HWND notifyWindow) override {
        Stop();
        stop_ = false;
        thread_ = std::thread([this, notifyWindow] { Run(notifyWindow); });
    }

    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run(HWND window) {
        CdServiceConnection connection(folder_);
        while (!stop_) {
            if (!connection.Connected() && !connection.Call("WATCH", nullptr, 300)) {
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::string line;
            if (connection.ReadEvent(&line, 100) != 1) continue;
            if (line != "TRAY 1" && line != "TRAY 0") continue;
            DEV_BROADCAST_VOLUME volume;
            volume.dbcv_unitmask = 1u << kWorkDriveIndex;
            volume.dbcv_flags = DBTF_MEDIA;
            PostDeviceChange(
                window, line == "TRAY 1" ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL, volume);
        }
    }

    std::string folder_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MediaMonitor> CreateTrayMediaMonitor(const std::string& programFolder) {
    return std::make_unique<TrayMediaMonitor>(programFolder);
}
