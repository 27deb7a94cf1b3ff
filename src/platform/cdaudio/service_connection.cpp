// Connecting to the playback service, and starting it race-free: whoever holds the start lock
// checks again before starting, so two panels starting at once end up with one service.
#include "platform/cdaudio/service_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

#include "framework/registry/runtime_folder.h"

using cdservice::MonotonicMs;

CdServiceConnection::CdServiceConnection(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

CdServiceConnection::~CdServiceConnection() {
    Disconnect();
    if (startLock_ >= 0) ::close(startLock_);
    if (ready_ >= 0) ::close(ready_);
}

void CdServiceConnection::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    pushed_.clear();
    greeted_ = false;
    subscribed_ = false;
    said_ = false;
    discard_ = 0;
    workDrive_ = -1;
}

bool CdServiceConnection::TryConnect(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !cdservice::PeerIsSameUser(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    buffer_.clear();
    pushed_.clear();
    greeted_ = false;
    wrongVersion_ = false;
    subscribed_ = false;
    said_ = false;
    discard_ = 0;
    workDrive_ = -1;
    return true;
}

// The service writes a byte on READY_FD once it listens, and the pipe closes when it ends:
// the client waits on the pipe instead of trying the socket on a timer.
void CdServiceConnection::StartService() {
    const std::string exe = programFolder_ + "/spindle-cdd";
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) pipe[0] = pipe[1] = -1;
    // Made before forking: a child of a threaded process may only call what is safe in a
    // signal handler.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "SPINDLE_READY_FD=", 17) != 0) env.emplace_back(*e);
    }
    if (pipe[1] >= 0) env.emplace_back("SPINDLE_READY_FD=3");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* path = exe.c_str();
    const char* debug = ::getenv("SPINDLE_DEBUG");
    const bool quiet = !debug || *debug != '1';
    pid_t child = ::fork();
    if (child < 0) {
        if (pipe[0] >= 0) ::close(pipe[0]);
        if (pipe[1] >= 0) ::close(pipe[1]);
        return;
    }
    if (child == 0) {
        // Detached twice over, so the service outlives the panel and is never its zombie.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (quiet) ::dup2(null, 2);
        }
        if (pipe[1] >= 0) ::dup2(pipe[1], 3);
        ::close_range(pipe[1] >= 0 ? 4 : 3, ~0u, 0);
        char* const argv[] = {const_cast<char*>("spindle-cdd"), nullptr};
        ::execve(path, argv, envp.data());
        ::_exit(127);
    }
    if (pipe[1] >= 0) ::close(pipe[1]);
    if (ready_ >= 0) ::close(ready_);
    ready_ = pipe[0];
    int status = 0;
    ::waitpid(child, &status, 0);
}

bool CdServiceConnection::AwaitService(const std::string& socketPath,
                                       unsigned long long deadlineMs) {
    if (ready_ >= 0) {
        bool said = false;
        for (;;) {
            const std::uint64_t now = MonotonicMs();
            if (now >= deadlineMs) break;
            pollfd p{ready_, POLLIN, 0};
            const int rc = ::poll(&p, 1, int(deadlineMs - now));
            if (rc < 0 && errno == EINTR) continue;
            char byte = 0;
            said = rc > 0 && ::read(ready_, &byte, 1) == 1;
            break;
        }
        ::close(ready_);
        ready_ = -1;
        if (TryConnect(socketPath)) return true;
        if (said) return false;
    }
    // The pipe closed unsaid: the service found another one of this user that is ending, and
    // ended. A start by someone else is waited for the same way.
    bool ok = false;
    while (!(ok = TryConnect(socketPath)) && MonotonicMs() < deadlineMs) ::usleep(5000);
    return ok;
}

void CdServiceConnection::StartEarly() {
    if (fd_ >= 0 || startLock_ >= 0) return;
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    if (folder.empty()) return;
    const std::string socketPath = cdservice::SocketPath(folder);
    if (TryConnect(socketPath)) return;
    const int lock = OpenLockFile(cdservice::StartLockPath(folder));
    if (lock < 0) return;
    // Another client holding the lock is starting the service already; Connect waits for it.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || TryConnect(socketPath)) {
        ::close(lock);
        return;
    }
    StartService();
    startLock_ = lock;
    startedService_ = true;
}

