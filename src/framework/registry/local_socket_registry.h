// Windows of this user's processes published through one local socket per process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/message_loop.h"
#include "framework/window_registry.h"

class LocalSocketRegistry final : public WindowRegistry {
public:
    struct Options {
        std::string folder;        // empty: SpindleRuntimeFolder()
        int findTimeoutMs = 1000;  // per peer asked by Find
        int callTimeoutMs = 1000;  // Post, IsIconic, ShowWindow
    };

    // `loop` runs the requests of other processes on the GUI thread; it must outlive this.
    explicit LocalSocketRegistry(MessageLoop& loop);
    LocalSocketRegistry(MessageLoop& loop, Options options);
    ~LocalSocketRegistry() override;
    LocalSocketRegistry(const LocalSocketRegistry&) = delete;
    LocalSocketRegistry& operator=(const LocalSocketRegistry&) = delete;

    // The first registration starts this process's socket and its server thread, which answers
    // searches itself and has requests for a window run on the GUI thread through `loop`.
    // GUI thread.
    void Register(HWND window, const std::string& className, const std::string& title) override;
    void Unregister(HWND window) override;
    // Asks every other process's socket in turn, each for at most findTimeoutMs; entries whose
    // process has gone are removed on the way. Remote handles are even and stay the same for
    // one window. Blocks the caller.
    HWND Find(const char* className, const char* title) override;
    bool IsRemote(HWND window) const override;
    // Each blocks the caller for at most its timeout; false or nothing when the peer has gone,
    // refuses or does not answer.
    std::optional<LRESULT> Send(HWND window, UINT msg, WPARAM w, LPARAM l, int timeoutMs) override;
    bool Post(HWND window, UINT msg, WPARAM w, LPARAM l) override;
    bool IsIconic(HWND window) override;
    bool ShowWindow(HWND window, int cmd) override;

    const std::string& Folder() const { return options_.folder; }
    // This process's socket; empty until the first registration (or when it could not start).
    std::string SocketPath() const;

private:
    struct LocalEntry {
        std::uint32_t id;
        HWND window;
        std::string className;
        std::string title;
    };
    struct RemoteTarget {
        std::string socketPath;
        std::uint32_t id;
    };
    class Server;

    std::optional<RemoteTarget> TargetOf(HWND window) const;
    HWND HandleFor(const std::string& socketPath, std::uint32_t id);
    std::optional<std::uint32_t> CallRemote(HWND window, std::uint32_t op, UINT msg, WPARAM w,
                                            LPARAM l, int timeoutMs);

    MessageLoop& loop_;
    Options options_;
    std::unique_ptr<Server> server_;

    mutable std::mutex remoteMutex_;
    std::map<std::pair<std::string, std::uint32_t>, std::uintptr_t> handleOf_;
    std::unordered_map<std::uintptr_t, RemoteTarget> targets_;
    std::uintptr_t nextHandle_ = 2;
};
