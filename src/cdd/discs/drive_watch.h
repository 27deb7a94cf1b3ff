// What a real drive holds, watched from a thread of its own with the one call that never spins
// a drive up (the media event status), so that a tray opened with the drive's button, a disc
// taken out or put in, or the drive unplugged is seen within a second, playing or not. A disc
// left unread for a while (stopped or paused) is let spin down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// How long a disc stopped or paused keeps spinning, in ms, from SPINDLE_SPIN_DOWN_MS: 30 s unless
// set to a number; 0 leaves it to the drive.
unsigned SpinDownSetting(const char* value);

class DriveWatch {
public:
    struct Seen {
        bool known = false;  // false while the node cannot be opened (busy, no permission)
        bool gone = false;   // the device has gone away (unplugged, powered off)
        bool trayOpen = false;
        bool present = false;          // a disc in a closed tray
        std::uint64_t generation = 0;  // changes with every change of tray or medium
    };

    // Looks once at once, then every `periodMs` on its thread. A disc used and then left unread
    // for `restMs` is stopped (0: never; the drive's own timer still may).
    explicit DriveWatch(std::string path, unsigned periodMs = 1000, unsigned restMs = 0);
    ~DriveWatch();
    DriveWatch(const DriveWatch&) = delete;
    DriveWatch& operator=(const DriveWatch&) = delete;

    // Any thread. `changed` runs on the watch's thread after every change.
    void OnChange(std::function<void()> changed);
    Seen Now() const;
    // Looks now, on the caller's thread (one command to the drive), and says what it saw.
    Seen Refresh();
    // Any thread: the disc is being read (played), so the watch looks twice as often for a
    // while; an idle drive is asked once a period.
    void Reading();
    // Any thread: the disc is about to be used without being played (opened), so it is let
    // rest afterwards too. Both this and Reading start a disc that was stopped at rest first:
    // some drives read a stopped disc only once told to start it.
    void Used();

private:
    void Run();
    bool Look(Seen* seen);  // true when the drive reported news of its medium
    void Apply(const Seen& looked, bool mediaEvent);
    void RestWhenUnused();
    bool StartUnit(bool start);  // START STOP UNIT on the watch's descriptor; false if refused

    std::string path_;
    unsigned periodMs_;
    std::mutex looking_;  // one look at a time; held over fd_
    int fd_ = -1;         // the watch's own descriptor
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Seen seen_;
    bool stop_ = false;
    unsigned restMs_;
    std::atomic<std::uint64_t> lastReadMs_{0};
    std::atomic<std::uint64_t> lastUseMs_{0};  // 0: at rest, or never used
    std::atomic<bool> rested_{false};          // stopped by the watch, not started since
    std::function<void()> changed_;
    std::thread thread_;
};