bool CdServiceConnection::ConnectIfRunning() {
    if (fd_ >= 0 || startLock_ >= 0) return true;
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    return !folder.empty() && TryConnect(cdservice::SocketPath(folder));
}

bool CdServiceConnection::Post(const std::string& request, int timeoutMs) {
    if (fd_ < 0) return false;
    if (!cdservice::SendLine(fd_, request, MonotonicMs() + unsigned(timeoutMs))) {
        Disconnect();
        failure_ = "the playback service cannot be reached";
        return false;
    }
    ++discard_;
    return true;
}

namespace {

// Takes the start lock once the client that holds it, while the service it started comes up,
// lets go of it. Letting go is closing the lock file (or ending), which inotify reports, so the
// wait wakes as it happens instead of looking on a timer. The close is reported a moment before
// the lock is released: a wake that still finds it held looks again within a millisecond or two
// before it waits for the next close. With no inotify, it looks every 5 ms.
bool TakeStartLock(int lock, unsigned long long deadlineMs) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watched through the descriptor: the file held, even if the name was taken by another.
    const std::string held = "/proc/self/fd/" + std::to_string(lock);
    const bool watching = watch >= 0 && ::inotify_add_watch(watch, held.c_str(), IN_CLOSE) >= 0;
    int recheck = 0;  // short looks left after a close
    bool locked = false;
    for (;;) {
        if ((locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0)) break;
        const std::uint64_t now = MonotonicMs();
        if (now >= deadlineMs) break;
        const int left = int(std::min<std::uint64_t>(deadlineMs - now, INT_MAX));
        if (!watching) {
            ::usleep(unsigned(std::min(left, 5)) * 1000);
            continue;
        }
        pollfd p{watch, POLLIN, 0};
        const int rc = ::poll(&p, 1, recheck > 0 ? std::min(left, 1) : left);
        if (rc > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
            recheck = 5;
        } else if (rc == 0 && recheck > 0) {
            --recheck;
        }
    }
    if (watch >= 0) ::close(watch);
    return locked;
}

}  // namespace

bool CdServiceConnection::Connect(unsigned long long deadlineMs) {
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    if (folder.empty()) return false;
    const std::string socketPath = cdservice::SocketPath(folder);
    if (startLock_ >= 0) {
        const bool ok = AwaitService(socketPath, deadlineMs);
        ::close(startLock_);
        startLock_ = -1;
        return ok;
    }
    if (TryConnect(socketPath)) return true;

    int lock = OpenLockFile(cdservice::StartLockPath(folder));
    if (lock < 0) return false;
    const bool locked = TakeStartLock(lock, deadlineMs);
    bool ok = false;
    if (locked) {
        ok = TryConnect(socketPath);
        if (!ok) {
            StartService();
            ok = AwaitService(socketPath, deadlineMs);
        }
    } else {
        ok = TryConnect(socketPath);
    }
    ::close(lock);  // releases the lock
    return ok;
}

bool CdServiceConnection::ReadAnswer(std::string* line, unsigned long long deadlineMs) {
    for (;;) {
        if (!cdservice::ReadLine(fd_, &buffer_, line, deadlineMs)) {
            failure_ = "no answer from the playback service";
            return false;
        }
        if (!greeted_) {
            std::uint32_t version = 0;
            if (!cdservice::ParseGreeting(*line, &version) ||
                version != cdservice::PROTOCOL_VERSION) {
                wrongVersion_ = true;
                failure_ = "the playback service that runs is of another version";
                return false;
            }
            greeted_ = true;
            continue;
        }
        if (cdservice::IsPushedLine(*line)) {
            pushed_.push_back({*line, MonotonicMs()});
            continue;
        }
        if (discard_ > 0) {
            --discard_;
            continue;
        }
        return true;
    }
}

bool CdServiceConnection::AwaitAnswers(int timeoutMs) {
    if (fd_ < 0 || discard_ == 0) return discard_ == 0;
    // The last of them is read as the answer, the others passed over on the way.
    --discard_;
    std::string line;
    return ReadAnswer(&line, MonotonicMs() + unsigned(timeoutMs));
}

