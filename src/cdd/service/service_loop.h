// The playback service's socket: every client served from one thread without ever waiting for
// one, or for the drive (a request that needs it is answered once the drive's worker has done
// its part), subscribers pushed what changes, and nothing done while nothing happens. Service
// thread.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "cdd/service/cd_service.h"
#include "protocol/service_protocol.h"

// Something else the loop waits on beside its clients (the service's session-bus connection).
class LoopSource {
public:
    virtual ~LoopSource() = default;
    virtual int Fd() const = 0;         // -1: none at the moment
    virtual short Events() const = 0;   // poll events to wait for on Fd()
    virtual int TimeoutMs() const = 0;  // -1: no limit
    virtual void Process() = 0;         // never blocks
    // After every turn of the loop: look at the service again.
    virtual void Update() = 0;
    // A request this source answers itself (false: not one of its verbs). `client` names the
    // connection, for push and Gone.
    virtual bool Take(int /*client*/, const std::vector<std::string>& /*words*/,
                      std::string* /*answer*/) {
        return false;
    }
    // The connection `client` has ended.
    virtual void Gone(int /*client*/) {}
    // A client is about to be answered a request of this verb by the service.
    virtual void Heard(cdservice::Verb /*verb*/) {}
    // The answer to a request this source began on the service (CdService::Begin) that waited
    // for the drive; every such answer is offered, the source knows its own tickets.
    virtual void Finished(CdService::Ticket /*ticket*/, const std::string& /*answer*/) {}
    // Set by the loop: queues a pushed line for one connection (none once it has gone).
    std::function<void(int client, const std::string& line)> push;
};

class ServiceLoop {
public:
    struct Options {
        std::uint64_t idleMs = 60000;  // ends this long after the last live client, if stopped
        std::size_t maxClients = 0;    // 0: from the descriptor limit (MaxClientsFor)
        std::uint64_t clientIdleMs = cdservice::CLIENT_IDLE_MS;
        std::uint64_t unreadLimitMs = cdservice::UNREAD_LIMIT_MS;
        // A paused disc with no live client is kept this long, its position with it, before the
        // service ends: a user who paused and closed the panel can come back to it.
        std::uint64_t pausedKeepMs = PAUSED_KEEP_MS;
    };
    static constexpr std::uint64_t PAUSED_KEEP_MS = 30 * 60 * 1000;

    // `listener` is a listening local socket, owned (closed) by the loop from now on.
    ServiceLoop(int listener, Options options);
    ~ServiceLoop();
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // Serves `service` until `stop` is set (by a signal) or the idle time has passed.
    void Run(CdService& service, const volatile std::sig_atomic_t& stop);

    // Served by Run beside the clients; must outlive it. Service thread.
    void Attach(LoopSource* source);

    // Any thread: wakes Run to look at the engine again.
    void WakeUp();
    // Service thread: queues a pushed line for every subscriber.
    void Broadcast(const std::string& line);
    // Service thread, once Run has returned: ends every client's connection, so that each finds
    // the next service at once while this one still hands over its bus name.
    void HangUp();
    // Any thread: the requests answered so far, over every connection.
    std::uint64_t RequestsAnswered() const { return answered_.load(); }

    // Connections held at once under a descriptor limit of `limit`: enough below it that the
    // engine, the sound server's plugin and the discs always have descriptors to spare.
    static std::size_t MaxClientsFor(std::uint64_t limit);

private:
    struct Client {
        int fd = -1;
        std::string in, out;
        bool subscribed = false;
        bool spoke = false;  // has sent a request
        bool closed = false;
        // The request being answered by the drive's work: the client's later requests wait
        // behind it, so that its answers keep their order.
        CdService::Ticket waiting = 0;
        std::uint64_t activeMs = 0;       // connected or last sent a request
        std::uint64_t unreadSinceMs = 0;  // 0: the client has read all that was sent to it
    };

    void Accept(std::uint64_t now);
    // Whether the loop reads more from the client now, and whether it has requests waiting.
    static bool Reads(const Client& client);
    static bool HasBacklog(const Client& client);
    void Receive(Client& client);
    // Answers a few of the client's waiting requests.
    void Answer(Client& client, CdService& service, std::uint64_t now, bool* forcePush);
    // The answers the drive's work completed, each to the client (or the source) that waits
    // for it.
    void DeliverFinished(CdService& service, std::uint64_t now);
    // After a request that may have changed the state: pushed to every subscriber, and into
    // the sockets of those but `asker`, before the asker's answer is queued.
    void PushBeforeAnswer(Client& asker, CdService& service, bool seek, std::uint64_t now,
                          bool* forcePush);
    void Queue(Client& client, const std::string& line);
    void Flush(Client& client);
    static bool ReadAll(const Client& client);
    void PushChanges(CdService& service, bool force, std::uint64_t now);
    // Closes the clients past their limits; true while one that is alive remains.
    bool Prune(std::uint64_t now);
    bool Live(const Client& client, std::uint64_t now) const;
    std::uint64_t KeepMs(const CdService& service) const;
    void EvictQuietest();
    int Timeout(const CdService& service, std::uint64_t now) const;

    LoopSource* source_ = nullptr;
    int listener_;
    int wake_;     // eventfd: the engine's worker changed something
    int reserve_;  // a spare descriptor, given up to turn away a connection at the limit
    // The listening socket's name in its folder, watched: once the name or the folder is gone
    // (a logout removing the runtime folder, a cleaner emptying /tmp) no client can reach this
    // service again, and a new one would be started beside it; it ends when nobody is left
    // and nothing plays.
    void WatchName();
    void ReadNameEvents();
    int nameWatch_ = -1;  // inotify on the socket's folder; -1: none, or the name is gone
    std::string socketName_;
    bool nameGone_ = false;
    Options options_;
    std::list<Client> clients_;
    cdservice::ServiceState pushed_;  // the last state pushed
    std::uint64_t pushedAtMs_ = 0;
    std::uint64_t lastClientMs_ = 0;  // when a live client was last there
    std::atomic<std::uint64_t> answered_{0};
};
