// The calls the C library takes for a device node, answered for the test drives' paths and
// passed on for every other: loaded with LD_PRELOAD, it makes each path a CD-ROM block device.
// The machine's own CD drives are hidden meanwhile.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <grp.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "support/test_drive/drive_state.h"

using testdrive::Drive;

namespace {

// The wrapped calls first ask whether their path (IsOurPath) or descriptor (IsOurFd) belongs to a
// test drive, and hand the call to the next definition if it does not. For a drive, open gives out
// a descriptor and records it in owner and at, the two tables through which later calls find the
// drive and its read position; close clears the owner entry. Open, stat, read and ioctl on a drive
// take its mutex, then run Sync, and only then look at its state and log the outcome. Both tables
// are indexed by descriptor number, so a number of MOST_FDS or more is never a drive's.
constexpr int MOST_FDS = 65536;
// Static storage starts at zero, which therefore has to mean "no drive"; that is why drive 0 is
// stored as 1 and DriveOf subtracts one again.
std::atomic<int> owner[MOST_FDS];        // the drive's index + 1 for descriptors of a drive
std::atomic<std::int64_t> at[MOST_FDS];  // their read positions

// The next definition of a call (the C library's), looked up once per call site.
#define Real(type)                                                               \
    [](const char* name) {                                                       \
        static const auto fn = reinterpret_cast<type>(::dlsym(RTLD_NEXT, name)); \
        return fn;                                                               \
    }

bool IsOurPath(const char* path) {
    return testdrive::DriveAt(path) != nullptr;
}

bool IsOurFd(int fd) {
    // The range test comes before the table lookup, which would otherwise read outside owner for
    // -1 or a very high descriptor.
    return fd >= 0 && fd < MOST_FDS && owner[fd].load() > 0;
}

// Call it only once IsOurPath holds: the pointer is dereferenced without a test.
Drive& DriveOf(const char* path) {
    return *testdrive::DriveAt(path);
}

// Call it only while IsOurFd holds. For a descriptor without an owner the subtraction would ask
// for drive -1.
Drive& DriveOf(int fd) {
    return testdrive::DriveNumber(owner[fd].load() - 1);
}

// A stat of another CD drive's node finds none.
int Hidden() {
    errno = ENOENT;
    return -1;
}

// Gives the name a request has in the log. In NAME the case label expands to the request's number
// while #r keeps the macro's spelling, so CDROMEJECT is logged as "CDROMEJECT"; a request not in
// the list appears in hex, such as "ioctl-0x1234".
std::string Describe(unsigned long request) {
    switch (request) {
#define NAME(r) \
    case r:     \
        return #r
        NAME(CDROM_DRIVE_STATUS);
        NAME(CDROM_MEDIA_CHANGED);
        NAME(CDROM_DISC_STATUS);
        NAME(CDROM_GET_CAPABILITY);
        NAME(CDROM_SELECT_SPEED);
        NAME(CDROMEJECT);
        NAME(CDROMCLOSETRAY);
        NAME(CDROM_LOCKDOOR);
        NAME(CDROMSTOP);
        NAME(CDROMSTART);
        NAME(BLKRRPART);
        NAME(SCSI_IOCTL_GET_BUS_NUMBER);
        NAME(SCSI_IOCTL_GET_IDLUN);
        NAME(CDROMREADTOCHDR);
        NAME(CDROMREADTOCENTRY);
        NAME(CDROMMULTISESSION);
        NAME(CDROM_SEND_PACKET);
#undef NAME
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "ioctl-0x%lx", request);
            return hex;
        }
    }
}

// The lookup runs once, on the first stat, and the static keeps the number for the rest of the
// process. Only the gid is copied out, as getgrnam's record may be overwritten by a later lookup.
// A system without a cdrom group gets group 0.
gid_t DriveGroup() {
    static gid_t gid = [] {
        const group* g = ::getgrnam("cdrom");
        return g ? g->gr_gid : gid_t(0);
    }();
    return gid;
}

// The fields not set here stay zero from the memset, among them owner, size and times. The device
// number and inode are derived from the drive's index, so two drives are never taken for the same
// node: index 0 gives 11:7 and inode 77001, index 1 gives 11:8 and 77002.
void FillStat(const Drive& d, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFBLK | 0660;
    st->st_rdev = makedev(11, 7 + unsigned(d.index));
    st->st_dev = makedev(0, 5);
    st->st_ino = 77001 + ino_t(d.index);
    st->st_nlink = 1;
    st->st_gid = DriveGroup();
    st->st_blksize = 2048;
}

