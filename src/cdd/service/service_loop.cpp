// One poll over the listener, the engine's wake-up and every client: requests are read as they
// come, answers and pushed states queued per client and written without waiting, and the only
// timed wake-up is the end of the track that plays (or the idle end of the service).
#include "cdd/service/service_loop.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/cdaudio/cd_audio.h"

namespace {

constexpr std::size_t READ_CHUNK = 4096;
constexpr int ACCEPTS_PER_WAKE = 16;
// What one client may cost per turn of the loop: a flood of requests is answered a few at a time,
// so the engine's wake-ups and every other client are served in between.
constexpr int REQUESTS_PER_TURN = 8;
// Answers a client has left unread (beyond what its socket holds) before its requests wait: a
// client that does not read gets nothing more done for it.
constexpr std::size_t UNREAD_PAUSE = 4096;
constexpr std::size_t SPARE_DESCRIPTORS = 64;
constexpr std::size_t MOST_CLIENTS = 1024;
// A position this far from where a client extrapolating the last push puts it is pushed again,
// looked at this often while playing: the panel's clock shows it to the second.
constexpr std::uint32_t JUMP_MS = 250;
constexpr long long DRIFT_CHECK_MS = 2000;

int OpenReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::size_t ServiceLoop::MaxClientsFor(std::uint64_t limit) {
    if (limit <= 2 * SPARE_DESCRIPTORS) return std::max<std::size_t>(4, std::size_t(limit / 2));
    return std::min<std::size_t>(MOST_CLIENTS, std::size_t(limit - SPARE_DESCRIPTORS));
}

ServiceLoop::ServiceLoop(int listener, Options options)
    : listener_(listener),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      reserve_(OpenReserve()),
      options_(options) {
    ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
    if (options_.maxClients == 0) {
        rlimit limit{};
        const std::uint64_t soft =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                ? std::uint64_t(limit.rlim_cur)
                : 1024;
        options_.maxClients = MaxClientsFor(soft);
    }
    WatchName();
}

void ServiceLoop::WatchName() {
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        length <= offsetof(sockaddr_un, sun_path) || addr.sun_path[0] == '\0')
        return;
    const std::string path(addr.sun_path, strnlen(addr.sun_path, sizeof addr.sun_path));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    socketName_ = path.substr(slash + 1);
    nameWatch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (nameWatch_ >= 0 &&
        ::inotify_add_watch(nameWatch_, folder.c_str(),
                            IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(nameWatch_);
        nameWatch_ = -1;
    }
}

void ServiceLoop::ReadNameEvents() {
    alignas(inotify_event) char events[4096];
    ssize_t n = 0;
    while ((n = ::read(nameWatch_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            const bool folderGone = (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
            const bool nameGone = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && e->len > 0 &&
                                  socketName_ == e->name;
            nameGone_ = nameGone_ || folderGone || nameGone;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (nameGone_) {
        ::close(nameWatch_);
        nameWatch_ = -1;
    }
}

ServiceLoop::~ServiceLoop() {
    for (auto& c : clients_) ::close(c.fd);
    if (reserve_ >= 0) ::close(reserve_);
    if (wake_ >= 0) ::close(wake_);
    if (nameWatch_ >= 0) ::close(nameWatch_);
    ::close(listener_);
}

void ServiceLoop::Attach(LoopSource* source) {
    source_ = source;
    source_->push = [this](int fd, const std::string& line) {
        for (auto& c : clients_) {
            if (c.fd == fd) Queue(c, line);
        }
    };
}

void ServiceLoop::WakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void ServiceLoop::Queue(Client& client, const std::string& line) {
    if (client.closed) return;
    client.out += line;
    client.out += '\n';
    // A client that does not read its answers is not worth a growing buffer, nor a wait.
    if (client.out.size() > cdservice::OUTPUT_CAP) client.closed = true;
}

// Whether the client has read everything the socket took for it so far.
bool ServiceLoop::ReadAll(const Client& client) {
    int queued = 0;
    return ::ioctl(client.fd, SIOCOUTQ, &queued) == 0 && queued == 0;
}

void ServiceLoop::Flush(Client& client) {
    // A subscriber's unread time runs from the oldest line it has not read: it stops once it
    // has read all it was sent, and starts again with what is sent next.
    if (client.subscribed && !client.out.empty() && ReadAll(client)) client.unreadSinceMs = 0;
    while (!client.closed && !client.out.empty()) {
        const ssize_t n =
            ::send(client.fd, client.out.data(), client.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            client.out.erase(0, std::size_t(n));
            if (client.subscribed && client.unreadSinceMs == 0)
                client.unreadSinceMs = cdservice::MonotonicMs();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            client.closed = true;
        }
    }
}

void ServiceLoop::Broadcast(const std::string& line) {
    for (auto& c : clients_) {
        if (c.subscribed) Queue(c, line);
    }
}

void ServiceLoop::HangUp() {
    for (auto& c : clients_) ::close(c.fd);
    clients_.clear();
}

bool ServiceLoop::Reads(const Client& client) {
    return !client.closed && client.out.size() < UNREAD_PAUSE &&
           client.in.find('\n') == std::string::npos;
}

bool ServiceLoop::HasBacklog(const Client& client) {
    return !client.closed && client.waiting == 0 && client.out.size() < UNREAD_PAUSE &&
           client.in.find('\n') != std::string::npos;
}

void ServiceLoop::Receive(Client& client) {
    char chunk[READ_CHUNK];
    const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        client.closed = true;
        return;
    }
    client.in.append(chunk, std::size_t(n));
    if (client.in.size() > cdservice::MAX_LINE && client.in.find('\n') == std::string::npos)
        client.closed = true;
}

void ServiceLoop::PushBeforeAnswer(Client& asker, CdService& service, bool seek, std::uint64_t now,
                                   bool* forcePush) {
    PushChanges(service, seek || *forcePush, now);
    *forcePush = false;
    // Into the other subscribers' sockets now: a client told of the change by the one that made
    // it finds the push there when it looks.
    for (auto& other : clients_) {
        if (&other != &asker && other.subscribed) Flush(other);
    }
}

void ServiceLoop::Answer(Client& client, CdService& service, std::uint64_t now, bool* forcePush) {
    std::string line;
    for (int served = 0;
         served < REQUESTS_PER_TURN && client.out.size() < UNREAD_PAUSE && !client.closed &&
         client.waiting == 0 && cdservice::TakeLine(&client.in, &line);
         ++served) {
        client.activeMs = now;
        client.spoke = true;
        ++answered_;
        const auto words = cdservice::SplitWords(line);
        cdservice::Verb verb{};
        const bool known = !words.empty() && cdservice::VerbOf(words[0], &verb);
        if (known && verb == cdservice::Verb::Subscribe && words.size() == 1) {
            client.subscribed = true;
            Queue(client, cdservice::REPLY_OK);
            Queue(client, cdservice::FormatState(service.State()));
            continue;
        }
        std::string taken;
        if (source_ && source_->Take(client.fd, words, &taken)) {
            Queue(client, taken);
            continue;
        }
        if (known && source_) source_->Heard(verb);
        std::string answer;
        client.waiting = service.Begin(line, &answer);
        if (client.waiting != 0) break;  // answered once the drive has done its part
        // The new state goes out before the answer: a client that mirrors the pushes has it by
        // the time its command returns.
        if (known && cdservice::SpecOf(verb).changes)
            PushBeforeAnswer(client, service,
                             verb == cdservice::Verb::Seek || verb == cdservice::Verb::SeekTrack,
                             now, forcePush);
        Queue(client, answer);
    }
}

void ServiceLoop::DeliverFinished(CdService& service, std::uint64_t now) {
    bool force = false;
    for (const auto& done : service.TakeFinished()) {
        for (auto& c : clients_) {
            if (c.waiting != done.ticket) continue;
            c.waiting = 0;
            c.activeMs = now;
            if (done.changes) PushBeforeAnswer(c, service, false, now, &force);
            Queue(c, done.answer);
        }
        // What it changed is pushed with the rest of this turn.
        if (source_) source_->Finished(done.ticket, done.answer);
    }
}

// The least use to anyone goes first: a connection that never asked anything, then the one that
// asked longest ago; a subscriber, which is a panel's or a watcher's, only when all are.
void ServiceLoop::EvictQuietest() {
    auto rank = [](const Client& c) { return std::tuple(c.subscribed, c.spoke, c.activeMs); };
    auto quietest = clients_.end();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (quietest == clients_.end() || rank(*it) < rank(*quietest)) quietest = it;
    }
    if (quietest == clients_.end()) return;
    if (source_) source_->Gone(quietest->fd);
    ::close(quietest->fd);
    clients_.erase(quietest);
}

void ServiceLoop::Accept(std::uint64_t now) {
    for (int i = 0; i < ACCEPTS_PER_WAKE; ++i) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && reserve_ >= 0) {
                // Out of descriptors: take the connection with the spare one and close it at
                // once, so that it leaves the queue instead of waking every poll.
                ::close(reserve_);
                fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) ::close(fd);
                reserve_ = OpenReserve();
                if (fd >= 0) continue;
            }
            return;
        }
        if (!cdservice::PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        // At the cap the connection quiet for longest makes room: a new panel gets in, and a
        // client that lost its connection just connects again.
        if (clients_.size() >= options_.maxClients) EvictQuietest();
        Client client;
        client.fd = fd;
        client.activeMs = now;
        Queue(client, cdservice::Greeting());
        clients_.push_back(std::move(client));
    }
}

