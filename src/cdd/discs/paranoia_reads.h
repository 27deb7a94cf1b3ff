// Error-correcting audio reads of a drive through paranoia, with a bounded effort per read:
// paranoia's own loop never gets to ask a failing drive again and again.
#pragma once

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The drive's own read of `sectors` raw sectors from `begin` into `out`: the count read, or -1
// with errno set.
using DeviceRead = std::function<long(void* out, lsn_t begin, long sectors)>;
// Stands between paranoia and the drive, for tests (a drive with scratches); calls `device` for
// what it lets through.
using ReadFault =
    std::function<long(const DeviceRead& device, void* out, lsn_t begin, long sectors)>;

// What paranoia does on top of plain reads, by name (SPINDLE_PARANOIA): "overlap" puts the
// drive's jitter right with overlapping reads, "full" also verifies every sector by reading it
// again; anything else reads straight, as drives that stream accurately need. Each of the two
// costs a share of what a slow drive gives (full more than half: at 4x a slow stretch of a
// scratched disc no longer keeps ahead), so straight reads are the default.
int ParanoiaModeNamed(const char* name);

class ParanoiaReads {
public:
    // Takes over the reads of `drive`, an opened drive that outlives this.
    explicit ParanoiaReads(cdrom_drive_t* drive, ReadFault fault = {},
                           int mode = PARANOIA_MODE_DISABLE);
    ~ParanoiaReads();
    ParanoiaReads(const ParanoiaReads&) = delete;
    ParanoiaReads& operator=(const ParanoiaReads&) = delete;

    // Reads `count` sectors from `sector`: each comes back, an unreadable one as silence with
    // its flag set in `unreadable`. Blocks for the drive, but for a bounded time of failing
    // reads (see the .cpp). Reader thread.
    void Read(std::uint32_t sector, std::uint32_t count, std::uint8_t* out,
              std::vector<bool>* unreadable);
    // Makes a Read in progress give up at its next drive read or pause. Any thread.
    void Interrupt();
    // Asked after each failing read: false when the medium has gone (a tray opened, the disc
    // taken out), which ends the Read at once as Gone. Before the first Read.
    void OnFailure(std::function<bool()> mediumThere) { mediumThere_ = std::move(mediumThere); }
    // True once a read has found the device or its medium gone (not a scratch). Any thread.
    bool Gone() const { return gone_; }

private:
    struct ParanoiaDeleter {
        void operator()(cdrom_paranoia_t* p) const { cdio_paranoia_free(p); }
    };
    static long Hook(cdrom_drive_t* drive, void* out, lsn_t begin, long sectors);
    long Below(void* out, lsn_t begin, long sectors);
    long Guarded(std::uint8_t* out, lsn_t begin, long sectors);
    long Attempt(std::uint8_t* out, lsn_t begin, long sectors);
    long Unreadable(std::uint8_t* out, lsn_t begin, long sectors);
    long Spent(std::uint8_t* out, lsn_t begin, long sectors);
    long Probe(std::uint8_t* out, lsn_t begin, long sectors);
    bool Failed();
    bool Pause();

    cdrom_drive_t* drive_;
    long (*deviceRead_)(cdrom_drive_t*, void*, lsn_t, long);
    ReadFault fault_;
    std::function<bool()> mediumThere_;
    std::unique_ptr<cdrom_paranoia_t, ParanoiaDeleter> paranoia_;
    std::uint32_t next_ = ~0u;  // where paranoia's cursor stands
    // Sectors found unreadable: handed to paranoia as silence from then on, without asking the
    // drive again (at most the disc's sectors).
    std::set<std::uint32_t> unreadable_;
    std::chrono::steady_clock::time_point failingSince_;  // the current Read's first failure
    bool givenUp_ = false;                                // its budget is spent
    int probeFailures_ = 0;                               // failing reads since
    std::set<std::uint32_t> readThisCall_;                // sectors it has read well
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> gone_{false};
};
