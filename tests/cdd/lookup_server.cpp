// One connection at a time is enough for the lookups, which never overlap.
#include "cdd/lookup_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

LookupServer::LookupServer(std::function<LookupAnswer(const std::string&)> handler)
    : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back. If a step fails, port_ stays 0.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    // Started last, because Serve uses the listener set up above.
    thread_ = std::thread([this] { Serve(); });
}

LookupServer::~LookupServer() {
    Stop();
}

// The thread is joined before the listener is closed, so Serve never polls a closed descriptor. A
// second call finds nothing left to do, which lets the destructor follow an explicit Stop.
void LookupServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::vector<LookupRequest> LookupServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

namespace {

// A timeout and an error both give false; the short waits let the callers look at stop_ again.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

std::string Header(const std::string& request, const std::string& name) {
    auto at = request.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    // Skips the line break and the colon, three characters besides the name. The name must match
    // in case.
    at += name.size() + 3;
    while (at < request.size() && request[at] == ' ') ++at;
    return request.substr(at, request.find("\r\n", at) - at);
}

}  // namespace

void LookupServer::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 20)) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string request;
        // Reads up to the blank line that ends the headers; a body is not waited for.
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!Readable(fd, 20)) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request.append(chunk, std::size_t(n));
        }
        // The target lies between the first two spaces: \"GET /a?b HTTP/1.1\" gives /a?b.
        const auto space = request.find(' ');
        const std::string target =
            space == std::string::npos
                ? ""
                : request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        {
            // Recorded before the handler runs, so held requests are listed too. The lock is
            // released first, so a handler may call Requests.
            std::lock_guard lock(mutex_);
            requests_.push_back(
                {target, Header(request, "User-Agent"), std::chrono::steady_clock::now()});
        }
        const LookupAnswer answer = handler_(target);
        // Sleeps in short steps so that Stop can cut the delay short.
        for (int waited = 0; waited < answer.delayMs && !stop_; waited += 10) ::usleep(10000);
        if (answer.hang) {
            while (!stop_) ::usleep(10000);
        } else {
            const std::string reply =
                "HTTP/1.1 " + std::to_string(answer.status) +
                " X\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(answer.body.size()) +
                (answer.location.empty() ? std::string() : "\r\nLocation: " + answer.location) +
                "\r\nConnection: close\r\n\r\n" + answer.body;
            std::size_t done = 0;
            // send may take only part of the reply. MSG_NOSIGNAL keeps a client that has left from
            // ending the process with SIGPIPE.
            while (done < reply.size()) {
                const ssize_t n =
                    ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += std::size_t(n);
            }
        }
        ::close(fd);
    }
}