void ServiceLoop::PushChanges(CdService& service, bool force, std::uint64_t now) {
    if (std::none_of(clients_.begin(), clients_.end(),
                     [](const Client& c) { return c.subscribed; }))
        return;
    const cdservice::ServiceState state = service.State();
    cdservice::ServiceState same = state;
    same.positionMs = pushed_.positionMs;
    std::uint64_t expected = pushed_.positionMs;
    if (pushed_.status == CDAUDIO_PLAYING) expected += now - pushedAtMs_;
    const std::uint64_t at = state.positionMs;
    const bool jumped = (at > expected ? at - expected : expected - at) > JUMP_MS;
    if (!force && !jumped && same == pushed_) return;
    pushed_ = state;
    pushedAtMs_ = now;
    Broadcast(cdservice::FormatState(state));
}

bool ServiceLoop::Live(const Client& client, std::uint64_t now) const {
    if (client.closed) return false;
    // Both times may be a moment later than `now`, the time this turn began.
    if (client.subscribed)
        return client.unreadSinceMs == 0 || now <= client.unreadSinceMs ||
               now - client.unreadSinceMs < options_.unreadLimitMs;
    return now <= client.activeMs || now - client.activeMs < options_.clientIdleMs;
}

std::uint64_t ServiceLoop::KeepMs(const CdService& service) const {
    return service.Paused() ? std::max(options_.idleMs, options_.pausedKeepMs) : options_.idleMs;
}

