/*
 * Finds the input devices that have media keys and turns their kernel key events into remote key
 * codes for a sink. OpenMediaKeyDevices probes each device's key bitmap against KEY_MAP and
 * returns open descriptors, which an EvdevReader then owns and polls on its own thread. The same
 * table later translates each event. A pipe polled beside the devices lets the destructor wake the
 * thread, which must be joined before the descriptors are closed.
 */
#include "evdev_keys.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>

#include "platform/remote/remote_keys.h"

namespace kvx {

namespace {

// Several kernel keys may share a remote key. The transport flag matters only when a device is
// chosen: one with nothing but volume and mute keys is not used, but on a chosen device those keys
// are delivered as well.
struct KeyMapping {
    std::uint16_t kernelKey;
    std::uint32_t remoteKey;
    bool transport;  // its presence marks a device as a media-key device
};

// Digits are the remote controls' numeric keys, not a keyboard's number row, so that typing
// elsewhere never enters a track number.
constexpr KeyMapping KEY_MAP[] = {
    {KEY_PLAY, REMOTE_KEY_PLAY, true},
    {KEY_PLAYCD, REMOTE_KEY_PLAY, true},
    {KEY_PAUSE, REMOTE_KEY_PAUSE, false},
    {KEY_PAUSECD, REMOTE_KEY_PAUSE, true},
    {KEY_PLAYPAUSE, REMOTE_KEY_PLAY_PAUSE, true},
    {KEY_STOP, REMOTE_KEY_STOP, false},
    {KEY_STOPCD, REMOTE_KEY_STOP, true},
    {KEY_NEXTSONG, REMOTE_KEY_NEXT, true},
    {KEY_NEXT, REMOTE_KEY_NEXT, true},
    {KEY_PREVIOUSSONG, REMOTE_KEY_PREV, true},
    {KEY_PREVIOUS, REMOTE_KEY_PREV, true},
    {KEY_FASTFORWARD, REMOTE_KEY_SEEK_FORWARD, true},
    {KEY_FORWARD, REMOTE_KEY_SEEK_FORWARD, false},
    {KEY_REWIND, REMOTE_KEY_SEEK_BACKWARD, true},
    {KEY_VOLUMEUP, REMOTE_KEY_VOLUME_UP, false},
    {KEY_VOLUMEDOWN, REMOTE_KEY_VOLUME_DOWN, false},
    {KEY_MUTE, REMOTE_KEY_MUTE, false},
    {KEY_EJECTCD, REMOTE_KEY_EJECT, true},
    {KEY_EJECTCLOSECD, REMOTE_KEY_EJECT, true},
    {KEY_POWER, REMOTE_KEY_POWER, false},
    {KEY_POWER2, REMOTE_KEY_POWER, false},
    {KEY_NUMERIC_0, REMOTE_KEY_DIGIT_0 + 0, false},
    {KEY_NUMERIC_1, REMOTE_KEY_DIGIT_0 + 1, false},
    {KEY_NUMERIC_2, REMOTE_KEY_DIGIT_0 + 2, false},
    {KEY_NUMERIC_3, REMOTE_KEY_DIGIT_0 + 3, false},
    {KEY_NUMERIC_4, REMOTE_KEY_DIGIT_0 + 4, false},
    {KEY_NUMERIC_5, REMOTE_KEY_DIGIT_0 + 5, false},
    {KEY_NUMERIC_6, REMOTE_KEY_DIGIT_0 + 6, false},
    {KEY_NUMERIC_7, REMOTE_KEY_DIGIT_0 + 7, false},
    {KEY_NUMERIC_8, REMOTE_KEY_DIGIT_0 + 8, false},
    {KEY_NUMERIC_9, REMOTE_KEY_DIGIT_0 + 9, false},
};

// The division below rounds up so that bits 0 to KEY_MAX all fit: with KEY_MAX 767 and 64-bit
// words, (767 + 64) / 64 gives 12 words, exactly 768 bits.
constexpr std::size_t BITS_PER_WORD = sizeof(unsigned long) * 8;
using KeyBits = std::array<unsigned long, (KEY_MAX + BITS_PER_WORD) / BITS_PER_WORD>;

// With 64-bit words, bit 200 is bit 8 of word 3, as 200 = 3 * 64 + 8. The bit must not exceed
// KEY_MAX.
bool HasBit(const KeyBits& bits, unsigned bit) {
    return (bits[bit / BITS_PER_WORD] >> (bit % BITS_PER_WORD)) & 1u;
}

bool HasTransportKeys(int fd) {
    KeyBits bits{};
    // The kernel fills in one bit for each key the device can send. A file that does not answer
    // this call counts as having no transport keys.
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(bits)), bits.data()) < 0) return false;
    for (const auto& m : KEY_MAP) {
        if (m.transport && HasBit(bits, m.kernelKey)) return true;
    }
    return false;
}

}  // namespace

