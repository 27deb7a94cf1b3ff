// The library's connection to the playback service, which owns the media-player name on the
// session bus: the calls it forwards while this panel runs, and what only the panel knows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvx {

class ClientHub;

// Turns one forwarded call ("PLAY", "SEEK 1234", ...) into the remote key or the request the
// panel acts on. False for a call it does not know.
bool DeliverForwarded(const std::string& call, ClientHub& hub);

class ServiceLink {
public:
    using Act = std::function<void(const std::string& call)>;
    // Connects to the service's socket at `socketPath` on a thread of its own, and again
    // whenever the service went away; `act` runs there for every forwarded call.
    ServiceLink(std::string socketPath, Act act);
    ~ServiceLink();  // ends the connection and joins the thread
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    // The panel's volume level (0..8) and modes, sent when they change. Any thread.
    void Tell(std::uint32_t level, bool repeat, bool single);

    // How long a lost service is waited for before the next try.
    static constexpr int RETRY_MS = 500;

private:
    struct View {
        std::uint32_t level = 8;
        bool repeat = false, single = false;
        bool operator==(const View&) const = default;
    };
    void Run();
    // One connection, until it ends or the link stops. False when none could be made.
    bool Serve();
    bool SendView(int fd, View* sent);

    std::string socketPath_;
    Act act_;
    int wake_;  // eventfd: stop, or a new view to send
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    View view_;  // under mutex_
    std::thread thread_;
};

}  // namespace kvx
