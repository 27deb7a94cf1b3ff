// The library's registered clients and the delivery of key events to the active one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "framework/window_handle.h"

namespace kvx {

// Thread-safe: the exports call it on the panel's thread, the key sources on their own.
class ClientHub {
public:
    using PostFn = int (*)(HWND, std::uint32_t, std::uintptr_t, std::intptr_t);
    using NowFn = std::function<std::chrono::steady_clock::time_point()>;

    explicit ClientHub(PostFn post, NowFn now = std::chrono::steady_clock::now);

    // A new client becomes the active one only once it says so. 0 for a null window.
    int Register(HWND window, std::uint32_t message);
    // 0 for a window that is not registered.
    int Activate(HWND window);
    int Unregister(HWND window);
    // Media-player requests go to `window` as `message`; 0 for a window that is not registered.
    int SetRequestMessage(HWND window, std::uint32_t message);
    std::size_t ClientCount() const;

    void BeginSuspend();
    // 0 when there was no matching BeginSuspend.
    int EndSuspend();

    // A key event from an input device, to the most recently activated client. False when
    // nothing was posted (suspended, no active client, the post refused).
    bool DeliverKey(std::uint32_t code, std::uint16_t keyState, std::int32_t keyRepeat);
    // A media-player command: a press and a release of `code`. The desktop turns the media keys
    // it sees into such commands too, so one that follows the same key from an input device
    // within a short window is the same key press and is dropped.
    bool DeliverCommand(std::uint32_t code);
    // A media-player request to the active client, if it takes requests. False when nothing was
    // posted (suspended, no such client, the post refused).
    bool DeliverRequest(std::uint32_t request, std::intptr_t value);

private:
    struct Client {
        HWND window;
        std::uint32_t message;
        bool activated;
        std::uint32_t requestMessage = 0;  // 0: takes no requests
    };
    bool PostLocked(std::uint32_t code, std::uint16_t keyState, std::int32_t keyRepeat);

    PostFn post_;
    NowFn now_;
    mutable std::mutex mutex_;
    // Never-activated clients first, then the activated ones, the most recent last.
    std::vector<Client> clients_;
    int suspendDepth_ = 0;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> lastDevicePress_;
    std::set<std::uint32_t> pressed_;  // codes whose press was posted and release not yet
};

constexpr std::chrono::milliseconds DUPLICATE_COMMAND_WINDOW{1000};

}  // namespace kvx
