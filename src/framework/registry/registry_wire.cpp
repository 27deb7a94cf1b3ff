/*
 * Runs the client side of one request and supplies the deadline-bound socket calls it is built
 * from. Exchange connects, checks who is listening, writes the request and its text, then reads a
 * fixed-size reply. ReadFully and WriteFully try the socket first and go to WaitFor only when it
 * would block. Deadlines are absolute NowMs values, so they can be passed from step to step.
 */
#include "framework/registry/registry_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace registry_wire {

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool WaitFor(int fd, short events, std::int64_t deadlineMs) {
    for (;;) {
        // Computed afresh each round, so a poll interrupted by a signal doesn't extend the wait.
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // Hang-up and error count as ready: the caller's next recv or send then finds out what
        // happened.
        return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

}  // namespace

std::int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock keeps deadlines valid when the wall clock is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ReadFully(int fd, void* data, std::size_t size, std::int64_t deadlineMs) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        // End of stream with bytes still owed is a failure, even if part of the data has come.
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitFor(fd, POLLIN, deadlineMs)) return false;
    }
    return true;
}

bool WriteFully(int fd, const void* data, std::size_t size, std::int64_t deadlineMs) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitFor(fd, POLLOUT, deadlineMs)) return false;
    }
    return true;
}

std::optional<std::uint32_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(cred.uid);
}

Result Exchange(const std::string& path, const Request& request, const std::string& text,
                int timeoutMs) {
    // One deadline covers both writes and the read: of 1000 ms, 300 spent writing leave 700 for
    // the reply.
    const std::int64_t deadline = NowMs() + timeoutMs;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminator must fit too, so a path exactly as long as sun_path is already refused.
    if (path.size() >= sizeof addr.sun_path) return {};
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    Fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) return {};
    if (connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A local stream socket connects at once or not at all; EAGAIN means a full backlog,
        // a peer alive but not accepting.
        if (errno == ECONNREFUSED || errno == ENOENT) return {Outcome::Dead, {}};
        if (errno == EAGAIN) return {Outcome::NoAnswer, {}};
        return {};
    }
    const auto uid = PeerUid(sock.fd);
    if (!uid) return {};
    // Checked before the first write, so another user's process never receives the request.
    if (*uid != geteuid()) return {Outcome::Foreign, {}};

    if (!WriteFully(sock.fd, &request, sizeof request, deadline) ||
        !WriteFully(sock.fd, text.data(), text.size(), deadline)) {
        return {Outcome::NoAnswer, {}};
    }
    Result result;
    if (!ReadFully(sock.fd, &result.reply, sizeof result.reply, deadline)) {
        // A read that fails before the deadline means the connection ended or broke, not that the
        // peer was slow.
        result.outcome = NowMs() >= deadline ? Outcome::NoAnswer : Outcome::Failed;
        return result;
    }
    result.outcome = result.reply.magic == MAGIC ? Outcome::Answered : Outcome::Failed;
    return result;
}

}  // namespace registry_wire