// The node's stat: the node is gone with the device.
int StatOurs(Drive& d, const char* call, struct stat* st) {
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    testdrive::Sync(d);
    if (d.gone) {
        testdrive::Log(d, std::string(call) + " -> ENOENT");
        // Set after Log, so that nothing done while logging can replace the value the caller sees.
        errno = ENOENT;
        return -1;
    }
    FillStat(d, st);
    testdrive::Log(d, std::string(call) + " -> 0");
    return 0;
}

// Returns a real descriptor, opened on /dev/null, so that the kernel reserves the number and no
// other open in the process can get it. The caller's access mode is not carried over: of its flags
// only O_CLOEXEC reaches the real open, the rest show up in the log.
int OpenOurs(Drive& d, const char* call, int flags) {
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    testdrive::Sync(d);
    char text[96];
    std::snprintf(text, sizeof text, "%s flags=0x%x", call, flags);
    // The order decides when several states are set at once: a drive both gone and busy reports
    // ENXIO, one both busy and denied reports EBUSY.
    int error = d.gone ? ENXIO : d.busy ? EBUSY : d.denied ? EACCES : 0;
    int fd = -1;
    if (!error) {
        fd = Real(int (*)(const char*, int, ...))("open")("/dev/null",
                                                          O_RDONLY | (flags & O_CLOEXEC));
        // A descriptor past the end of the tables cannot be tracked. It is closed again and
        // reported as EMFILE, the same error as when /dev/null could not be opened.
        if (fd < 0 || fd >= MOST_FDS) {
            if (fd >= 0) ::close(fd);
            error = EMFILE;
        }
    }
    if (error) {
        testdrive::Log(d, std::string(text) + " -> " + std::strerror(error));
        errno = error;
        return -1;
    }
    owner[fd] = d.index + 1;
    // The number may have served an earlier open, whose read position would still be in the table.
    at[fd] = 0;
    testdrive::Log(d, std::string(text) + " -> " + std::to_string(fd));
    return fd;
}

// A data track's user bytes as the block device gives them, 2048 to a sector.
ssize_t ReadOurs(Drive& d, void* buf, std::size_t n, std::int64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    testdrive::Sync(d);
    const std::string what = "read offset=" + std::to_string(offset) + " n=" + std::to_string(n);
    auto fail = [&](int e) -> ssize_t {
        testdrive::Log(d, what + " -> " + std::strerror(e));
        errno = e;
        return -1;
    };
    if (d.gone) return fail(ENODEV);
    if (!testdrive::Ready(d)) return fail(ENOMEDIUM);
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    std::uint8_t raw[testdrive::RAW_SECTOR];
    // Each turn copies what is wanted from one sector. With 2048-byte sectors, offset 5000 and n
    // 3000 start in sector 2 at byte 904 and take 1144 bytes; the next turn starts at 6144, which
    // is sector 3 at byte 0, and takes the remaining 1856.
    while (done < n) {
        const std::uint64_t pos = std::uint64_t(offset) + done;
        const auto sector = std::uint32_t(pos / testdrive::DATA_SECTOR);
        const int t = d.disc.TrackOf(sector);
        if (t < 0 || d.disc.tracks[std::size_t(t)].audio) break;
        // Waits before the sector is read or found bad, so a failing sector goes through the same
        // wait as a good one.
        testdrive::WaitForMedia(d, sector, 1);
        bool bad = !d.disc.ReadRaw(sector, raw);
        for (const auto& r : d.unreadable) bad = bad || r.Holds(sector);
        // Bytes already copied are returned first; the error appears when the caller's next read
        // starts at the bad sector.
        if (bad) return done ? ssize_t(done) : fail(EIO);
        const std::size_t within = pos % testdrive::DATA_SECTOR;
        const std::size_t take = std::min<std::size_t>(n - done, testdrive::DATA_SECTOR - within);
        // The first 16 bytes of a raw sector are its sync pattern and header; the user data
        // follows them.
        std::memcpy(out + done, raw + 16 + within, take);
        done += take;
    }
    // Nothing copied although bytes were asked for means that the read began outside a data track.
    // A request for 0 bytes is no error and returns 0.
    if (done == 0 && n > 0) return fail(EIO);
    testdrive::Log(d, what + " -> " + std::to_string(done));
    return ssize_t(done);
}

}  // namespace

