// The link's thread: one local connection, a poll over it and a wake-up, nothing else.
#include "service_link.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "client_hub.h"
#include "platform/remote/remote_exports.h"
#include "platform/remote/remote_keys.h"
#include "protocol/service_protocol.h"

namespace kvx {

namespace {

constexpr std::uint64_t SEND_LIMIT_MS = 500;

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An overlong path is refused rather than cut; one byte of sun_path stays free, so the zeroed
    // address ends the name.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !cdservice::PeerIsSameUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Matches the whole line against two tables, plain keys first. "SEEK 1234" splits into two words,
// is found in REQUESTS and reaches the hub as REMOTE_REQUEST_SEEK with 1234. A false return means
// the hub was not called.
bool DeliverForwarded(const std::string& call, ClientHub& hub) {
    static const struct {
        const char* word;
        std::uint32_t key;
    } KEYS[] = {{"PLAY", REMOTE_KEY_PLAY}, {"PAUSE", REMOTE_KEY_PAUSE},
                {"STOP", REMOTE_KEY_STOP}, {"PLAYPAUSE", REMOTE_KEY_PLAY_PAUSE},
                {"NEXT", REMOTE_KEY_NEXT}, {"PREVIOUS", REMOTE_KEY_PREV}};
    static const struct {
        const char* word;
        std::uint32_t request;
        std::uint32_t max;  // 0: takes no value
    } REQUESTS[] = {{"SEEK", REMOTE_REQUEST_SEEK, 0xFFFFFFFFu},
                    {"VOLUME", REMOTE_REQUEST_VOLUME, 8},
                    {"LOOP", REMOTE_REQUEST_LOOP, REMOTE_LOOP_PLAYLIST},
                    {"RAISE", REMOTE_REQUEST_RAISE, 0},
                    {"QUIT", REMOTE_REQUEST_QUIT, 0}};
    const auto words = cdservice::SplitWords(call);
    if (words.empty()) return false;
    for (const auto& k : KEYS) {
        if (words[0] == k.word && words.size() == 1) {
            hub.DeliverCommand(k.key);
            return true;
        }
    }
    for (const auto& r : REQUESTS) {
        // The word count is part of the match: "SEEK" without a number and "RAISE 1" both fall
        // through to false.
        if (words[0] != r.word || words.size() != (r.max ? 2u : 1u)) continue;
        std::uint32_t value = 0;
        if (r.max && !cdservice::ParseNumber(words[1], &value, r.max)) return false;
        hub.DeliverRequest(r.request, static_cast<std::intptr_t>(value));
        return true;
    }
    return false;
}

ServiceLink::ServiceLink(std::string socketPath, Act act)
    : socketPath_(std::move(socketPath)),
      act_(std::move(act)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, once the other members that Run uses are constructed.
    thread_ = std::thread([this] { Run(); });
}

ServiceLink::~ServiceLink() {
    // Set before the wake-up is written, so the thread finds it when it wakes, whether from the
    // poll in Serve or from the pause in Run.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    // Joined before wake_ is closed, since the thread polls and reads that descriptor until it
    // ends.
    thread_.join();
    ::close(wake_);
}

void ServiceLink::Tell(std::uint32_t level, bool repeat, bool single) {
    {
        std::lock_guard lock(mutex_);
        const View view{level, repeat, single};
        if (view == view_) return;
        view_ = view;
    }
    // The eventfd adds up its writes and one read clears them, so several quick changes may cost
    // one sending, of the newest view.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

// *sent is what this connection was last told; it changes only after both lines went out, and a
// failure makes Serve drop the connection.
bool ServiceLink::SendView(int fd, View* sent) {
    View view;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the mutex is free during the sending and a slow socket cannot hold up
        // Tell.
        view = view_;
    }
    if (view == *sent) return true;
    // One deadline covers both lines: together they get 500 ms, not 500 each.
    const std::uint64_t deadline = cdservice::MonotonicMs() + SEND_LIMIT_MS;
    if (!cdservice::SendLine(fd, cdservice::Request(cdservice::Verb::Level, {view.level}),
                             deadline) ||
        !cdservice::SendLine(fd,
                             cdservice::Request(cdservice::Verb::Modes,
                                                {view.repeat ? 1u : 0u, view.single ? 1u : 0u}),
                             deadline))
        return false;
    *sent = view;
    return true;
}

bool ServiceLink::Serve() {
    const int fd = ConnectTo(socketPath_);
    if (fd < 0) return false;
    // The service's own defaults, so that the first view always goes out.
    View sent{~0u, false, false};
    // A subscriber as well: the service keeps a connection that reads what it is pushed, and
    // the states it pushes are simply passed over here.
    const std::uint64_t deadline = cdservice::MonotonicMs() + SEND_LIMIT_MS;
    // The first failure skips the remaining lines and the loop below, leaving only the close.
    bool alive = cdservice::SendLine(fd, cdservice::WordOf(cdservice::Verb::Subscribe), deadline) &&
                 cdservice::SendLine(fd, cdservice::WordOf(cdservice::Verb::MprisLink), deadline) &&
                 SendView(fd, &sent);
    std::string buffer, line;
    char chunk[4096];
    while (alive && !stop_) {
        // Built anew each turn with revents at zero, so after an interrupted poll neither branch
        // runs and the loop polls again.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
            if (stop_) break;
            alive = SendView(fd, &sent);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            // Zero bytes means the service closed its end. EAGAIN and EINTR are no loss: the next
            // poll reports the data again.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0) buffer.append(chunk, std::size_t(n));
            // Answers to our own lines and any other pushed line are of no interest here.
            const std::string prefix = std::string(cdservice::MPRIS_WORD) + " ";
            while (cdservice::TakeLine(&buffer, &line)) {
                // Only the text after the word and its blank is handed on, the form
                // DeliverForwarded reads.
                if (line.compare(0, prefix.size(), prefix) == 0) act_(line.substr(prefix.size()));
            }
            // Complete lines are already taken, so what remains is one unfinished line; the limit
            // keeps it from growing without end.
            if (buffer.size() > cdservice::MAX_LINE) break;
        }
    }
    ::close(fd);
    return true;
}

void ServiceLink::Run() {
    pthread_setname_np(pthread_self(), "remote-link");
    while (!stop_) {
        // The result is not needed: a failed connection and an ended one are both followed by the
        // same pause, which a wake-up cuts short.
        Serve();
        if (stop_) break;
        pollfd wake{wake_, POLLIN, 0};
        ::poll(&wake, 1, RETRY_MS);
        // A wake-up here carries a view that the next connection sends anyway.
        std::uint64_t v = 0;
        // Clears the counter so the next poll does not wake for old news. After a plain timeout
        // the non-blocking read returns at once.
        [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
    }
}

}  // namespace kvx
