#include "framework/registry/local_socket_registry.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <system_error>

#include "framework/frame_window.h"
#include "framework/registry/registry_wire.h"
#include "framework/registry/request_collector.h"
#include "framework/registry/runtime_folder.h"

using namespace registry_wire;

namespace {

// A caller has this long to send its whole request.
constexpr int REQUEST_READ_MS = 500;
// Connections still sending their request; a new one pushes out the one waiting longest.
constexpr std::size_t MAX_HELD = 64;
// A GUI that is stuck is never waited for longer than this.
constexpr int MAX_GUI_WAIT_MS = 5000;
// Requests waiting for the GUI at one time; more are answered "busy" at once.
constexpr int MAX_WAITERS = 16;

std::string EntryName(pid_t pid) {
    return "win-" + std::to_string(pid) + ".sock";
}

bool IsEntryName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 9 && std::strncmp(name, "win-", 4) == 0 && std::strcmp(name + n - 5, ".sock") == 0;
}

// The result of a request that the GUI thread runs while a waiter thread waits for it.
struct GuiCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::uint32_t value = 0;
    bool found = false;
};

}  // namespace

// Owns this process's published windows, its socket and the thread that answers on it.
class LocalSocketRegistry::Server {
public:
    Server(MessageLoop& loop, std::string folder) : loop_(loop), folder_(std::move(folder)) {}
    ~Server() { Stop(); }

    void Add(HWND window, const std::string& className, const std::string& title) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back({nextId_++, window, className, title});
        }
        if (!started_) Start();
    }

    void Remove(HWND window) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [window](const LocalEntry& e) { return e.window == window; });
    }

    std::string Path() const { return path_; }