extern "C" {

// The mode stays 0 when no creation flag is set; it is still passed on, and the real open ignores
// it then. For a drive the mode plays no part.
int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "open", flags);
    return Real(int (*)(const char*, int, ...))("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "open64", flags);
    return Real(int (*)(const char*, int, ...))("open64")(path, flags, mode);
}

// The C library's fortified headers turn an open without a mode argument into this call. It is
// logged as plain "open", so a log search does not depend on how the program was built.
int __open_2(const char* path, int flags) {
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "open", flags);
    return Real(int (*)(const char*, int))("__open_2")(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "open64", flags);
    return Real(int (*)(const char*, int))("__open64_2")(path, flags);
}

// For a drive's path `dir` is ignored: the path alone selects the drive.
int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "openat", flags);
    return Real(int (*)(int, const char*, int, ...))("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (IsOurPath(path)) return OpenOurs(DriveOf(path), "openat64", flags);
    return Real(int (*)(int, const char*, int, ...))("openat64")(dir, path, flags, mode);
}

// The drive is looked up before its owner entry is cleared, since DriveOf needs that entry. The
// entry is cleared before the real close, because from then on another thread's open may receive
// the same number, and a later clearing would wipe out the new owner.
int close(int fd) {
    if (IsOurFd(fd)) {
        Drive& d = DriveOf(fd);
        owner[fd] = 0;
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        testdrive::Log(d, "close " + std::to_string(fd));
    }
    return Real(int (*)(int))("close")(fd);
}

// The drives' own paths are tested first, so Hidden is reached only for a node that is not one of
// them. The other path-based stat calls keep this order.
int stat(const char* path, struct stat* st) {
    if (IsOurPath(path)) return StatOurs(DriveOf(path), "stat", st);
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(const char*, struct stat*))("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
    if (IsOurPath(path)) return StatOurs(DriveOf(path), "lstat", st);
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(const char*, struct stat*))("lstat")(path, st);
}

// The cast relies on struct stat and struct stat64 having the same layout, as they do in the C
// library on 64-bit Linux. This holds for the other 64-suffixed calls as well.
int stat64(const char* path, struct stat64* st) {
    if (IsOurPath(path))
        return StatOurs(DriveOf(path), "stat64", reinterpret_cast<struct stat*>(st));
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(const char*, struct stat64*))("stat64")(path, st);
}

int lstat64(const char* path, struct stat64* st) {
    if (IsOurPath(path))
        return StatOurs(DriveOf(path), "lstat64", reinterpret_cast<struct stat*>(st));
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(const char*, struct stat64*))("lstat64")(path, st);
}

int fstat(int fd, struct stat* st) {
    if (IsOurFd(fd)) return StatOurs(DriveOf(fd), "fstat", st);
    return Real(int (*)(int, struct stat*))("fstat")(fd, st);
}

int fstat64(int fd, struct stat64* st) {
    if (IsOurFd(fd)) return StatOurs(DriveOf(fd), "fstat64", reinterpret_cast<struct stat*>(st));
    return Real(int (*)(int, struct stat64*))("fstat64")(fd, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    if (IsOurPath(path)) return StatOurs(DriveOf(path), "fstatat", st);
    // With AT_EMPTY_PATH and an empty path the call is about the descriptor `dir` itself, so it is
    // answered like fstat.
    if ((flags & AT_EMPTY_PATH) && !*path && IsOurFd(dir))
        return StatOurs(DriveOf(dir), "fstatat", st);
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat*, int))("fstatat")(dir, path, st, flags);
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    if (IsOurPath(path))
        return StatOurs(DriveOf(path), "fstatat64", reinterpret_cast<struct stat*>(st));
    if ((flags & AT_EMPTY_PATH) && !*path && IsOurFd(dir))
        return StatOurs(DriveOf(dir), "fstatat64", reinterpret_cast<struct stat*>(st));
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat64*, int))("fstatat64")(dir, path, st, flags);
}

// The versioned entry points of programs built against an older C library.
int __xstat(int ver, const char* path, struct stat* st) {
    if (IsOurPath(path)) return StatOurs(DriveOf(path), "__xstat", st);
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat*))("__xstat")(ver, path, st);
}

int __lxstat(int ver, const char* path, struct stat* st) {
    if (IsOurPath(path)) return StatOurs(DriveOf(path), "__lxstat", st);
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat*))("__lxstat")(ver, path, st);
}