bool ServiceLoop::Prune(std::uint64_t now) {
    bool live = false;
    for (auto& c : clients_) {
        if (c.unreadSinceMs && c.out.empty() && ReadAll(c)) c.unreadSinceMs = 0;
        if (!Live(c, now)) c.closed = true;
        live = live || !c.closed;
    }
    return live;
}

int ServiceLoop::Timeout(const CdService& service, std::uint64_t now) const {
    long long timeout = -1;
    auto atMost = [&timeout](long long ms) {
        ms = std::max<long long>(ms, 0);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    const bool subscribers =
        std::any_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.subscribed; });
    std::uint32_t ms = 0;
    if (subscribers && service.MsUntilTrackEnds(&ms)) atMost(std::max<long long>(ms + 10, 20));
    if (subscribers && service.Playing()) atMost(DRIFT_CHECK_MS);
    if (subscribers && service.MsUntilIdentify(now, &ms)) atMost(ms);
    // Each client's limit, so that one past it is closed on time.
    for (const auto& c : clients_) {
        if (!c.subscribed) {
            atMost((long long)(c.activeMs + options_.clientIdleMs) - (long long)now);
        } else if (c.unreadSinceMs) {
            atMost((long long)(c.unreadSinceMs + options_.unreadLimitMs) - (long long)now);
        }
    }
    if (clients_.empty() && !service.Playing()) {
        const std::uint64_t idle = now - lastClientMs_;
        const std::uint64_t keep = KeepMs(service);
        atMost(idle >= keep ? 0 : (long long)(keep - idle));
    }
    if (source_ && source_->TimeoutMs() >= 0) atMost(source_->TimeoutMs());
    return int(std::min<long long>(timeout, INT_MAX));
}

void ServiceLoop::Run(CdService& service, const volatile std::sig_atomic_t& stop) {
    lastClientMs_ = cdservice::MonotonicMs();
    std::vector<pollfd> fds;
    while (!stop) {
        const std::uint64_t before = cdservice::MonotonicMs();
        fds.clear();
        fds.push_back({listener_, POLLIN, 0});
        fds.push_back({wake_, POLLIN, 0});
        fds.push_back({nameWatch_, POLLIN, 0});  // ignored by poll while -1
        bool backlog = false;
        for (const auto& c : clients_) {
            backlog = backlog || HasBacklog(c);
            fds.push_back(
                {c.fd, short((Reads(c) ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        // Last, so that the clients keep their places.
        if (source_ && source_->Fd() >= 0) fds.push_back({source_->Fd(), source_->Events(), 0});
        const int rc =
            ::poll(fds.data(), nfds_t(fds.size()), backlog ? 0 : Timeout(service, before));
        if (rc < 0 && errno != EINTR) break;
        const std::uint64_t now = cdservice::MonotonicMs();
        if (rc < 0) continue;

        bool force = false;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
        }
        if (fds[2].revents & POLLIN) ReadNameEvents();
        std::size_t i = 3;
        for (auto it = clients_.begin(); it != clients_.end() && i < fds.size(); ++it, ++i) {
            const short revents = fds[i].revents;
            if (revents & POLLOUT) Flush(*it);
            if ((revents & (POLLHUP | POLLERR)) && it->out.size() >= UNREAD_PAUSE)
                it->closed = true;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && Reads(*it)) Receive(*it);
        }
        DeliverFinished(service, now);
        for (auto& c : clients_) Answer(c, service, now, &force);
        if (fds[0].revents & POLLIN) Accept(now);
        // Only a subscriber is told what the drive holds.
        if (std::any_of(clients_.begin(), clients_.end(),
                        [](const Client& c) { return c.subscribed; }))
            service.IdentifyDisc(now);
        PushChanges(service, force, now);
        if (source_) {
            source_->Process();
            source_->Update();
        }
        for (auto& c : clients_) Flush(c);
        if (Prune(now)) lastClientMs_ = now;
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->closed) {
                if (source_) source_->Gone(it->fd);
                ::close(it->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        if (service.QuitRequested()) break;
        if (nameGone_ && clients_.empty() && !service.Playing()) break;
        if (clients_.empty() && !service.Playing() && now - lastClientMs_ >= KeepMs(service)) break;
    }
}
