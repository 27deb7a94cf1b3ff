// A top-level window: message routing by number, timers by id, posted and sent messages,
// invalidation and painting onto the window's surface, and its place on the screen.
#pragma once

#include <memory>
#include <string>

#include "desktop.h"
#include "graphics.h"
#include "messages.h"
#include "win_types.h"

struct CREATESTRUCT {
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    Rect rect;
};

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;

class FrameWindow {
public:
    explicit FrameWindow(Desktop& desktop);
    virtual ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    // Creates the window (hidden) and sends WM_CREATE; a handler answering -1 makes the window
    // be destroyed again (WM_DESTROY runs) and Create return false.
    bool Create(const std::string& className, const std::string& title, DWORD style,
                const Rect& rect);
    void DestroyWindow();
    bool IsCreated() const { return hwnd_ != nullptr; }

    HWND GetSafeHwnd() const { return hwnd_; }
    Desktop& GetDesktop() const { return desktop_; }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetClassName() const { return className_; }

    // Runs the handler now, on this thread.
    LRESULT SendMessage(UINT msg, WPARAM w, LPARAM l);
    // Queues the message behind the handler running now. Any thread.
    bool PostMessage(UINT msg, WPARAM w, LPARAM l);
    void PostQuitMessage(int code);

    // Starts or restarts timer `id`; each period it sends WM_TIMER with wParam id.
    void SetTimer(UINT id, UINT periodMs);
    void KillTimer(UINT id);
    bool HasTimer(UINT id) const;

    // Marks a window rectangle (null: the whole window) for the next paint; paints nothing yet.
    void InvalidateRect(const Rect* rect, bool erase);
    // Paints the invalid area now, if there is one.
    void UpdateWindow();
    const Rect& GetUpdateRect() const { return invalid_; }

    bool ShowWindow(int cmd);
    bool IsWindowVisible() const { return visible_; }
    bool IsIconic() const;
    void SetForegroundWindow();
    bool IsForeground() const;

    Rect GetWindowRect() const { return rect_; }  // screen coordinates
    void SetWindowPos(int x, int y, int width, int height);
    Point ScreenToClient(Point p) const { return {p.x - rect_.left, p.y - rect_.top}; }

    void SetCursor(const HCURSOR& cursor);
    void SetIcon(const HICON& icon);

    // The window system moved or minimized the window by itself (the user dragged it).
    void NotifyMoved(int x, int y) { rect_ = {x, y, x + rect_.Width(), y + rect_.Height()}; }
    void NotifyMinimized(bool minimized) { minimized_ = minimized; }

    // What is on screen: the window's pixels as last painted.
    const Bitmap& Surface() const { return surface_; }
    WindowBackend* Backend() const { return backend_.get(); }

protected:
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l);
    LRESULT DefWindowProc(UINT msg, WPARAM w, LPARAM l);

    // For the WM_PAINT handler: a device context on the window's surface, clipped to the area
    // being painted. Valid during the handler only.
    DC* PaintDC() const { return paintDc_; }

private:
    void Paint();

    Desktop& desktop_;
    HWND hwnd_ = nullptr;
    std::string className_;
    std::string title_;
    Rect rect_;
    bool visible_ = false;
    bool minimized_ = false;
    Bitmap surface_;
    Rect invalid_;
    bool eraseRequested_ = false;
    bool paintQueued_ = false;
    DC* paintDc_ = nullptr;
    std::unique_ptr<WindowBackend> backend_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A new handle for a window being created, and its end when the window is destroyed.
HWND AddWindowHandle(FrameWindow* window);
void RemoveWindowHandle(HWND handle);
// The window of this process behind a handle; nullptr for other processes' windows and for
// windows that no longer exist. GUI thread.
FrameWindow* FromHandle(HWND window);
// A window of this process with that class and title (null matches any); nullptr when none.
HWND FindLocalWindow(const char* className, const char* title);

// Posts WM_DEVICECHANGE with lParam pointing to a copy of `volume` that lives until the message
// has been handled. Any thread; 0 for a handle of no live window of this process.
int PostDeviceChange(HWND window, WPARAM event, const DEV_BROADCAST_VOLUME& volume);
