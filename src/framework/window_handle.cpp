// The handles of this process's windows, and the messages sent and posted through them. Apart
// from the rest of the window, which draws, so that a program that only posts (or finds that
// it has no window to post to) needs no drawing library.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "frame_window.h"

namespace {

// Live windows of this process by handle, so that posting to a handle from any thread is safe
// even when the window has gone.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HWND, FrameWindow*> windows;
    std::atomic<std::uintptr_t> next{1};
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

}  // namespace

HWND AddWindowHandle(FrameWindow* window) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    // Odd values: a local handle never equals a registry's remote one (those are even).
    HWND handle = reinterpret_cast<HWND>(table.next.fetch_add(2) * 2 + 1);
    table.windows[handle] = window;
    return handle;
}

void RemoveWindowHandle(HWND handle) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    table.windows.erase(handle);
}

FrameWindow* FromHandle(HWND window) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(window);
    return it == table.windows.end() ? nullptr : it->second;
}

extern "C" int SpindlePostMessage(HWND window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return 0;
    return it->second->PostMessage(message, wParam, lParam) ? 1 : 0;
}

HWND FindLocalWindow(const char* className, const char* title) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    for (const auto& [hwnd, window] : table.windows) {
        if (className && window->GetClassName() != className) continue;
        if (title && window->GetTitle() != title) continue;
        return hwnd;
    }
    return nullptr;
}

int PostDeviceChange(HWND window, WPARAM event, const DEV_BROADCAST_VOLUME& volume) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return 0;
    it->second->GetDesktop().Loop().Post([window, event, volume] {
        if (auto* target = FromHandle(window)) {
            target->SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
        }
    });
    return 1;
}

LRESULT FrameWindow::SendMessage(UINT msg, WPARAM w, LPARAM l) {
    if (!hwnd_) return 0;
    return WindowProc(msg, w, l);
}

bool FrameWindow::PostMessage(UINT msg, WPARAM w, LPARAM l) {
    if (!hwnd_) return false;
    HWND target = hwnd_;
    desktop_.Loop().Post([target, msg, w, l] {
        if (auto* window = FromHandle(target)) window->SendMessage(msg, w, l);
    });
    return true;
}