private:
    void Start() {
        started_ = true;
        if (folder_.empty()) return;
        const std::string finalPath = folder_ + "/" + EntryName(getpid());
        // Bound and listening under a temporary name first, so that a scanner never finds the
        // entry in the moment before it accepts and takes it for a dead one.
        const std::string tempPath = folder_ + "/.win-" + std::to_string(getpid()) + ".tmp";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (finalPath.size() >= sizeof addr.sun_path || tempPath.size() >= sizeof addr.sun_path) {
            return;
        }
        std::memcpy(addr.sun_path, tempPath.c_str(), tempPath.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        unlink(tempPath.c_str());
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            chmod(tempPath.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0 ||
            rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            unlink(tempPath.c_str());
            close(fd);
            return;
        }
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            unlink(finalPath.c_str());
            close(fd);
            return;
        }
        listen_ = fd;
        path_ = finalPath;
        thread_ = std::thread([this] { Serve(); });
    }

    void Stop() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (listen_ >= 0) {
            unlink(path_.c_str());
            close(listen_);
        }
        if (wake_ >= 0) close(wake_);
        listen_ = wake_ = -1;
    }

    // Server thread. One poll for the socket and every connection still sending its request,
    // so that a caller who is slow or silent holds up nobody.
    void Serve() {
        pthread_setname_np(pthread_self(), "window-registry");
        RequestCollector collector(MAX_HELD, REQUEST_READ_MS);
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign({{listen_, POLLIN, 0}, {wake_, POLLIN, 0}});
            collector.AppendPollSet(fds);
            if (poll(fds.data(), fds.size(), collector.TimeoutMs(NowMs())) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const std::int64_t now = NowMs();
            for (auto& arrival : collector.Collect(fds.data() + 2, now)) Answer(arrival);
            if (fds[0].revents & POLLIN) AcceptWaiting(collector, now);
        }
    }

    // Server thread. Takes every connection queued, so that the queue never fills and callers
    // never take this process for a dead one.
    void AcceptWaiting(RequestCollector& collector, std::int64_t now) {
        for (std::size_t i = 0; i < MAX_HELD; ++i) {
            const int conn = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (conn < 0) {
                // Out of descriptors: wait a little rather than spin on a socket still ready.
                if (errno == EMFILE || errno == ENFILE) usleep(10000);
                return;
            }
            const auto uid = PeerUid(conn);
            if (uid && *uid == geteuid()) {
                collector.Add(conn, now);
            } else {
                close(conn);
            }
        }
    }

    // Server thread. Closes the connection, or hands it to a waiter that does.
    void Answer(RequestCollector::Arrival& arrival) {
        const Request& request = arrival.request;
        std::optional<Reply> reply = Reply{};
        if (request.magic == MAGIC && request.version == VERSION && arrival.whole) {
            reply = Handle(arrival.fd, request, arrival.text);
        }
        if (!reply) return;
        // A reply this small always fits a fresh connection's buffer; a caller that left is
        // not waited for.
        WriteFully(arrival.fd, &*reply, sizeof *reply, NowMs());
        close(arrival.fd);
    }

    // Server thread. Nothing when the connection went to a waiter.
    std::optional<Reply> Handle(int conn, const Request& request, const std::string& text) {
        Reply reply;
        reply.status = STATUS_DONE;
        if (request.op == OP_FIND) {
            const std::string className = text.substr(0, request.msg);
            const std::string title = text.substr(request.msg);
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_) {
                if ((request.window & FIND_CLASS) && e.className != className) continue;
                if ((request.window & FIND_TITLE) && e.title != title) continue;
                reply.value = e.id;
                break;
            }
            return reply;
        }
        HWND window = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_) {
                if (e.id == request.window) window = e.window;
            }
        }
        if (!window) {
            reply.status = STATUS_NO_WINDOW;
            return reply;
        }
        const WPARAM w = request.wParam;
        const LPARAM l = static_cast<std::int32_t>(request.lParam);
        switch (request.op) {
            case OP_POST:
                if (!SpindlePostMessage(window, request.msg, w, l)) reply.status = STATUS_NO_WINDOW;
                return reply;
            case OP_SEND:
            case OP_IS_ICONIC:
            case OP_SHOW:
                return OnGuiThread(conn, request, window, w, l);
            default:
                reply.status = STATUS_BAD_REQUEST;
                return reply;
        }
    }

    // Server thread: the window may only be touched on the GUI thread, so the request is queued
    // there and a waiter thread answers once it has run, but never later than the caller itself
    // waits. Meanwhile this thread goes on answering others, so that a hung GUI does not make
    // the panel unfindable.
    std::optional<Reply> OnGuiThread(int conn, const Request& request, HWND window, WPARAM w,
                                     LPARAM l) {
        Reply busy;
        busy.status = STATUS_BUSY;
        if (waiters_->load() >= MAX_WAITERS) return busy;
        auto call = std::make_shared<GuiCall>();
        const std::uint32_t op = request.op;
        const UINT msg = request.msg;
        loop_.Post([call, op, window, msg, w, l] {
            {
                std::lock_guard lock(call->mutex);
                if (call->abandoned) return;
            }
            std::uint32_t value = 0;
            FrameWindow* target = FromHandle(window);
            if (target) {
                if (op == OP_SEND) {
                    value = static_cast<std::uint32_t>(target->SendMessage(msg, w, l));
                } else if (op == OP_IS_ICONIC) {
                    value = target->IsIconic() ? 1 : 0;
                } else {
                    value = target->ShowWindow(static_cast<int>(w)) ? 1 : 0;
                }
            }
            std::lock_guard lock(call->mutex);
            call->value = value;
            call->found = target != nullptr;
            call->finished = true;
            call->done.notify_all();
        });
        // Leave the caller a moment to read the reply before its own deadline.
        const int wait =
            std::clamp(static_cast<int>(request.timeoutMs) * 9 / 10, 0, MAX_GUI_WAIT_MS);
        // The waiter owns only the connection and the call, so it may outlive this object.
        auto finish = [conn, call, wait, waiters = waiters_] {
            const Reply reply = AwaitGui(*call, wait);
            WriteFully(conn, &reply, sizeof reply, NowMs() + REQUEST_READ_MS);
            close(conn);
            --*waiters;
        };
        ++*waiters_;
        try {
            std::thread(finish).detach();
        } catch (const std::system_error&) {
            finish();  // no thread to be had: answer this one in line
        }
        return std::nullopt;
    }

    static Reply AwaitGui(GuiCall& call, int waitMs) {
        Reply reply;
        std::unique_lock lock(call.mutex);
        if (!call.done.wait_for(lock, std::chrono::milliseconds(waitMs),
                                [&] { return call.finished; })) {
            call.abandoned = true;
            reply.status = STATUS_BUSY;
            return reply;
        }
        reply.status = call.found ? STATUS_DONE : STATUS_NO_WINDOW;
        reply.value = call.value;
        return reply;
    }

    MessageLoop& loop_;
    const std::string folder_;
    std::mutex mutex_;  // guards entries_ and nextId_
    std::vector<LocalEntry> entries_;
    std::uint32_t nextId_ = 1;
    bool started_ = false;
    std::string path_;
    int listen_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::shared_ptr<std::atomic<int>> waiters_ = std::make_shared<std::atomic<int>>(0);
};

LocalSocketRegistry::LocalSocketRegistry(MessageLoop& loop)
    : LocalSocketRegistry(loop, Options{}) {}

LocalSocketRegistry::LocalSocketRegistry(MessageLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)) {
    if (options_.folder.empty()) options_.folder = SpindleRuntimeFolder();
    server_ = std::make_unique<Server>(loop_, options_.folder);
}