int __fxstat(int ver, int fd, struct stat* st) {
    if (IsOurFd(fd)) return StatOurs(DriveOf(fd), "__fxstat", st);
    return Real(int (*)(int, int, struct stat*))("__fxstat")(ver, fd, st);
}

int __xstat64(int ver, const char* path, struct stat64* st) {
    if (IsOurPath(path))
        return StatOurs(DriveOf(path), "__xstat64", reinterpret_cast<struct stat*>(st));
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat64*))("__xstat64")(ver, path, st);
}

int __lxstat64(int ver, const char* path, struct stat64* st) {
    if (IsOurPath(path))
        return StatOurs(DriveOf(path), "__lxstat64", reinterpret_cast<struct stat*>(st));
    if (testdrive::IsOtherDriveNode(path)) return Hidden();
    return Real(int (*)(int, const char*, struct stat64*))("__lxstat64")(ver, path, st);
}

int __fxstat64(int ver, int fd, struct stat64* st) {
    if (IsOurFd(fd)) return StatOurs(DriveOf(fd), "__fxstat64", reinterpret_cast<struct stat*>(st));
    return Real(int (*)(int, int, struct stat64*))("__fxstat64")(ver, fd, st);
}

// Goes through StatOurs with a local struct, so that the unplugged state, the log line and the
// values are the same as for stat; the fields are then copied over. The caller's mask is not
// consulted: the basic set is reported each time, with owner, size and times left zero. On failure
// sx is not written.
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* sx) {
    const bool byFd = (flags & AT_EMPTY_PATH) && !*path && IsOurFd(dir);
    if (!IsOurPath(path) && !byFd) {
        if (testdrive::IsOtherDriveNode(path)) return Hidden();
        return Real(int (*)(int, const char*, int, unsigned, struct statx*))("statx")(
            dir, path, flags, mask, sx);
    }
    struct stat st {};
    if (StatOurs(byFd ? DriveOf(dir) : DriveOf(path), "statx", &st) != 0) return -1;
    std::memset(sx, 0, sizeof *sx);
    sx->stx_mask = STATX_BASIC_STATS;
    sx->stx_mode = std::uint16_t(st.st_mode);
    sx->stx_nlink = 1;
    sx->stx_gid = st.st_gid;
    sx->stx_ino = st.st_ino;
    sx->stx_blksize = 2048;
    sx->stx_rdev_major = major(st.st_rdev);
    sx->stx_rdev_minor = minor(st.st_rdev);
    sx->stx_dev_major = major(st.st_dev);
    sx->stx_dev_minor = minor(st.st_dev);
    return 0;
}

// A drive's path is returned as it stands, with no lookup of links and even while the drive is
// gone. As with the C library's own function, a null `resolved` yields a malloc'd string that the
// caller frees, or null if the allocation fails; otherwise the buffer must have room for the path
// and its end byte.
char* realpath(const char* path, char* resolved) {
    if (!IsOurPath(path)) return Real(char* (*)(const char*, char*))("realpath")(path, resolved);
    const std::string& p = DriveOf(path).path;
    char* out = resolved ? resolved : static_cast<char*>(std::malloc(p.size() + 1));
    if (out) std::memcpy(out, p.c_str(), p.size() + 1);
    return out;
}

