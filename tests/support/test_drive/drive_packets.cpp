// The MMC commands the drive answers through CDROM_SEND_PACKET, with sense data as a drive
// gives it: not ready without a disc, a medium error on an unreadable sector.
#include <linux/cdrom.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/test_drive/drive_state.h"

namespace testdrive {
namespace {

// RunPacket takes one packet command, tests once whether the disc is ready, and picks the work by
// the opcode in the first command byte. Commands end in Answer, which copies a built reply, or in
// Fail, which fills in the sense data; ReadCd instead writes its sectors straight into the
// caller's buffer. Tray, spindle and speed changes go to the same Drive the ioctls use, so both
// ways in see one state. The caller holds the drive's mutex throughout.
enum : std::uint8_t {
    CMD_TEST_UNIT_READY = 0x00,
    CMD_INQUIRY = 0x12,
    CMD_START_STOP = 0x1B,
    CMD_PREVENT_ALLOW = 0x1E,
    CMD_READ_TOC = 0x43,
    CMD_GET_EVENT_STATUS = 0x4A,
    CMD_MODE_SENSE_10 = 0x5A,
    CMD_SET_CD_SPEED = 0xBB,
    CMD_READ_CD = 0xBE,
};

enum : std::uint8_t { KEY_NOT_READY = 2, KEY_MEDIUM_ERROR = 3, KEY_ILLEGAL_REQUEST = 5 };

// Covers the opcodes RunPacket handles; a command added there needs its name here too, or
// PacketName gives nullptr for it.
const char* NameOf(std::uint8_t op) {
    switch (op) {
        case CMD_TEST_UNIT_READY:
            return "TEST_UNIT_READY";
        case CMD_INQUIRY:
            return "INQUIRY";
        case CMD_START_STOP:
            return "START_STOP_UNIT";
        case CMD_PREVENT_ALLOW:
            return "PREVENT_ALLOW_MEDIUM_REMOVAL";
        case CMD_READ_TOC:
            return "READ_TOC";
        case CMD_GET_EVENT_STATUS:
            return "GET_EVENT_STATUS_NOTIFICATION";
        case CMD_MODE_SENSE_10:
            return "MODE_SENSE_10";
        case CMD_SET_CD_SPEED:
            return "SET_CD_SPEED";
        case CMD_READ_CD:
            return "READ_CD";
        default:
            return nullptr;
    }
}

// Returns -1 with errno set, so a caller can end with "return Fail(...)". Without a sense buffer
// only stat and errno tell of the failure. The buffer must take 18 bytes: 8 up to and including
// the length byte, plus the 10 that byte announces.
int Fail(cdrom_generic_command* c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    if (c->sense) {
        auto* s = reinterpret_cast<std::uint8_t*>(c->sense);
        std::memset(s, 0, 18);
        s[0] = 0x70;  // current error, fixed format
        s[2] = key;
        s[7] = 10;  // additional length
        s[12] = asc;
        s[13] = ascq;
    }
    c->stat = 2;  // CHECK CONDITION
    errno = EIO;
    return -1;
}

// Copies the answer into the caller's buffer, cut at its length as a drive cuts it.
int Answer(cdrom_generic_command* c, const std::vector<std::uint8_t>& data) {
    // Neither a short buffer nor a short answer is an error, and buflen stays as it was. A caller
    // giving 5 bytes to INQUIRY gets the first 5 of 36 and learns the rest from the length byte
    // among them.
    if (c->buffer && c->buflen)
        std::memcpy(c->buffer, data.data(), std::min<std::size_t>(c->buflen, data.size()));
    c->stat = 0;
    return 0;
}

// Writes four bytes. MSF counts from 150 frames before sector 0, at 75 frames a second: sector 16
// becomes 166, which is 0:02:16. The other form is the sector number, high byte first.
void PutAddress(std::uint8_t* p, std::uint32_t lba, bool msf) {
    if (msf) {
        const std::uint32_t a = lba + 150;
        p[0] = 0;
        p[1] = std::uint8_t(a / 4500);
        p[2] = std::uint8_t(a / 75 % 60);
        p[3] = std::uint8_t(a % 75);
    } else {
        p[0] = std::uint8_t(lba >> 24);
        p[1] = std::uint8_t(lba >> 16);
        p[2] = std::uint8_t(lba >> 8);
        p[3] = std::uint8_t(lba);
    }
}

// Needs a disc with at least one track, since the lead-out entry takes its type from the last one.
// The first four bytes are held back for the header and filled in as the length becomes known.
std::vector<std::uint8_t> ReadToc(const DriveDisc& disc, std::uint8_t format, bool msf,
                                  std::uint8_t from) {
    std::vector<std::uint8_t> out(4);
    auto entry = [&](std::uint8_t number, bool audio, std::uint32_t lba) {
        // The high nibble is ADR 1, the low one the control bits: 0x10 for an audio track, 0x14
        // for a data track.
        std::uint8_t e[8] = {0, std::uint8_t(0x10 | (audio ? 0 : 4)), number, 0};
        PutAddress(e + 4, lba, msf);
        out.insert(out.end(), e, e + 8);
    };
    if (format == 0) {
        out[2] = 1;
        out[3] = std::uint8_t(disc.tracks.size());
        for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
            // Tracks count from 1 and `from` is the first one wanted, so 0 and 1 both list them
            // all. A `from` of 0xAA leaves just the lead-out on a disc of up to 99 tracks.
            if (i + 1 >= from)
                entry(std::uint8_t(i + 1), disc.tracks[i].audio, disc.tracks[i].start);
        }
        entry(0xAA, disc.tracks.back().audio, disc.leadOut);
    } else if (format == 1) {
        const bool two = disc.lastSessionStart != 0;
        out[2] = 1;
        out[3] = two ? 2 : 1;
        // Finds the first track of the last session: with starts 0, 20000 and 50000 and a last
        // session at 50000 it stops at index 2, track 3. The loop has no other bound, so
        // lastSessionStart must not lie past the last track's start.
        std::size_t first = 0;
        while (two && disc.tracks[first].start < disc.lastSessionStart) ++first;
        entry(std::uint8_t(first + 1), disc.tracks[first].audio, disc.tracks[first].start);
    } else {
        const auto packs = disc.TextPacks();
        out.insert(out.end(), packs.begin(), packs.end());
    }
    // The length leaves out its own two bytes: one track and the lead-out make 4 + 8 + 8 = 20
    // bytes, so 18 is stored.
    const std::size_t length = out.size() - 2;
    out[0] = std::uint8_t(length >> 8);
    out[1] = std::uint8_t(length);
    return out;
}

// Refuses a bad request before any waiting, then checks and copies sector by sector. A failure
// part way leaves the sectors already copied in the buffer but fails the whole command.
int ReadCd(Drive& d, cdrom_generic_command* c) {
    const std::uint8_t* k = c->cmd;
    const std::uint32_t lba = std::uint32_t(k[2] << 24 | k[3] << 16 | k[4] << 8 | k[5]);
    const std::uint32_t count = std::uint32_t(k[6] << 16 | k[7] << 8 | k[8]);
    const std::uint32_t type = (k[1] >> 2) & 7;  // 1: CD-DA only
    // Multiplied in 64 bits, because a 24-bit count times 2352 can pass 32 bits. Three sectors
    // need 7056 bytes.
    if (std::uint64_t(count) * RAW_SECTOR > c->buflen) return Fail(c, KEY_ILLEGAL_REQUEST, 0x24, 0);
    if (std::uint64_t(lba) + count > d.disc.leadOut) return Fail(c, KEY_ILLEGAL_REQUEST, 0x21, 0);
    // The wait covers the whole request and comes before the sector checks, so a read that then
    // fails on a bad sector has cost its time too.
    WaitForMedia(d, lba, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t s = lba + i;
        const int t = d.disc.TrackOf(s);
        if (t < 0) return Fail(c, KEY_MEDIUM_ERROR, 0x11, 0x00);
        if (type == 1 && !d.disc.tracks[std::size_t(t)].audio)
            return Fail(c, KEY_ILLEGAL_REQUEST, 0x64, 0x00);  // illegal mode for this track
        for (const auto& r : d.unreadable) {
            if (r.Holds(s)) return Fail(c, KEY_MEDIUM_ERROR, 0x11, 0x05);  // L-EC uncorrectable
        }
        if (!d.disc.ReadRaw(s, c->buffer + std::size_t(i) * RAW_SECTOR))
            return Fail(c, KEY_MEDIUM_ERROR, 0x11, 0x00);
    }
    c->stat = 0;
    return 0;
}

std::vector<std::uint8_t> Inquiry() {
    std::vector<std::uint8_t> out(36, ' ');
    out[0] = 0x05;  // CD/DVD device
    out[1] = 0x80;  // removable
    out[2] = 0x05;
    out[3] = 0x02;
    // Counts the bytes after this one: 36 - 5 = 31.
    out[4] = 31;
    out[5] = out[6] = out[7] = 0;
    // The text fields have fixed widths of 8, 16 and 4 bytes, padded with spaces and without a
    // terminator.
    std::memcpy(&out[8], "SPINDLE ", 8);
    std::memcpy(&out[16], "TEST DRIVE      ", 16);
    std::memcpy(&out[32], "1.0 ", 4);
    return out;
}

std::vector<std::uint8_t> Capabilities(const Drive& d) {
    std::vector<std::uint8_t> out(8 + 22, 0);
    // Both lengths leave out the bytes up to their own end: 30 - 2 = 28 here, and 22 - 2 = 20 in
    // the page.
    out[1] = std::uint8_t(out.size() - 2);
    std::uint8_t* p = &out[8];
    p[0] = 0x2A;
    p[1] = 20;
    p[4] = 0x01;                // plays audio
    p[5] = 0x01 | 0x02;         // CD-DA commands, accurate CD-DA stream
    p[6] = 0x20 | 0x08 | 0x01;  // tray, eject, lock
    // Speeds are given in kB/s at 176 for 1x: 48x is 8448, and a set speed of 8 reads back as
    // 1408.
    const std::uint32_t most = 48 * 176, now = (d.speed ? d.speed : 48) * 176;
    p[8] = std::uint8_t(most >> 8);
    p[9] = std::uint8_t(most);
    p[14] = std::uint8_t(now >> 8);
    p[15] = std::uint8_t(now);
    return out;
}

}  // namespace

