// The drive's state, its control file and log, and the CD-ROM ioctls of a Linux block device.
#include "support/test_drive/drive_state.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace testdrive {
namespace {

// Keeps the list of drives, built once from the environment, and changes their state on three
// prompts: the control file, ioctls and packet commands. Sync reads the control file when its
// stamp differs and passes new disc and tray lines to ChangeDisc and MoveTray, the same routines
// the program's own requests reach, so edits show only once Sync runs. DriveIoctl answers from
// that state and hands packet commands to RunPacket. Spin-up, slow ranges and streaming are real
// sleeps, while settling is a time that Ready compares with the clock. Apart from the list itself,
// callers hold the drive's mutex.
constexpr std::uint32_t FASTEST = 48;  // what speed 0 means
constexpr std::uint32_t SECTORS_PER_SECOND_1X = 75;

using OpenFn = int (*)(const char*, int, ...);
using StatFn = int (*)(const char*, struct stat*);

// RTLD_NEXT finds the next definition after this library's own, so opening the log does not come
// back through the interposed open. RealStat does the same for the control file.
int RealOpen(const char* path, int flags, mode_t mode) {
    static auto fn = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
    return fn(path, flags, mode);
}

int RealStat(const char* path, struct stat* st) {
    static auto fn = reinterpret_cast<StatFn>(::dlsym(RTLD_NEXT, "stat"));
    return fn(path, st);
}

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset.
    return v && *v ? v : fallback;
}

void SleepMs(std::uint64_t ms) {
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // An interrupted sleep leaves the time still to go in t, so a signal does not shorten the
    // wait.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Sets each fault back to its default before reading, so a line taken out of the file ends its
// fault. The disc and tray lines are collected first and acted on after the loop; when one is
// repeated, the last counts.
void ApplyControl(Drive& d, std::istream& in) {
    d.unreadable.clear();
    d.slow.clear();
    d.spinUpMs = 0;
    d.spinDownMs = 5000;
    d.settleMs = 0;
    d.streaming = d.gone = d.busy = d.denied = d.startNeeded = false;
    std::string tray, disc, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        SectorRange r;
        if (key == "tray") {
            words >> tray;
        } else if (key == "disc") {
            // Takes the rest of the line after the blanks, so a sheet's path may hold spaces.
            std::getline(words >> std::ws, disc);
        } else if (key == "unreadable" && words >> r.first >> r.count) {
            d.unreadable.push_back(r);
        } else if (key == "slow" && words >> r.first >> r.count >> r.ms) {
            d.slow.push_back(r);
        } else if (key == "spinup") {
            // With one number the spin-down time stays at the 5000 set above.
            words >> d.spinUpMs >> d.spinDownMs;
        } else if (key == "settle") {
            words >> d.settleMs;
        } else if (key == "stream") {
            d.streaming = true;
        } else if (key == "gone") {
            d.gone = true;
        } else if (key == "busy") {
            d.busy = true;
        } else if (key == "denied") {
            d.denied = true;
        } else if (key == "startneeded") {
            d.startNeeded = true;
        }
    }
    // Compared with what the file said last, not with the drive's state: changing a fault line
    // does not put the same disc in again. A missing line changes nothing but is remembered, so
    // the same disc named again later counts as new.
    if (disc != d.controlDisc) {
        d.controlDisc = disc;
        if (!disc.empty()) ChangeDisc(d, disc == "none" ? nullptr : &disc);
    }
    // Comes after the disc, so a file that changes both leaves the event of the tray's move. Words
    // other than open and closed move nothing.
    if (tray != d.controlTray) {
        d.controlTray = tray;
        if (tray == "open" || tray == "closed") MoveTray(d, tray == "open");
    }
}

}  // namespace

std::uint64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_nsec) / 1000000;
}