bool CdServiceConnection::Call(const std::string& request, std::vector<std::string>* values,
                               int timeoutMs) {
    const unsigned long long deadline = MonotonicMs() + unsigned(timeoutMs);
    bool replaced = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = fd_ < 0;
        if (fresh && !Connect(deadline)) {
            failure_ = "the playback service cannot be reached";
            return false;
        }
        // A new connection's subscription rides in the same write as the request.
        std::string lines = request;
        const std::string subscribe = cdservice::WordOf(cdservice::Verb::Subscribe);
        if (subscribeOnConnect_ && !subscribed_ && request != subscribe) {
            lines = subscribe + "\n" + request;
            ++discard_;
        }
        if (subscribeOnConnect_ || request == subscribe) subscribed_ = true;
        if (!said_ && !sayOnConnect_.empty() && request != sayOnConnect_) {
            lines = sayOnConnect_ + "\n" + lines;
            ++discard_;
        }
        said_ = true;
        std::string line;
        if (cdservice::SendLine(fd_, lines, deadline) && ReadAnswer(&line, deadline))
            return cdservice::ParseReply(line, values, &failure_);
        if (!greeted_ && wrongVersion_ && !replaced) {
            // A service left running from before an update: it makes way for ours.
            replaced = true;
            ReplaceService();
            attempt = -1;
            continue;
        }
        const std::string why = failure_;
        Disconnect();
        failure_ = why;
        // A connection that broke since the last call may be a service that died: try once more
        // on a new one. A service that does not answer in time is not asked again now.
        if (fresh || MonotonicMs() >= deadline) return false;
    }
    return false;
}

bool CdServiceConnection::CallAll(const std::vector<std::string>& requests,
                                  std::vector<std::vector<std::string>>* answers,
                                  std::vector<bool>* ok, int timeoutMs) {
    if (requests.empty()) return true;
    const unsigned long long deadline = MonotonicMs() + unsigned(timeoutMs);
    // Not yet connected, the first one connects (and subscribes) as any call does; the rest
    // ride together.
    answers->assign(requests.size(), {});
    ok->assign(requests.size(), false);
    std::string why;
    std::size_t first = 0;
    if (!Connected()) {
        (*ok)[0] = Call(requests[0], &(*answers)[0], timeoutMs);
        if (!(*ok)[0] && !Connected()) return false;
        first = 1;
    }
    std::string rest;
    for (std::size_t i = first; i < requests.size(); ++i)
        rest += (i > first ? "\n" : "") + requests[i];
    if (rest.empty()) return true;
    if (!cdservice::SendLine(fd_, rest, deadline)) {
        Disconnect();
        failure_ = "the playback service cannot be reached";
        return false;
    }
    for (std::size_t i = first; i < requests.size(); ++i) {
        std::string line;
        if (!ReadAnswer(&line, deadline)) {
            const std::string reason = failure_;
            Disconnect();
            failure_ = reason;
            return false;
        }
        (*ok)[i] = cdservice::ParseReply(line, &(*answers)[i], &why);
    }
    return true;
}

bool CdServiceConnection::Info(std::vector<std::string>* info, int timeoutMs) {
    if (!Connected()) info_.clear();
    if (info_.empty() && !Call(cdservice::Verb::Info, {}, &info_, timeoutMs)) {
        info_.clear();
        return false;
    }
    *info = info_;
    return true;
}

bool CdServiceConnection::WorkDrive(std::uint16_t* drive, int timeoutMs) {
    if (!Connected()) workDrive_ = -1;
    std::uint32_t asked = 0;
    if (workDrive_ < 0) {
        if (!CallNumber(cdservice::Verb::WorkDrive, {}, &asked, timeoutMs, 0xFFFF)) return false;
        workDrive_ = int(asked);
    }
    *drive = std::uint16_t(workDrive_);
    return true;
}

bool CdServiceConnection::CallNumber(cdservice::Verb verb,
                                     std::initializer_list<std::uint32_t> args,
                                     std::uint32_t* value, int timeoutMs, std::uint32_t max) {
    std::vector<std::string> values;
    return Call(verb, args, &values, timeoutMs) && !values.empty() &&
           cdservice::ParseNumber(values[0], value, max);
}

