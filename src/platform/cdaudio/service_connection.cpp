// Connecting to the playback service, and starting it race-free: whoever holds the start lock
// checks again before starting, so two panels starting at once end up with one service.
#include "platform/cdaudio/service_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/registry/runtime_folder.h"
#include "platform/cdaudio/service_protocol.h"

using cdservice::MonotonicMs;

CdServiceConnection::CdServiceConnection(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

CdServiceConnection::~CdServiceConnection() {
    Disconnect();
}

void CdServiceConnection::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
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
    return true;
}

void CdServiceConnection::StartService() {
    const std::string exe = programFolder_ + "/spindle-cdd";
    const char* path = exe.c_str();
    pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        // Detached twice over, so the service outlives the panel and is never its zombie.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        const char* debug = ::getenv("SPINDLE_DEBUG");
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (!debug || *debug != '1') ::dup2(null, 2);
        }
        ::close_range(3, ~0u, 0);
        ::execl(path, "spindle-cdd", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

bool CdServiceConnection::Connect(unsigned long long deadlineMs) {
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    if (folder.empty()) return false;
    const std::string socketPath = cdservice::SocketPath(folder);
    if (TryConnect(socketPath)) return true;

    int lock = OpenLockFile(cdservice::StartLockPath(folder));
    if (lock < 0) return false;
    bool locked = false;
    while (!(locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0) && MonotonicMs() < deadlineMs)
        ::usleep(5000);
    bool ok = false;
    if (locked) {
        ok = TryConnect(socketPath);
        if (!ok) {
            StartService();
            while (!(ok = TryConnect(socketPath)) && MonotonicMs() < deadlineMs) ::usleep(5000);
        }
    } else {
        ok = TryConnect(socketPath);
    }
    ::close(lock);  // releases the lock
    return ok;
}

bool CdServiceConnection::Call(const std::string& request, std::vector<std::string>* values,
                               int timeoutMs) {
    const unsigned long long deadline = MonotonicMs() + unsigned(timeoutMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = fd_ < 0;
        if (fresh && !Connect(deadline)) return false;
        std::string line;
        if (cdservice::SendLine(fd_, request) &&
            cdservice::ReadLine(fd_, &buffer_, &line, deadline)) {
            auto words = cdservice::SplitWords(line);
            if (words.empty() || words[0] != "OK") return false;
            if (values) values->assign(words.begin() + 1, words.end());
            return true;
        }
        Disconnect();
        // A connection that broke since the last call may be a service that died: try once more
        // on a new one. A service that does not answer in time is not asked again now.
        if (fresh || MonotonicMs() >= deadline) return false;
    }
    return false;
}

int CdServiceConnection::ReadEvent(std::string* line, int timeoutMs) {
    if (fd_ < 0) return -1;
    const unsigned long long deadline = MonotonicMs() + unsigned(timeoutMs);
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return 1;
        }
        const unsigned long long now = MonotonicMs();
        if (now >= deadline) return 0;
        pollfd p{fd_, POLLIN, 0};
        int rc = ::poll(&p, 1, int(deadline - now));
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) return 0;
        char chunk[256];
        ssize_t n = rc > 0 ? ::recv(fd_, chunk, sizeof chunk, 0) : -1;
        if (n <= 0 || buffer_.size() > 4096) {
            Disconnect();
            return -1;
        }
        buffer_.append(chunk, std::size_t(n));
    }
}
