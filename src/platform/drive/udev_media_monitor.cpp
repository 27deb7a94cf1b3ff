// A udev monitor thread: a media change on the drive's node becomes arrival (a disc is there
// afterwards) or removal. Runs on its own thread; reaches the panel only by posting.
#include "platform/drive/udev_media_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "framework/frame_window.h"
#include "framework/messages.h"
#include "platform/drive/drive.h"

namespace {

// udev objects are reference counted; each deleter gives back the one reference its unique_ptr
// owns.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
};
struct MonitorDeleter {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct DeviceDeleter {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// A property the event does not carry comes back as null and counts as no match, so strcmp is not
// reached with null.
bool Is(udev_device* d, const char* property, const char* value) {
    const char* v = udev_device_get_property_value(d, property);
    return v && std::strcmp(v, value) == 0;
}

class UdevMediaMonitor final : public MediaMonitor {
public:
    explicit UdevMediaMonitor(std::string node) : node_(std::move(node)) {}
    ~UdevMediaMonitor() override { Stop(); }

    void Start(HWND notifyWindow) override {
        // The previous thread must be joined and its eventfd closed before the members are
        // replaced; assigning to a std::thread that is still joinable would end the program.
        Stop();
        std::unique_ptr<udev, UdevDeleter> u(udev_new());
        if (!u) return;
        // The "udev" source delivers events after udev's rules have run, so the properties that
        // Run tests are already filled in.
        std::unique_ptr<udev_monitor, MonitorDeleter> mon(
            udev_monitor_new_from_netlink(u.get(), "udev"));
        if (!mon ||
            udev_monitor_filter_add_match_subsystem_devtype(mon.get(), "block", "disk") < 0 ||
            udev_monitor_enable_receiving(mon.get()) < 0) {
            return;
        }
        // The udev handles stay in locals until nothing before the thread start can fail, so a
        // failed Start returns with no thread and empty members.
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) return;
        udev_ = std::move(u);
        monitor_ = std::move(mon);
        thread_ = std::thread([this, notifyWindow] { Run(notifyWindow); });
    }

    void Stop() override {
        // The thread uses monitor_ and stop_ until it returns, so the join comes before the close
        // and the resets. A second Stop finds nothing to join and stop_ at -1, and does nothing.
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        stop_ = -1;
        monitor_.reset();
        udev_.reset();
    }

private:
    void Run(HWND window) {
        pthread_setname_np(pthread_self(), "drive-media");
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_.get()), POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) continue;
            // Looked at before the device, so once Stop has signalled, a media event waiting at
            // the same time is not posted.
            if (fds[1].revents & POLLIN) return;
            std::unique_ptr<udev_device, DeviceDeleter> dev(
                udev_monitor_receive_device(monitor_.get()));
            if (!dev) continue;
            const char* node = udev_device_get_devnode(dev.get());
            const char* action = udev_device_get_action(dev.get());
            // The node is compared as text: with node_ "/dev/sr0", an event for "/dev/sr1" is
            // dropped, and a symlink to the drive would not match either.
            if (!node || node_ != node || !action || std::strcmp(action, "change") != 0) continue;
            if (!Is(dev.get(), "DISK_MEDIA_CHANGE", "1")) continue;
            DEV_BROADCAST_VOLUME volume;
            volume.dbcv_unitmask = 1u << WORK_DRIVE_INDEX;
            volume.dbcv_flags = DBTF_MEDIA;
            // An event without this property counts as a removal, since Is returns false for a
            // missing one.
            const bool present = Is(dev.get(), "ID_CDROM_MEDIA", "1");
            PostDeviceChange(window, present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                             volume);
        }
    }

    std::string node_;
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor_;
    int stop_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MediaMonitor> CreateUdevMediaMonitor(const std::string& deviceNode) {
    return std::make_unique<UdevMediaMonitor>(deviceNode);
}
