/*
 * Routes window operations by handle: a window of this process is called directly, another goes to
 * the registry if there is one and it knows the handle as remote. A handle neither side knows
 * gives 0 or false, not an error.
 */
#include "desktop.h"

#include "frame_window.h"

// A local match wins over a remote window with the same class and title.
HWND Desktop::FindWindowA(const char* className, const char* title) {
    if (HWND local = FindLocalWindow(className, title)) return local;
    return registry_ ? registry_->Find(className, title) : nullptr;
}

LRESULT Desktop::SendMessageA(HWND window, UINT msg, WPARAM w, LPARAM l, int remoteTimeoutMs) {
    if (auto* local = FromHandle(window)) return local->SendMessage(msg, w, l);
    if (registry_ && registry_->IsRemote(window)) {
        // No answer from the registry becomes 0, which the caller can't tell from a handler that
        // returned 0.
        return registry_->Send(window, msg, w, l, remoteTimeoutMs).value_or(0);
    }
    return 0;
}

bool Desktop::PostMessageA(HWND window, UINT msg, WPARAM w, LPARAM l) {
    if (auto* local = FromHandle(window)) return local->PostMessage(msg, w, l);
    if (registry_ && registry_->IsRemote(window)) return registry_->Post(window, msg, w, l);
    return false;
}

bool Desktop::IsIconic(HWND window) {
    if (auto* local = FromHandle(window)) return local->IsIconic();
    return registry_ && registry_->IsRemote(window) && registry_->IsIconic(window);
}

bool Desktop::ShowWindow(HWND window, int cmd) {
    if (auto* local = FromHandle(window)) return local->ShowWindow(cmd);
    return registry_ && registry_->IsRemote(window) && registry_->ShowWindow(window, cmd);
}

bool Desktop::IsWindow(HWND window) {
    return FromHandle(window) != nullptr || (registry_ && registry_->IsRemote(window));
}
