// The window system as the panel sees it: windows, the message loop, message boxes, the screen,
// the cursor, and windows of other processes.
#pragma once

#include <memory>
#include <string>

#include "graphics.h"
#include "message_loop.h"
#include "messages.h"
#include "window_backend.h"
#include "window_registry.h"

class FrameWindow;

class Desktop {
public:
    Desktop(MessageLoop& loop, WindowRegistry* registry) : loop_(loop), registry_(registry) {}
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    MessageLoop& Loop() const { return loop_; }
    Clock& GetClock() const { return loop_.GetClock(); }
    WindowRegistry* Registry() const { return registry_; }

    virtual std::unique_ptr<WindowBackend> CreateWindowBackend(FrameWindow& window) = 0;
    // Shows a modal box and returns the button pressed (IDOK). owner may be null.
    virtual int MessageBoxA(HWND owner, const std::string& text, const std::string& caption,
                            UINT type) = 0;
    // SM_CXSCREEN / SM_CYSCREEN in device pixels.
    virtual int GetSystemMetrics(int index) = 0;
    virtual Point GetCursorPos() = 0;  // screen coordinates, device pixels
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Bit 0x80 set while the key (a virtual-key code such as VK_CONTROL) is down.
    virtual short GetKeyState(int virtualKey) = 0;
    // Runs the message loop until Quit; returns its exit code.
    virtual int Run() = 0;

    // Window operations that work on windows of this process and, through the registry, on
    // those of other processes of the same user.
    HWND FindWindowA(const char* className, const char* title);
    LRESULT SendMessageA(HWND window, UINT msg, WPARAM w, LPARAM l, int remoteTimeoutMs = 3000);
    bool PostMessageA(HWND window, UINT msg, WPARAM w, LPARAM l);
    bool IsIconic(HWND window);
    bool ShowWindow(HWND window, int cmd);
    bool IsWindow(HWND window);

private:
    MessageLoop& loop_;
    WindowRegistry* registry_;
};
