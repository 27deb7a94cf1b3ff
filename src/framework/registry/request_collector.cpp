// Reading registry requests from many connections at once.
#include "framework/registry/request_collector.h"

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace registry_wire;

namespace {

constexpr std::size_t HEADER_BYTES = sizeof(Request);

// Needs at least HEADER_BYTES bytes in the string; callers establish that through Needed.
Request HeaderOf(const std::string& bytes) {
    Request request;
    std::memcpy(&request, bytes.data(), HEADER_BYTES);
    return request;
}

// Only in a FIND are msg and wParam text lengths; in other requests they are plain values and must
// not be added to the size.
bool WantsText(const Request& r) {
    return r.magic == MAGIC && r.version == VERSION && r.op == OP_FIND;
}

}  // namespace

RequestCollector::~RequestCollector() {
    // Connections already handed out by Collect are no longer in the queue, so their new owner
    // closes them.
    for (const auto& p : pending_) close(p.fd);
}

void RequestCollector::Add(int fd, std::int64_t nowMs) {
    if (maxHeld_ == 0) {
        close(fd);
        return;
    }
    // The front is the oldest, because Add appends and Collect keeps the order.
    while (pending_.size() >= maxHeld_) {
        close(pending_.front().fd);
        pending_.pop_front();
    }
    pending_.push_back({fd, nowMs + deadlineMs_, {}});
}

void RequestCollector::AppendPollSet(std::vector<pollfd>& fds) const {
    for (const auto& p : pending_) fds.push_back({p.fd, POLLIN, 0});
}

int RequestCollector::TimeoutMs(std::int64_t nowMs) const {
    if (pending_.empty()) return -1;
    std::int64_t earliest = pending_.front().deadlineMs;
    for (const auto& p : pending_) earliest = std::min(earliest, p.deadlineMs);
    // A deadline already past gives 0, so poll returns at once; the upper bound keeps the value
    // within int.
    return static_cast<int>(std::clamp<std::int64_t>(earliest - nowMs, 0, 60000));
}

// A FIND with a class of 5 bytes and a title of 7 needs 32 + 5 + 7 = 44. A length over MAX_TEXT
// yields just 32, so none of that text is read.
std::size_t RequestCollector::Needed(const std::string& bytes) {
    if (bytes.size() < HEADER_BYTES) return 0;
    const Request r = HeaderOf(bytes);
    if (!WantsText(r) || r.msg > MAX_TEXT || r.wParam > MAX_TEXT) return HEADER_BYTES;
    return HEADER_BYTES + r.msg + r.wParam;
}

// Entry i of the poll result is matched to pending_[i], so Add must not run between AppendPollSet
// and this call.
std::vector<RequestCollector::Arrival> RequestCollector::Collect(const pollfd* ready,
                                                                 std::int64_t nowMs) {
    std::vector<Arrival> arrivals;
    std::deque<Pending> kept;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        Pending& p = pending_[i];
        bool broken = false;
        if (ready[i].revents != 0) {
            // Never more than the request: what follows it is not ours to take.
            for (;;) {
                // Asked again after each read, since the total becomes known only when the
                // header's last byte arrives.
                const std::size_t needed = Needed(p.bytes);
                const std::size_t want =
                    needed == 0 ? HEADER_BYTES - p.bytes.size() : needed - p.bytes.size();
                if (want == 0) break;
                char buffer[512];
                const ssize_t n = recv(p.fd, buffer, std::min(want, sizeof buffer), 0);
                if (n > 0) {
                    p.bytes.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                // Zero is tested first because recv sets errno only when it returns -1.
                broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
        }
        const std::size_t needed = Needed(p.bytes);
        const bool whole = needed != 0 && p.bytes.size() == needed;
        const bool late = nowMs >= p.deadlineMs;
        // Once the header is there, even a broken or late request is handed out, marked as not
        // whole. An overlong FIND counts as complete at 32 bytes, and tooLong then clears the
        // mark.
        if (whole || (needed != 0 && (broken || late))) {
            const Request r = HeaderOf(p.bytes);
            const bool tooLong = WantsText(r) && (r.msg > MAX_TEXT || r.wParam > MAX_TEXT);
            arrivals.push_back({p.fd, r, p.bytes.substr(HEADER_BYTES), whole && !tooLong});
        } else if (broken || late) {
            close(p.fd);
        } else {
            kept.push_back(std::move(p));
        }
    }
    pending_ = std::move(kept);
    return arrivals;
}
