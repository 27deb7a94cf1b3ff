// Paranoia asks for whole spans around the sector it verifies and asks again while they do not
// match; on a scratch that meant the same failing sectors a thousand times a second, for ever.
// Here every drive read paranoia makes passes through a hook: a failing span is halved until
// its bad sectors are found, a sector that failed is handed back as silence from then on
// without asking the drive, failing reads are spaced out, and each Read has a budget of failing
// time, after which it gives up.
#include "cdd/discs/paranoia_reads.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "cdd/discs/disc_source.h"

namespace {

// Paranoia checks its retry limit on every fifth retry only: a limit that is not a multiple of
// five is never reached.
constexpr int PARANOIA_RETRIES = 10;
constexpr int CACHE_SECTORS = 150;  // 2 s of audio per burst, 0.5 s at 4x
constexpr int SINGLE_ATTEMPTS = 2;  // for each sector of a span that failed
constexpr auto FAILURE_PAUSE = std::chrono::milliseconds(10);
// A Read that has met failing reads for longer stops asking the drive: what it has not read
// yet counts as unreadable, and the engine's own limits take over.
constexpr auto FAILING_PER_CALL = std::chrono::seconds(2);
// Once it is spent, the spans not yet tried are still read once each, and one that fails is
// halved, for at most this many failing reads and this much more time: enough to find where a
// scratch ends in a span of the cache's length, little on a drive that fails everything.
constexpr int PROBE_FAILURES = 32;
constexpr auto PROBING_PER_CALL = std::chrono::seconds(2);

// The Read in progress on this thread: the hook has no other way to find its owner.
thread_local ParanoiaReads* current = nullptr;

}  // namespace

int ParanoiaModeNamed(const char* name) {
    const std::string n = name ? name : "";
    if (n == "overlap") return PARANOIA_MODE_OVERLAP;
    if (n == "full") return PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP;
    return PARANOIA_MODE_DISABLE;
}

ParanoiaReads::ParanoiaReads(cdrom_drive_t* drive, ReadFault fault, int mode)
    : drive_(drive), deviceRead_(drive->read_audio), fault_(std::move(fault)) {
    // One drive call for each read the hook makes: the library's own retries would be out of
    // its sight.
    drive_->error_retry = 0;
    drive_->read_audio = &Hook;
    paranoia_.reset(cdio_paranoia_init(drive_));
    if (!paranoia_) return;
    cdio_paranoia_modeset(paranoia_.get(), mode);
    // Paranoia reads as much as it thinks the drive caches before the first sector comes back:
    // with its own figure (16 s of audio) a 4x drive took seconds to the first sound.
    cdio_paranoia_cachemodel_size(paranoia_.get(), CACHE_SECTORS);
}

ParanoiaReads::~ParanoiaReads() {
    paranoia_.reset();
    drive_->read_audio = deviceRead_;
}