bool CdServiceConnection::Subscribe(cdservice::ServiceState* state, int timeoutMs) {
    const unsigned long long deadline = MonotonicMs() + unsigned(timeoutMs);
    if (!Call(cdservice::Verb::Subscribe, {}, nullptr, timeoutMs)) return false;
    // The state follows the answer at once; tray lines from before it are of no interest.
    for (;;) {
        std::string line;
        if (!pushed_.empty()) {
            line = pushed_.front().line;
            pushed_.pop_front();
        } else if (!cdservice::ReadLine(fd_, &buffer_, &line, deadline)) {
            Disconnect();
            return false;
        }
        if (cdservice::ParseState(line, state)) return true;
    }
}

int CdServiceConnection::TakePushed(std::string* line, std::uint64_t* atMs) {
    if (fd_ < 0) return -1;
    for (;;) {
        if (!pushed_.empty()) {
            *line = pushed_.front().line;
            if (atMs) *atMs = pushed_.front().atMs;
            pushed_.pop_front();
            return 1;
        }
        while (cdservice::TakeLine(&buffer_, line)) {
            if (!greeted_) {
                std::uint32_t version = 0;
                if (!cdservice::ParseGreeting(*line, &version) ||
                    version != cdservice::PROTOCOL_VERSION) {
                    Disconnect();
                    return -1;
                }
                greeted_ = true;
                continue;
            }
            // A stray answer (to a request sent in passing) is of no use here.
            if (!cdservice::IsPushedLine(*line)) {
                if (discard_ > 0) --discard_;
                continue;
            }
            if (atMs) *atMs = MonotonicMs();
            return 1;
        }
        if (buffer_.size() > cdservice::MAX_LINE) break;
        char chunk[1024];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) break;
        buffer_.append(chunk, std::size_t(n));
    }
    Disconnect();
    return -1;
}

int CdServiceConnection::WaitPushed(std::string* line, int wakeFd) {
    for (;;) {
        const int got = TakePushed(line);
        if (got != 0) return got;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (rc < 0 && errno != EINTR) {
            Disconnect();
            return -1;
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return 0;
    }
}

void CdServiceConnection::TellFailure() const {
    TellFailure(failure_);
}

void CdServiceConnection::TellFailure(const std::string& reason) {
    if (reason.empty()) return;
    static std::mutex mutex;
    static std::string told;
    std::lock_guard lock(mutex);
    if (reason == told) return;
    told = reason;
    std::fprintf(stderr, "spindle: %s\n", reason.c_str());
}

void CdServiceConnection::ReplaceService() {
    // A service of our own version keeps the media-player name until the one started next has
    // it, so that a desktop never sees the player gone; an older one may not know how.
    const auto verb = wrongVersion_ ? cdservice::Verb::Quit : cdservice::Verb::HandOver;
    cdservice::SendLine(fd_, cdservice::WordOf(verb), MonotonicMs() + 500);
    Disconnect();
    // The next call must not reach the ending service: wait (bounded) until its lock is free.
    std::string error;
    const std::string folder = cdservice::RuntimeFolder(&error);
    if (folder.empty()) return;
    const int lock =
        ::open(cdservice::InstanceLockPath(folder).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) return;
    for (int i = 0; i < 300 && ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++i) ::usleep(10000);
    ::close(lock);
}

void CdServiceConnection::EnsureOwnDrive() {
    if (driveChecked_) return;
    driveChecked_ = true;
    const char* wanted = std::getenv("SPINDLE_DRIVE");
    std::vector<std::string> info;
    if (!wanted || !*wanted || !Info(&info, 2000) || info.size() < 2) return;
    std::string held = info[1];
    for (std::size_t i = 2; i < info.size(); ++i) held += " " + info[i];
    if (held == wanted) return;
    char a[PATH_MAX], b[PATH_MAX];
    if (::realpath(held.c_str(), a) && ::realpath(wanted, b) && std::strcmp(a, b) == 0) return;
    ReplaceService();
}
