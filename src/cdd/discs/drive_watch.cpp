// The media event status (GET EVENT STATUS NOTIFICATION, polled, media class) tells tray and
// medium in one command without touching the disc; drives without it are asked their status
// and the kernel's change flag instead. A disc at rest is stopped with START STOP UNIT, the
// CD-ROM stop call where the drive takes no commands.
#include "cdd/discs/drive_watch.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

std::uint64_t NowMs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

bool IsGone(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV;
}

}  // namespace

unsigned SpinDownSetting(const char* value) {
    constexpr unsigned DEFAULT_MS = 30000;
    if (!value || !*value) return DEFAULT_MS;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value, &end, 10);
    return *end == '\0' && *value != '-' && ms <= 24ul * 3600 * 1000 ? unsigned(ms) : DEFAULT_MS;
}

DriveWatch::DriveWatch(std::string path, unsigned periodMs, unsigned restMs)
    : path_(std::move(path)), periodMs_(periodMs), restMs_(restMs) {
    Seen first;
    Look(&first);
    seen_ = first;
    seen_.generation = 1;
    thread_ = std::thread([this] { Run(); });
}

DriveWatch::~DriveWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void DriveWatch::OnChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

DriveWatch::Seen DriveWatch::Now() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool DriveWatch::Look(Seen* seen) {
    bool event = false;
    auto gone = [&] {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        seen->known = seen->gone = true;
        return false;
    };
    if (fd_ < 0) {
        // Without O_NONBLOCK an open would wait for a disc, and lock or close the tray.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            if (IsGone(errno)) return gone();
            seen->known = false;  // busy or not allowed: opening the disc will say which
            return false;
        }
    }
    std::uint8_t status[8] = {};
    request_sense sense{};
    cdrom_generic_command command{};
    command.cmd[0] = 0x4A;  // GET EVENT STATUS NOTIFICATION
    command.cmd[1] = 1;     // polled
    command.cmd[4] = 0x10;  // media events
    command.cmd[8] = sizeof status;
    command.buffer = status;
    command.buflen = sizeof status;
    command.sense = &sense;
    command.data_direction = CGC_DATA_READ;
    command.quiet = 1;
    command.timeout = 5000;
    const int rc = ::ioctl(fd_, CDROM_SEND_PACKET, &command);
    if (rc < 0 && IsGone(errno)) return gone();
    if (rc == 0 && !(status[2] & 0x80) && (status[2] & 7) == 4) {
        seen->known = true;
        seen->gone = false;
        seen->trayOpen = status[5] & 1;
        seen->present = (status[5] & 2) && !seen->trayOpen;
        const int code = status[4] & 0x0F;  // 2 new medium, 3 removed, 4 changed
        event = code >= 2 && code <= 4;
    } else {
        const int drive = ::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        if (drive < 0) {
            if (IsGone(errno)) return gone();
            seen->known = false;
            return false;
        }
        seen->known = true;
        seen->gone = false;
        seen->trayOpen = drive == CDS_TRAY_OPEN;
        seen->present = drive == CDS_DISC_OK;
        event = ::ioctl(fd_, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1;
    }
    return event;
}

void DriveWatch::Apply(const Seen& looked, bool mediaEvent) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        const bool differs = looked.known != seen_.known || looked.gone != seen_.gone ||
                             looked.trayOpen != seen_.trayOpen || looked.present != seen_.present;
        if (!differs && !mediaEvent) return;
        // A drive that could not be asked before and holds a disc now may hold the disc that
        // was opened meanwhile: only news of the medium makes that a new disc.
        const bool sameDisc = !seen_.known && looked.present && !mediaEvent;
        const std::uint64_t generation = seen_.generation + (sameDisc ? 0 : 1);
        seen_ = looked;
        seen_.generation = generation;
        changed = changed_;
    }
    if (changed) changed();
}

DriveWatch::Seen DriveWatch::Refresh() {
    {
        std::lock_guard look(looking_);
        Seen looked;
        const bool event = Look(&looked);
        Apply(looked, event);
    }
    return Now();
}

void DriveWatch::Reading() {
    lastReadMs_ = NowMs();
    Used();
}

void DriveWatch::Used() {
    lastUseMs_ = NowMs();
    if (rested_.exchange(false)) {
        std::lock_guard look(looking_);
        StartUnit(true);
    }
}

bool DriveWatch::StartUnit(bool start) {
    if (fd_ < 0) return false;
    request_sense sense{};
    cdrom_generic_command command{};
    command.cmd[0] = 0x1B;  // START STOP UNIT, waiting for the disc; no tray movement
    command.cmd[4] = start ? 1 : 0;
    command.sense = &sense;
    command.data_direction = CGC_DATA_NONE;
    command.quiet = 1;
    command.timeout = 20000;  // a spin-up takes seconds
    if (::ioctl(fd_, CDROM_SEND_PACKET, &command) == 0) return true;
    return ::ioctl(fd_, start ? CDROMSTART : CDROMSTOP) == 0;
}

void DriveWatch::RestWhenUnused() {
    std::uint64_t used = lastUseMs_;
    if (!restMs_ || !used || NowMs() - used < restMs_) return;
    // A read that comes meanwhile keeps the disc in use, and the next rest is its own.
    if (!lastUseMs_.compare_exchange_strong(used, 0)) return;
    const Seen seen = Now();
    if (!seen.known || seen.gone || !seen.present) return;
    // Marked before the stop: a read that comes meanwhile waits for it, then starts the disc.
    std::lock_guard look(looking_);
    rested_ = true;
    if (!StartUnit(false)) rested_ = false;
}

void DriveWatch::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // While the disc plays the drive is spinning anyway, and a tray opened must stop the
        // sound within half a second: the reader reads many times a second while it plays.
        const bool playing = NowMs() - lastReadMs_ < std::uint64_t(periodMs_);
        wake_.wait_for(lock, std::chrono::milliseconds(playing ? periodMs_ / 4 : periodMs_));
        if (stop_) break;
        lock.unlock();
        Refresh();
        RestWhenUnused();
        lock.lock();
    }
}