std::uint32_t RemoteKeyForKernelKey(std::uint16_t kernelKey) {
    for (const auto& m : KEY_MAP) {
        if (m.kernelKey == kernelKey) return m.remoteKey;
    }
    return 0;
}

std::vector<int> OpenMediaKeyDevices(const std::string& folder) {
    std::vector<int> fds;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return fds;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Searching backwards from position 0 can match only at the start of the name, so this
        // passes event3 but not mouse0.
        if (name.rfind("event", 0) != 0) continue;
        const std::string path = folder + "/" + name;
        // Non-blocking, so that a read with nothing pending returns EAGAIN instead of holding up
        // the reader thread and its other devices.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (HasTransportKeys(fd)) {
            fds.push_back(fd);
        } else {
            close(fd);
        }
    }
    closedir(dir);
    return fds;
}

EvdevReader::EvdevReader(std::vector<int> fds, Sink sink)
    : fds_(std::move(fds)), sink_(std::move(sink)) {
    int pipeFds[2];
    // Without the pipe the thread could not be woken to stop, so none is started: the object then
    // delivers nothing but still closes its devices. Both ends are stored before the thread
    // starts, because Run reads wakeRead_.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
        thread_ = std::thread(&EvdevReader::Run, this);
    }
}

EvdevReader::~EvdevReader() {
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] ssize_t n = write(wakeWrite_, &stop, 1);
        // Run changes fds_ when a device fails, so the descriptors may be touched only after the
        // join.
        thread_.join();
    }
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

// Reader thread.
void EvdevReader::Run() {
    pthread_setname_np(pthread_self(), "remote-keys");
    std::map<std::uint16_t, std::int32_t> repeats;  // by kernel key, while held
    for (;;) {
        // Built anew on each round, since a failed device leaves a -1 in fds_. The wake pipe is
        // always entry 0.
        std::vector<pollfd> polls{{wakeRead_, POLLIN, 0}};
        for (int fd : fds_) {
            if (fd >= 0) polls.push_back({fd, POLLIN, 0});
        }
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the devices, so a stop wins over keys that are still waiting.
        if (polls[0].revents) return;
        for (std::size_t i = 1; i < polls.size(); ++i) {
            if (!polls[i].revents) continue;
            input_event events[16];
            const ssize_t n = read(polls[i].fd, events, sizeof(events));
            // Zero, the end of the stream, is handled like a failure; only EAGAIN and EINTR leave
            // the device in use.
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // Gone (unplugged): stop polling it.
                for (int& fd : fds_) {
                    if (fd == polls[i].fd) {
                        close(fd);
                        // The mark keeps the device out of later polls and keeps the destructor
                        // from closing the same number twice, which could by then belong to
                        // another file.
                        fd = -1;
                    }
                }
                continue;
            }
            for (std::size_t e = 0; e < static_cast<std::size_t>(n) / sizeof(input_event); ++e) {
                const input_event& ev = events[e];
                if (ev.type != EV_KEY) continue;
                const std::uint32_t code = RemoteKeyForKernelKey(ev.code);
                if (!code) continue;
                if (ev.value == 1) {
                    repeats[ev.code] = 0;
                    sink_(code, REMOTE_KEY_PRESSED, 0);
                } else if (ev.value == 2) {
                    // A held key yields repeats 1, 2, 3 and so on after the press with 0. The
                    // counts go by kernel key, so two keys with the same remote code do not mix.
                    // If the press was never seen, the missing entry starts at 0 and the first
                    // repeat is still 1.
                    sink_(code, REMOTE_KEY_PRESSED, ++repeats[ev.code]);
                } else if (ev.value == 0) {
                    repeats.erase(ev.code);
                    sink_(code, REMOTE_KEY_RELEASED, 0);
                }
            }
        }
    }
}

}  // namespace kvx