namespace {

// "a,b,c" as its entries, empty ones kept.
std::vector<std::string> Split(const std::string& list) {
    // Starts with one empty entry, so "a,,b" gives three and "" gives one. Keeping the empty ones
    // holds the lists in step with each other by position.
    std::vector<std::string> out(1);
    for (char c : list) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::vector<Drive*>& Drives() {
    // Built from the environment alone: nothing here may reach the interposed calls. Each list
    // has an entry per drive of SPINDLE_TEST_DRIVE, in its order. Never destroyed: calls made
    // while the process ends (a close in an exit handler) still come through here.
    static auto* const drives = new std::vector<Drive*>([] {
        const auto paths = Split(Env("SPINDLE_TEST_DRIVE", "/dev/sr7"));
        const auto controls = Split(Env("SPINDLE_TEST_DRIVE_CONTROL", ""));
        const auto logs = Split(Env("SPINDLE_TEST_DRIVE_LOG", ""));
        const auto discs = Split(Env("SPINDLE_TEST_DRIVE_DISC", ""));
        // A list shorter than the paths gives "" for the rest, meaning no control file, log or
        // starting disc.
        auto at = [](const std::vector<std::string>& list, std::size_t i) {
            return i < list.size() ? list[i] : std::string();
        };
        std::vector<Drive*> all;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto* d = new Drive;  // lives as long as the process; never destroyed under a caller
            d->path = paths[i];
            d->index = int(i);
            d->control = at(controls, i);
            d->logPath = at(logs, i);
            // Holds the starting disc only until the first Sync, which puts it in and clears the
            // field.
            d->controlDisc = at(discs, i);
            all.push_back(d);
        }
        return all;
    }());
    return *drives;
}

}  // namespace

Drive* DriveAt(const char* path) {
    if (!path) return nullptr;
    for (Drive* d : Drives()) {
        // Compares the text of the path exactly; a symlink to the node does not match.
        if (d->path == path) return d;
    }
    return nullptr;
}

Drive& DriveNumber(int index) {
    return *Drives()[std::size_t(index)];
}

int DriveCount() {
    return int(Drives().size());
}

