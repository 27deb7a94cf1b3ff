// The connections of a registry socket that are still sending their request, read side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <poll.h>

#include "framework/registry/registry_wire.h"

// Reads many requests at once without ever blocking, so that a caller who sends nothing, or
// sends it slowly, costs the others nothing. Holds at most `maxHeld` connections: a new one
// pushes out the one that has waited longest. Server thread only.
class RequestCollector {
public:
    struct Arrival {
        int fd;  // the caller's connection, now owned by whoever took it
        registry_wire::Request request;
        std::string text;  // FIND: the class text followed by the title text
        bool whole;        // false: the request promised more text than it sent in time
    };

    RequestCollector(std::size_t maxHeld, int deadlineMs)
        : maxHeld_(maxHeld), deadlineMs_(deadlineMs) {}
    ~RequestCollector();
    RequestCollector(const RequestCollector&) = delete;
    RequestCollector& operator=(const RequestCollector&) = delete;

    // Takes a non-blocking connection; it must send its request within deadlineMs of `nowMs`.
    void Add(int fd, std::int64_t nowMs);
    // One entry per held connection, appended to `fds`, in the order Collect expects them.
    void AppendPollSet(std::vector<pollfd>& fds) const;
    // Reads what the poll result `ready` (the entries AppendPollSet appended) says has come.
    // Connections that hung up, broke or passed their deadline before a whole request header
    // are closed; the requests that are complete, or whose text came too late or is longer
    // than allowed, are handed out.
    std::vector<Arrival> Collect(const pollfd* ready, std::int64_t nowMs);
    // Milliseconds until the earliest deadline, -1 when nothing is held.
    int TimeoutMs(std::int64_t nowMs) const;
    std::size_t Held() const { return pending_.size(); }

private:
    struct Pending {
        int fd;
        std::int64_t deadlineMs;
        std::string bytes;  // what has come so far
    };
    // Bytes the request needs in all, known once its header has come; 0 before that.
    static std::size_t Needed(const std::string& bytes);

    std::size_t maxHeld_;
    int deadlineMs_;
    std::deque<Pending> pending_;  // oldest first
};
