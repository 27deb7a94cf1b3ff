// The test drives' state behind their device nodes: the disc in the tray, the faults set through
// each drive's control file, and the log of every call. The drives are the process's, shared by
// all its threads; one mutex each.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_drive/drive_disc.h"

namespace testdrive {

struct SectorRange {
    std::uint32_t first = 0, count = 0;
    std::uint32_t ms = 0;  // slow ranges: added to each read that touches the range
    bool Holds(std::uint32_t s) const { return s >= first && s - first < count; }
    bool Meets(std::uint32_t s, std::uint32_t n) const {
        return s < first + count && first < s + n;
    }
};

// Linux CD-ROM drive status codes (CDROM_DRIVE_STATUS).
enum : int { DS_NO_DISC = 1, DS_TRAY_OPEN = 2, DS_NOT_READY = 3, DS_DISC_OK = 4 };
// Media event codes of GET EVENT STATUS NOTIFICATION.
enum : std::uint8_t { EV_NONE = 0, EV_EJECT_REQUEST = 1, EV_NEW_MEDIA = 2, EV_MEDIA_REMOVAL = 3 };

struct Drive {
    std::recursive_mutex mutex;
    std::string path;      // the node the drive answers for
    int index = 0;         // its place in SPINDLE_TEST_DRIVE
    bool started = false;  // the disc it starts with has been put in
    std::string control;   // the control file, "" when none
    std::string logPath;
    int logFd = -1;

    DriveDisc disc;
    bool hasDisc = false;
    bool trayOpen = false;
    bool mediaChanged = false;     // for CDROM_MEDIA_CHANGED, cleared when read
    std::uint8_t event = EV_NONE;  // the media event not yet reported
    std::uint32_t speed = 0;       // in 1x units; 0: the drive's fastest
    bool spinning = false;
    std::uint64_t lastMediaMs = 0;  // the last sector read

    // Faults, replaced whenever the control file changes.
    std::vector<SectorRange> unreadable, slow;
    std::uint32_t spinUpMs = 0, spinDownMs = 5000;
    std::uint32_t settleMs = 0;  // a disc put in is not ready this long ("becoming ready")
    std::uint64_t readyAtMs = 0;
    bool streaming = false, gone = false, busy = false, denied = false;
    bool startNeeded = false;  // a disc stopped by a command reads only once started again
    bool stoppedByCommand = false;

    // What the control file last said about the tray and the disc: they are events, acted on
    // when the line changes, so the program may move the tray in between.
    std::string controlTray, controlDisc;
    std::int64_t controlStamp = -1, controlIno = -1, controlSize = -1;
};

// The drive answering for `path`, nullptr for any other path. Locks nothing; take Drive::mutex.
Drive* DriveAt(const char* path);
Drive& DriveNumber(int index);  // 0 to DriveCount() - 1
int DriveCount();
// A CD drive's node of the machine (/dev/srN) that is none of the test drives: hidden, so that
// the test drives are the only drives a program finds.
bool IsOtherDriveNode(const char* path);
// Under the lock: a disc in a closed tray that has settled after it was put in.
bool Ready(const Drive& d);
// Under the lock: re-reads the control file when it changed.
void Sync(Drive& d);
// Under the lock: one log line, "<monotonic ms> <text>".
void Log(Drive& d, const std::string& text);
std::uint64_t NowMs();
// Under the lock: the waits a read of `count` sectors from `first` costs (spin-up, slow ranges,
// streaming at the set speed).
void WaitForMedia(Drive& d, std::uint32_t first, std::uint32_t count);
// Under the lock: the disc spun up (waiting the spin-up when it was at rest), or stopped.
void SpinUp(Drive& d);
void SpinDown(Drive& d);
// Under the lock: before the first table read of a disc put in, which a drive reads only once it
// has spun the disc up. A disc stopped by a command answers from the table read before.
void SpinUpNewDisc(Drive& d);
// Under the lock: a disc put in or taken out (nullptr); sets the media change and event.
void ChangeDisc(Drive& d, const std::string* cue);
void MoveTray(Drive& d, bool open);

// Handles CDROM_SEND_PACKET's command; returns 0, or -1 with errno set.
int RunPacket(Drive& d, void* cgc);
// The command's name for the log, nullptr for one the drive does not know.
const char* PacketName(std::uint8_t op);
// The block device's own ioctls; returns the ioctl's result, or -1 with errno set.
int DriveIoctl(Drive& d, unsigned long request, void* arg);

}  // namespace testdrive
