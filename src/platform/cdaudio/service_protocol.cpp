// Runtime folder checks, peer credentials and line framing of the playback service's socket.
#include "platform/cdaudio/service_protocol.h"

#include "framework/registry/runtime_folder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace cdservice {

std::string RuntimeFolder(std::string* error) {
    std::string path = SpindleRuntimeFolder();
    if (path.empty() && error) *error = "no private runtime folder of this user";
    return path;
}

std::string SocketPath(const std::string& folder) {
    return folder + "/cdd.socket";
}
std::string InstanceLockPath(const std::string& folder) {
    return folder + "/cdd.lock";
}
std::string StartLockPath(const std::string& folder) {
    return folder + "/cdd.start.lock";
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

bool SendLine(int fd, const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::uint64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

bool ReadLine(int fd, std::string* buffer, std::string* line, std::uint64_t deadlineMs) {
    for (;;) {
        auto nl = buffer->find('\n');
        if (nl != std::string::npos) {
            *line = buffer->substr(0, nl);
            buffer->erase(0, nl + 1);
            return true;
        }
        if (buffer->size() > 4096) return false;
        std::uint64_t now = MonotonicMs();
        if (now >= deadlineMs) return false;
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, int(deadlineMs - now));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char chunk[512];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer->append(chunk, std::size_t(n));
    }
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace cdservice