bool IsOtherDriveNode(const char* path) {
    // Needs at least one digit and nothing but digits after the prefix: "/dev/sr0" passes,
    // "/dev/sr" and "/dev/sr0p1" do not.
    if (!path || std::strncmp(path, "/dev/sr", 7) != 0 || !path[7]) return false;
    for (const char* p = path + 7; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return !DriveAt(path);
}

void Log(Drive& d, const std::string& text) {
    if (d.logPath.empty()) return;
    // Opened at the first line and kept open. When it cannot be opened the line is dropped and the
    // next call tries again, so logging never fails the caller.
    if (d.logFd < 0)
        d.logFd = RealOpen(d.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (d.logFd < 0) return;
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    char stamp[48];
    // Milliseconds with microseconds as the fraction: 12 s and 345678000 ns print as 12345.678.
    std::snprintf(stamp, sizeof stamp, "%lld.%03ld ",
                  (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000, (t.tv_nsec / 1000) % 1000);
    const std::string line = stamp + text + "\n";
    [[maybe_unused]] auto n = ::write(d.logFd, line.data(), line.size());
}

void Sync(Drive& d) {
    // Put in here rather than when the list is built, because loading the sheet opens files, which
    // must not happen while Drives() is still being set up.
    if (!d.started) {
        d.started = true;
        if (!d.controlDisc.empty()) {
            const std::string cue = d.controlDisc;
            ChangeDisc(d, &cue);
            d.controlDisc.clear();  // the control file's own line still counts as a change
            d.event = EV_NONE;      // a disc already in the drive at start is no news
            d.mediaChanged = false;
        }
    }
    if (d.control.empty()) return;
    struct stat st {};
    // A control file that is missing leaves the drive as the last one set it.
    if (RealStat(d.control.c_str(), &st) != 0) return;
    const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The inode catches a file replaced by another of the same time and size, the size a rewrite
    // within one time step.
    if (stamp == d.controlStamp && std::int64_t(st.st_ino) == d.controlIno &&
        std::int64_t(st.st_size) == d.controlSize)
        return;
    // Noted before the file is read, so a write during the reading gives a different stamp and is
    // picked up by the next Sync.
    d.controlStamp = stamp;
    d.controlIno = std::int64_t(st.st_ino);
    d.controlSize = std::int64_t(st.st_size);
    std::ifstream in(d.control);
    ApplyControl(d, in);
    Log(d, "control changed");
}

bool Ready(const Drive& d) {
    return d.hasDisc && !d.trayOpen && NowMs() >= d.readyAtMs;
}

// Leaves the tray where it is. A sheet that does not load counts as an empty drive, with the
// reason in the log; d.disc is meaningful only while hasDisc is set.
void ChangeDisc(Drive& d, const std::string* cue) {
    d.readyAtMs = NowMs() + d.settleMs;
    d.hasDisc = false;
    d.spinning = d.stoppedByCommand = false;
    if (cue) {
        std::string error;
        d.hasDisc = LoadCueSheet(*cue, &d.disc, &error);
        if (!d.hasDisc) Log(d, "disc unusable: " + error);
    }
    d.mediaChanged = true;
    d.event = d.hasDisc ? EV_NEW_MEDIA : EV_MEDIA_REMOVAL;
    Log(d, std::string("disc ") + (cue ? *cue : "none"));
}

void MoveTray(Drive& d, bool open) {
    // A tray already there returns before anything is touched: no event, no media change and no
    // new settling time.
    if (d.trayOpen == open) return;
    d.trayOpen = open;
    d.readyAtMs = NowMs() + d.settleMs;
    d.spinning = d.stoppedByCommand = false;
    d.mediaChanged = true;
    // Closing on a disc reports new media even when it is the same disc, since hasDisc stays set
    // while the tray is open. Closing an empty tray drops the pending event.
    d.event = open ? EV_MEDIA_REMOVAL : d.hasDisc ? EV_NEW_MEDIA : EV_NONE;
    Log(d, open ? "tray opens" : "tray closes");
}

void SpinUp(Drive& d) {
    const std::uint64_t now = NowMs();
    // A disc left unread for longer than spinDownMs has come to rest even though `spinning` is
    // still set. With 5000 and a last read at 10000, a read at 15000 goes straight on and one at
    // 15001 waits.
    if (d.spinUpMs && (!d.spinning || now - d.lastMediaMs > d.spinDownMs)) {
        Log(d, "spin-up " + std::to_string(d.spinUpMs) + " ms");
        SleepMs(d.spinUpMs);
    }
    d.spinning = true;
    d.stoppedByCommand = false;
    // Taken again after the sleep, so that the spin-up does not count as idle time.
    d.lastMediaMs = NowMs();
}

void SpinUpNewDisc(Drive& d) {
    if (!d.spinning && !d.stoppedByCommand) SpinUp(d);
}

void SpinDown(Drive& d) {
    if (d.spinning) Log(d, "spins down");
    d.spinning = false;
    // Set even when the disc was already at rest, so startneeded also holds after a stop that
    // changed nothing else.
    d.stoppedByCommand = true;
}

void WaitForMedia(Drive& d, std::uint32_t first, std::uint32_t count) {
    SpinUp(d);
    for (const auto& r : d.slow) {
        // Added once for each range the read touches, not per sector: 20 sectors inside a 200 ms
        // range cost 200 ms.
        if (r.Meets(first, count)) SleepMs(r.ms);
    }
    if (d.streaming) {
        const std::uint32_t x = d.speed ? d.speed : FASTEST;
        // In microseconds, as short reads at high speed take only a few milliseconds: 27 sectors
        // at 48x are 27000000 / 3600 = 7500.
        const std::uint64_t us = std::uint64_t(count) * 1000000 / (SECTORS_PER_SECOND_1X * x);
        timespec t{time_t(us / 1000000), long(us % 1000000) * 1000L};
        while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    d.lastMediaMs = NowMs();
}

// Requests that need the disc fail with ENOMEDIUM while the tray is open, the drive is empty or
// the disc is still settling.
int DriveIoctl(Drive& d, unsigned long request, void* arg) {
    const bool ready = Ready(d);
    auto needDisc = [&] {
        if (ready) return true;
        errno = ENOMEDIUM;
        return false;
    };
    const DriveDisc& disc = d.disc;
    switch (request) {
        case CDROM_DRIVE_STATUS:
            // The order matters: an open tray is reported as open whether or not a disc lies in
            // it.
            return d.trayOpen   ? DS_TRAY_OPEN
                   : !d.hasDisc ? DS_NO_DISC
                   : Ready(d)   ? DS_DISC_OK
                                : DS_NOT_READY;
        case CDROM_MEDIA_CHANGED: {
            // Kept apart from d.event, so reading the change here does not use up the event a
            // packet command polls for, nor the other way round.
            const bool changed = d.mediaChanged;
            d.mediaChanged = false;
            return changed ? 1 : 0;
        }
        case CDROM_DISC_STATUS: {
            if (!needDisc()) return -1;
            bool audio = false, data = false;
            for (const auto& t : disc.tracks) (t.audio ? audio : data) = true;
            return audio && data ? CDS_MIXED : audio ? CDS_AUDIO : CDS_DATA_1;
        }
        case CDROM_GET_CAPABILITY:
            return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED |
                   CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET;
        case CDROM_SELECT_SPEED:
            // The argument is the speed itself, not a pointer, and in multiples of 1x, unlike the
            // kB/s of the packet command.
            d.speed = std::uint32_t(reinterpret_cast<std::uintptr_t>(arg));
            return 0;
        case CDROMEJECT:
            MoveTray(d, true);
            return 0;
        case CDROMCLOSETRAY:
            MoveTray(d, false);
            return 0;
        case CDROMSTOP:
            SpinDown(d);
            return 0;
        case CDROMSTART:
            if (!needDisc()) return -1;
            SpinUp(d);
            return 0;
        // Accepted without keeping any state, so an eject after a lock still opens the tray.
        case CDROM_LOCKDOOR:
        case BLKRRPART:
            return 0;
        case SCSI_IOCTL_GET_BUS_NUMBER:
            *static_cast<int*>(arg) = 7;
            return 0;
        case SCSI_IOCTL_GET_IDLUN: {
            auto* id = static_cast<int*>(arg);  // host, channel, lun, target; then a unique id
            // The host number in the top byte is the same 7 that SCSI_IOCTL_GET_BUS_NUMBER gives;
            // the two have to agree.
            id[0] = (7 << 24) | 0;
            id[1] = 7;
            return 0;
        }
        case CDROMREADTOCHDR: {
            if (!needDisc()) return -1;
            // The header read pays for the spin-up of a new disc; the entry reads below do not
            // wait.
            SpinUpNewDisc(d);
            auto* h = static_cast<cdrom_tochdr*>(arg);
            h->cdth_trk0 = 1;
            h->cdth_trk1 = std::uint8_t(disc.tracks.size());
            return 0;
        }
        case CDROMREADTOCENTRY: {
            if (!needDisc()) return -1;
            auto* e = static_cast<cdrom_tocentry*>(arg);
            std::uint32_t lba = 0;
            bool audio = true;
            // The lead-out is no track of its own and takes the type of the last one.
            if (e->cdte_track == CDROM_LEADOUT) {
                lba = disc.leadOut;
                audio = !disc.tracks.back().audio ? false : true;
            } else if (e->cdte_track >= 1 && e->cdte_track <= disc.tracks.size()) {
                const auto& t = disc.tracks[e->cdte_track - 1];
                lba = t.start;
                audio = t.audio;
            } else {
                errno = EINVAL;
                return -1;
            }
            e->cdte_adr = 1;
            e->cdte_ctrl = audio ? 0 : CDROM_DATA_TRACK;
            e->cdte_datamode = audio ? 0 : 1;
            // The caller chooses the address form; any value but CDROM_MSF gets the sector number.
            // Sector 4350 in MSF is 4500 frames, 1:00:00.
            if (e->cdte_format == CDROM_MSF) {
                const std::uint32_t a = lba + 150;
                e->cdte_addr.msf = {std::uint8_t(a / 4500), std::uint8_t(a / 75 % 60),
                                    std::uint8_t(a % 75)};
            } else {
                e->cdte_addr.lba = int(lba);
            }
            return 0;
        }
        case CDROMMULTISESSION: {
            if (!needDisc()) return -1;
            auto* m = static_cast<cdrom_multisession*>(arg);
            // The flag says whether the address counts: a disc of one session gives 0 and sector
            // 0.
            m->xa_flag = disc.lastSessionStart ? 1 : 0;
            const std::uint32_t lba = disc.lastSessionStart;
            if (m->addr_format == CDROM_MSF) {
                const std::uint32_t a = lba + 150;
                m->addr.msf = {std::uint8_t(a / 4500), std::uint8_t(a / 75 % 60),
                               std::uint8_t(a % 75)};
            } else {
                m->addr_format = CDROM_LBA;
                m->addr.lba = int(lba);
            }
            return 0;
        }
        case CDROM_SEND_PACKET:
            return RunPacket(d, arg);
        default:
            errno = ENOTTY;
            return -1;
    }
}

}  // namespace testdrive