int RunPacket(Drive& d, void* arg) {
    auto* c = static_cast<cdrom_generic_command*>(arg);
    const std::uint8_t op = c->cmd[0];
    const bool ready = Ready(d);
    auto notReady = [&] {
        // A disc in a closed tray can only be unready because it is still settling. Otherwise
        // there is no medium, and the qualifier tells an open tray from a closed one.
        if (d.hasDisc && !d.trayOpen) return Fail(c, KEY_NOT_READY, 0x04, 0x01);  // becoming ready
        return Fail(c, KEY_NOT_READY, 0x3A, d.trayOpen ? 0x02 : 0x01);
    };
    switch (op) {
        case CMD_TEST_UNIT_READY:
            return ready ? Answer(c, {}) : notReady();
        case CMD_INQUIRY:
            return Answer(c, Inquiry());
        case CMD_PREVENT_ALLOW:
            return Answer(c, {});
        case CMD_START_STOP:
            // Bit 1 moves the tray, bit 0 gives the direction or the spindle state: 2 opens, 3
            // closes, 1 starts, 0 stops. Closing does not spin the disc up, and only a plain start
            // needs a ready disc.
            if (c->cmd[4] & 0x02) {
                MoveTray(d, !(c->cmd[4] & 0x01));
            } else if (c->cmd[4] & 0x01) {
                if (!ready) return notReady();
                SpinUp(d);
            } else {
                SpinDown(d);
            }
            return Answer(c, {});
        case CMD_SET_CD_SPEED: {
            const std::uint32_t kbs = std::uint32_t(c->cmd[2] << 8 | c->cmd[3]);
            // Rounds kB/s to the nearest multiple of 176, so 1411 gives (1411 + 87) / 176 = 8.
            // 0xFFFF asks for the maximum, which the drive keeps as 0.
            d.speed = kbs == 0xFFFF ? 0 : (kbs + 87) / 176;
            return Answer(c, {});
        }
        case CMD_MODE_SENSE_10:
            if ((c->cmd[2] & 0x3F) != 0x2A) return Fail(c, KEY_ILLEGAL_REQUEST, 0x24, 0);
            return Answer(c, Capabilities(d));
        case CMD_GET_EVENT_STATUS: {
            if (!(c->cmd[1] & 1)) return Fail(c, KEY_ILLEGAL_REQUEST, 0x24, 0);  // polled only
            std::vector<std::uint8_t> out = {0, 6, 0x04, 0x10, 0, 0, 0, 0};
            // The pending event is cleared only when the media class was asked for, so a poll for
            // other classes does not lose it.
            if (c->cmd[4] & 0x10) {
                out[4] = d.event;
                out[5] = std::uint8_t((d.trayOpen ? 1 : 0) | (d.hasDisc ? 2 : 0));
                d.event = EV_NONE;
            } else {
                out = {0, 2, 0x80, 0x10};  // no event of the classes asked for
            }
            return Answer(c, out);
        }
        case CMD_READ_TOC: {
            if (!ready) return notReady();
            SpinUpNewDisc(d);
            const std::uint8_t format = c->cmd[2] & 0x0F;
            if (format > 1 && format != 5) return Fail(c, KEY_ILLEGAL_REQUEST, 0x24, 0);
            // A sheet without titles is refused here, rather than answered with a bare header.
            if (format == 5 && d.disc.TextPacks().empty())
                return Fail(c, KEY_ILLEGAL_REQUEST, 0x24, 0);
            return Answer(c, ReadToc(d.disc, format, c->cmd[1] & 2, c->cmd[6]));
        }
        case CMD_READ_CD:
            if (!ready) return notReady();
            // Starting the disc clears stoppedByCommand and ends this refusal. Without startNeeded
            // the read goes on and spins the disc up itself.
            if (d.startNeeded && d.stoppedByCommand)
                return Fail(c, KEY_NOT_READY, 0x04, 0x02);  // initializing command required
            return ReadCd(d, c);
        default:
            return Fail(c, KEY_ILLEGAL_REQUEST, 0x20, 0);  // invalid command operation code
    }
}

const char* PacketName(std::uint8_t op) {
    return NameOf(op);
}

}  // namespace testdrive