LocalSocketRegistry::~LocalSocketRegistry() = default;

std::string LocalSocketRegistry::SocketPath() const {
    return server_->Path();
}

void LocalSocketRegistry::Register(HWND window, const std::string& className,
                                   const std::string& title) {
    server_->Add(window, className, title);
}

void LocalSocketRegistry::Unregister(HWND window) {
    server_->Remove(window);
}

HWND LocalSocketRegistry::Find(const char* className, const char* title) {
    if (options_.folder.empty()) return nullptr;
    Request request;
    request.op = OP_FIND;
    std::string text;
    if (className) {
        request.window |= FIND_CLASS;
        request.msg = static_cast<std::uint32_t>(std::strlen(className));
        text += className;
    }
    if (title) {
        request.window |= FIND_TITLE;
        request.wParam = static_cast<std::uint32_t>(std::strlen(title));
        text += title;
    }
    if (request.msg > MAX_TEXT || request.wParam > MAX_TEXT) return nullptr;
    request.timeoutMs = static_cast<std::uint32_t>(options_.findTimeoutMs);

    std::vector<std::string> paths;
    if (DIR* dir = opendir(options_.folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsEntryName(entry->d_name)) paths.push_back(options_.folder + "/" + entry->d_name);
        }
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    const std::string own = server_->Path();
    for (const auto& path : paths) {
        if (path == own) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        const Result result = Exchange(path, request, text, options_.findTimeoutMs);
        if (result.outcome == Outcome::Dead) {
            // Left behind by a process that ended without removing it.
            if (st.st_uid == geteuid()) unlink(path.c_str());
            continue;
        }
        if (result.outcome == Outcome::Answered && result.reply.status == STATUS_DONE &&
            result.reply.value != 0) {
            return HandleFor(path, result.reply.value);
        }
    }
    return nullptr;
}

HWND LocalSocketRegistry::HandleFor(const std::string& socketPath, std::uint32_t id) {
    std::lock_guard lock(remoteMutex_);
    auto [it, inserted] = handleOf_.try_emplace({socketPath, id}, nextHandle_);
    if (inserted) {
        targets_[nextHandle_] = {socketPath, id};
        nextHandle_ += 2;
    }
    return reinterpret_cast<HWND>(it->second);
}

std::optional<LocalSocketRegistry::RemoteTarget> LocalSocketRegistry::TargetOf(HWND window) const {
    std::lock_guard lock(remoteMutex_);
    auto it = targets_.find(reinterpret_cast<std::uintptr_t>(window));
    if (it == targets_.end()) return std::nullopt;
    return it->second;
}

bool LocalSocketRegistry::IsRemote(HWND window) const {
    return TargetOf(window).has_value();
}

std::optional<std::uint32_t> LocalSocketRegistry::CallRemote(HWND window, std::uint32_t op,
                                                             UINT msg, WPARAM w, LPARAM l,
                                                             int timeoutMs) {
    const auto target = TargetOf(window);
    if (!target || timeoutMs <= 0) return std::nullopt;
    Request request;
    request.op = op;
    request.window = target->id;
    request.msg = msg;
    request.wParam = static_cast<std::uint32_t>(w);
    request.lParam = static_cast<std::uint32_t>(static_cast<std::int32_t>(l));
    request.timeoutMs = static_cast<std::uint32_t>(timeoutMs);
    const Result result = Exchange(target->socketPath, request, {}, timeoutMs);
    if (result.outcome != Outcome::Answered || result.reply.status != STATUS_DONE) {
        return std::nullopt;
    }
    return result.reply.value;
}

std::optional<LRESULT> LocalSocketRegistry::Send(HWND window, UINT msg, WPARAM w, LPARAM l,
                                                 int timeoutMs) {
    const auto value = CallRemote(window, OP_SEND, msg, w, l, timeoutMs);
    if (!value) return std::nullopt;
    return static_cast<LRESULT>(static_cast<std::int32_t>(*value));
}

bool LocalSocketRegistry::Post(HWND window, UINT msg, WPARAM w, LPARAM l) {
    return CallRemote(window, OP_POST, msg, w, l, options_.callTimeoutMs).has_value();
}

bool LocalSocketRegistry::IsIconic(HWND window) {
    return CallRemote(window, OP_IS_ICONIC, 0, 0, 0, options_.callTimeoutMs).value_or(0) != 0;
}

bool LocalSocketRegistry::ShowWindow(HWND window, int cmd) {
    return CallRemote(window, OP_SHOW, 0, static_cast<WPARAM>(cmd), 0, options_.callTimeoutMs)
               .value_or(0) != 0;
}