void ParanoiaReads::Interrupt() {
    interrupted_ = true;
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void ParanoiaReads::Read(std::uint32_t sector, std::uint32_t count, std::uint8_t* out,
                         std::vector<bool>* unreadable) {
    // An interrupt meant for an earlier read is dropped here: that read has ended anyway.
    interrupted_ = false;
    failingSince_ = {};
    givenUp_ = false;
    probeFailures_ = 0;
    readThisCall_.clear();
    unreadable->assign(count, false);
    std::uint32_t i = 0;
    if (paranoia_) {
        current = this;
        if (sector != next_) cdio_paranoia_seek(paranoia_.get(), int32_t(sector), SEEK_SET);
        for (; i < count; ++i) {
            const int16_t* data =
                cdio_paranoia_read_limited(paranoia_.get(), nullptr, PARANOIA_RETRIES);
            if (!data) break;
            std::memcpy(out + std::size_t(i) * SECTOR_BYTES, data, SECTOR_BYTES);
            (*unreadable)[i] = unreadable_.count(sector + i) > 0;
            next_ = sector + i + 1;
        }
        current = nullptr;
    }
    if (i == count) return;
    // Given up (interrupted, the medium gone): the rest is unreadable, and paranoia starts
    // afresh next time.
    next_ = ~0u;
    for (; i < count; ++i) {
        std::memset(out + std::size_t(i) * SECTOR_BYTES, 0, SECTOR_BYTES);
        (*unreadable)[i] = true;
    }
}

long ParanoiaReads::Hook(cdrom_drive_t* drive, void* out, lsn_t begin, long sectors) {
    ParanoiaReads* self = current;
    if (!self || self->drive_ != drive) {
        errno = EIO;
        return -1;
    }
    if (out) return self->Guarded(static_cast<std::uint8_t*>(out), begin, sectors);
    // Paranoia reads without a buffer to move the drive's cache away.
    std::vector<std::uint8_t> scratch(std::size_t(sectors > 0 ? sectors : 0) * SECTOR_BYTES);
    return self->Guarded(scratch.data(), begin, sectors);
}

long ParanoiaReads::Below(void* out, lsn_t begin, long sectors) {
    long got;
    if (fault_) {
        const DeviceRead device = [this](void* to, lsn_t from, long n) {
            return deviceRead_(drive_, to, from, n);
        };
        got = fault_(device, out, begin, sectors);
    } else {
        got = deviceRead_(drive_, out, begin, sectors);
    }
    if (got < 0 && (errno == ENODEV || errno == ENXIO || errno == ENOMEDIUM)) gone_ = true;
    return got;
}

// Serves paranoia's span: known-bad sectors as silence, the runs between them from the drive.
// -1 with ENOMEDIUM (the one error paranoia gives up on at once) when interrupted.
long ParanoiaReads::Guarded(std::uint8_t* out, lsn_t begin, long sectors) {
    if (interrupted_) {
        errno = ENOMEDIUM;
        return -1;
    }
    long done = 0;
    while (done < sectors) {
        const lsn_t at = begin + lsn_t(done);
        if (unreadable_.count(std::uint32_t(at))) {
            std::memset(out + std::size_t(done) * SECTOR_BYTES, 0, SECTOR_BYTES);
            ++done;
            continue;
        }
        long run = 1;
        while (done + run < sectors && !unreadable_.count(std::uint32_t(at + lsn_t(run)))) ++run;
        if (Attempt(out + std::size_t(done) * SECTOR_BYTES, at, run) < 0) return -1;
        done += run;
    }
    return sectors;
}

// A run with no sector known to be bad: whole, else what is left of it sector by sector, while
// the budget lasts. What does not read becomes silence and known.
long ParanoiaReads::Attempt(std::uint8_t* out, lsn_t at, long run) {
    if (givenUp_) return Spent(out, at, run);
    const long got = Below(out, at, run);
    if (got == run) {
        for (long i = 0; i < run; ++i) readThisCall_.insert(std::uint32_t(at + lsn_t(i)));
        return run;
    }
    if (got < 0 && errno == ENOMEDIUM) return -1;
    if (!Failed()) return givenUp_ ? Spent(out, at, run) : -1;
    if (run > 1) {
        // Halves: the good part of a span is read in few calls, the bad part narrowed down.
        const long half = run / 2;
        if (Attempt(out, at, half) < 0) return -1;
        return Attempt(out + std::size_t(half) * SECTOR_BYTES, at + lsn_t(half), run - half) < 0
                   ? -1
                   : run;
    }
    for (int n = 1; n < SINGLE_ATTEMPTS; ++n) {
        if (Below(out, at, 1) == 1) return 1;
        if (errno == ENOMEDIUM) return -1;
        if (!Failed()) return givenUp_ ? Unreadable(out, at, 1) : -1;  // it has just failed
    }
    return Unreadable(out, at, 1);
}

// With the budget spent nothing is asked twice or waited for: what this Read has already read
// is asked once more (as paranoia's verification wants), the rest is tried once, halved where it
// fails, so that the good audio beyond a scratch is not lost with it.
long ParanoiaReads::Spent(std::uint8_t* out, lsn_t at, long run) {
    long i = 0;
    while (i < run) {
        const bool known = readThisCall_.count(std::uint32_t(at + lsn_t(i))) > 0;
        long n = 1;
        while (i + n < run && (readThisCall_.count(std::uint32_t(at + lsn_t(i + n))) > 0) == known)
            ++n;
        std::uint8_t* to = out + std::size_t(i) * SECTOR_BYTES;
        if (known) {
            if (gone_ || Below(to, at + lsn_t(i), n) != n) Unreadable(to, at + lsn_t(i), n);
        } else {
            Probe(to, at + lsn_t(i), n);
        }
        i += n;
    }
    return run;
}

long ParanoiaReads::Probe(std::uint8_t* out, lsn_t at, long run) {
    if (gone_ || interrupted_) return Unreadable(out, at, run);
    if (Below(out, at, run) == run) {
        for (long i = 0; i < run; ++i) readThisCall_.insert(std::uint32_t(at + lsn_t(i)));
        return run;
    }
    if (mediumThere_ && !mediumThere_()) gone_ = true;
    const bool late =
        std::chrono::steady_clock::now() - failingSince_ > FAILING_PER_CALL + PROBING_PER_CALL;
    if (run == 1 || gone_ || late || ++probeFailures_ > PROBE_FAILURES)
        return Unreadable(out, at, run);
    const long half = run / 2;
    Probe(out, at, half);
    Probe(out + std::size_t(half) * SECTOR_BYTES, at + lsn_t(half), run - half);
    return run;
}

long ParanoiaReads::Unreadable(std::uint8_t* out, lsn_t at, long run) {
    std::memset(out, 0, std::size_t(run) * SECTOR_BYTES);
    for (long i = 0; i < run; ++i) unreadable_.insert(std::uint32_t(at + lsn_t(i)));
    return run;
}

// After each failing read: a pause, so that a dead device is not asked in a loop, and the
// Read's budget of failing time. Once that is spent the Read stops asking: what it has not
// read yet is unreadable. False when interrupted (errno ENOMEDIUM) or given up.
bool ParanoiaReads::Failed() {
    if (!gone_ && mediumThere_ && !mediumThere_()) gone_ = true;
    if (gone_) {
        errno = ENOMEDIUM;
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (failingSince_ == std::chrono::steady_clock::time_point{}) failingSince_ = now;
    if (now - failingSince_ > FAILING_PER_CALL) {
        givenUp_ = true;
        return false;
    }
    if (!Pause()) {
        errno = ENOMEDIUM;
        return false;
    }
    return true;
}

// False when interrupted meanwhile.
bool ParanoiaReads::Pause() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, FAILURE_PAUSE, [&] { return interrupted_.load(); });
    return !interrupted_;
}