// The third argument is fetched as a pointer whatever the request is. The log text is put together
// before the drive acts, and the result is added afterwards.
int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (!IsOurFd(fd)) return Real(int (*)(int, unsigned long, void*))("ioctl")(fd, request, arg);
    Drive& d = DriveOf(fd);
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    testdrive::Sync(d);
    std::string what = "ioctl " + Describe(request);
    const cdrom_generic_command* packet = nullptr;
    if (request == CDROM_SEND_PACKET) {
        packet = static_cast<const cdrom_generic_command*>(arg);
        const char* name = testdrive::PacketName(packet->cmd[0]);
        char detail[96];
        std::snprintf(detail, sizeof detail, " %s", name ? name : "");
        what += detail;
        if (!name) {
            std::snprintf(detail, sizeof detail, " op=0x%02x", packet->cmd[0]);
            what += detail;
        }
        // The command's numbers are stored high byte first. Bytes 2 to 5 of 00 00 01 2C give
        // lba=300, and bytes 6 to 8 of 00 00 1B give count=27.
        const std::uint8_t* k = packet->cmd;
        if (k[0] == 0xBE) {
            std::snprintf(detail, sizeof detail, " lba=%u count=%u",
                          unsigned(k[2] << 24 | k[3] << 16 | k[4] << 8 | k[5]),
                          unsigned(k[6] << 16 | k[7] << 8 | k[8]));
            what += detail;
        } else if (k[0] == 0x1B) {
            // Two bits of byte 4 make four cases: 3 is load, 2 is eject, 1 is start and 0 is stop.
            what +=
                (k[4] & 2) ? ((k[4] & 1) ? " load" : " eject") : ((k[4] & 1) ? " start" : " stop");
        } else if (k[0] == 0x43) {
            std::snprintf(detail, sizeof detail, " format=%u", unsigned(k[2] & 0x0F));
            what += detail;
        }
    } else if (request == CDROM_SELECT_SPEED) {
        // This request carries its number in the argument itself, so the pointer is converted and
        // never followed: speed 8 is logged as "ioctl CDROM_SELECT_SPEED 8".
        what += " " + std::to_string(reinterpret_cast<std::uintptr_t>(arg));
    }
    int rc = -1;
    if (d.gone) {
        errno = ENODEV;
    } else {
        rc = testdrive::DriveIoctl(d, request, arg);
    }
    // Kept here and put back before returning, because building strings and logging can change
    // errno.
    const int error = errno;
    // Sense bytes are read only after a packet failed with EIO and the caller supplied a buffer. A
    // drive that is gone fails with ENODEV and so never gets here, where its unfilled buffer would
    // be logged. Bytes of 03, 11 and 05 come out as "sense 3/11/05".
    if (rc < 0 && packet && packet->sense && error == EIO) {
        const auto* s = reinterpret_cast<const std::uint8_t*>(packet->sense);
        char sense[48];
        std::snprintf(sense, sizeof sense, " -> sense %x/%02x/%02x", s[2] & 0x0F, s[12], s[13]);
        testdrive::Log(d, what + sense);
    } else {
        testdrive::Log(d, what + " -> " + (rc < 0 ? std::strerror(error) : std::to_string(rc)));
    }
    errno = error;
    return rc;
}

ssize_t read(int fd, void* buf, std::size_t n) {
    if (!IsOurFd(fd)) return Real(ssize_t(*)(int, void*, std::size_t))("read")(fd, buf, n);
    const ssize_t got = ReadOurs(DriveOf(fd), buf, n, at[fd]);
    // The position moves by the bytes delivered, not by those asked for, and stays put on an
    // error, so a repeated read tries the same place again.
    if (got > 0) at[fd] += got;
    return got;
}

// Reads at the given offset and leaves the descriptor's position alone.
ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
    if (!IsOurFd(fd))
        return Real(ssize_t(*)(int, void*, std::size_t, off_t))("pread")(fd, buf, n, offset);
    return ReadOurs(DriveOf(fd), buf, n, offset);
}

ssize_t pread64(int fd, void* buf, std::size_t n, off64_t offset) {
    if (!IsOurFd(fd))
        return Real(ssize_t(*)(int, void*, std::size_t, off64_t))("pread64")(fd, buf, n, offset);
    return ReadOurs(DriveOf(fd), buf, n, offset);
}

// Moves only the entry in the position table; the /dev/null descriptor behind it is not moved. A
// result below zero fails with EINVAL and keeps the old position, while one past the end is
// accepted and shows up in the next read.
off_t lseek(int fd, off_t offset, int whence) {
    if (!IsOurFd(fd)) return Real(off_t(*)(int, off_t, int))("lseek")(fd, offset, whence);
    std::int64_t base = whence == SEEK_CUR ? at[fd].load() : 0;
    if (whence == SEEK_END) {
        Drive& d = DriveOf(fd);
        // Another thread's call may be running Sync on the drive, so the disc is read under the
        // lock. The end is the lead-out in user bytes: a lead-out at sector 1000 gives 2048000.
        std::lock_guard<std::recursive_mutex> lock(d.mutex);
        base = std::int64_t(d.disc.leadOut) * testdrive::DATA_SECTOR;
    }
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    at[fd] = base + offset;
    return off_t(at[fd]);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    // Foreign descriptors are sorted out in lseek. The conversion loses nothing where off_t has 64
    // bits.
    return lseek(fd, off_t(offset), whence);
}

}  // extern "C"
