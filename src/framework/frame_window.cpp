/*
 * Keeps a window as a handle, a surface in memory and an optional backend. Create sets these up
 * and DestroyWindow takes them down, each sending the window a message on the way. InvalidateRect
 * gathers changed areas into one rectangle and queues a single paint; Paint has the handlers draw
 * that area onto the surface, then gives it to the backend. Without a backend the window still
 * keeps its state and paints in memory.
 */
#include "frame_window.h"

FrameWindow::FrameWindow(Desktop& desktop) : desktop_(desktop) {}

FrameWindow::~FrameWindow() {
    // The subclass part is already gone here, so virtual calls reach FrameWindow's own versions. A
    // subclass that needs its WM_DESTROY handler to run must have the window destroyed before this
    // point.
    if (hwnd_) DestroyWindow();
    *alive_ = false;
}

BOOL FrameWindow::PreCreateWindow(CREATESTRUCT& cs) {
    if (cs.className.empty()) cs.className = "SpindleFrame";
    return 1;
}

bool FrameWindow::Create(const std::string& className, const std::string& title, DWORD style,
                         const Rect& rect) {
    CREATESTRUCT cs{className, title, style, 0, rect};
    if (!PreCreateWindow(cs)) return false;
    // Taken from cs, not from the arguments, because PreCreateWindow may have changed them.
    className_ = cs.className;
    title_ = cs.title;
    rect_ = cs.rect;
    surface_ = Bitmap::Create(rect_.Width(), rect_.Height());
    // The handle has to exist before WM_CREATE is sent: SetTimer and InvalidateRect do nothing
    // without one.
    hwnd_ = AddWindowHandle(this);
    backend_ = desktop_.CreateWindowBackend(*this);
    if (backend_) {
        backend_->SetTitle(title_);
        backend_->SetGeometry(rect_);
    }
    if (auto* registry = desktop_.Registry()) registry->Register(hwnd_, className_, title_);
    if (SendMessage(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return false;
    }
    return true;
}

void FrameWindow::DestroyWindow() {
    if (!hwnd_) return;
    if (auto* registry = desktop_.Registry()) registry->Unregister(hwnd_);
    // Handle and backend still stand while the handler runs, so it can use both.
    SendMessage(WM_DESTROY, 0, 0);
    // After WM_DESTROY, so that a timer started by its handler goes too.
    desktop_.Loop().KillTimers(this);
    RemoveWindowHandle(hwnd_);
    hwnd_ = nullptr;
    visible_ = false;
    backend_.reset();
}

void FrameWindow::PostQuitMessage(int code) {
    desktop_.Loop().Quit(code);
}

LRESULT FrameWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProc(msg, w, l);
}

LRESULT FrameWindow::DefWindowProc(UINT msg, WPARAM w, LPARAM /*l*/) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_ERASEBKGND:
            // PaintDC is null outside Paint, so an erase message sent at another time fills
            // nothing.
            if (DC* dc = PaintDC()) dc->FillRect(invalid_.United(dc->Clip()), 0x000000);
            return 1;
        case WM_SETCURSOR:
            SetCursor(nullptr);
            return 1;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of a system command itself, so they are masked off:
            // 0xF012 compares as 0xF010.
            if ((w & 0xFFF0) == SC_MOVE) {
                if (backend_) backend_->StartSystemMove();
            } else if ((w & 0xFFF0) == SC_MINIMIZE) {
                ShowWindow(SW_MINIMIZE);
            } else if ((w & 0xFFF0) == SC_RESTORE) {
                ShowWindow(SW_RESTORE);
            }
            return 0;
        default:
            return 0;
    }
}

void FrameWindow::SetTimer(UINT id, UINT periodMs) {
    if (!hwnd_) return;
    HWND target = hwnd_;
    // The tick holds the handle instead of `this`: if the window has been destroyed, the lookup
    // finds nothing and no message is sent.
    desktop_.Loop().SetTimer(this, id, periodMs, [target, id] {
        if (auto* window = FromHandle(target)) window->SendMessage(WM_TIMER, id, 0);
    });
}

void FrameWindow::KillTimer(UINT id) {
    desktop_.Loop().KillTimer(this, id);
}

bool FrameWindow::HasTimer(UINT id) const {
    return desktop_.Loop().HasTimer(this, id);
}

void FrameWindow::InvalidateRect(const Rect* rect, bool erase) {
    if (!hwnd_) return;
    Rect whole{0, 0, rect_.Width(), rect_.Height()};
    Rect area = rect ? rect->Intersected(whole) : whole;
    if (area.IsEmpty()) return;
    // One rectangle covers all changes: strips at x 0 to 10 and 90 to 100 become 0 to 100, with
    // the untouched middle painted again.
    invalid_ = invalid_.United(area);
    eraseRequested_ = eraseRequested_ || erase;
    // Further calls before the queued paint runs only enlarge the area. If UpdateWindow paints
    // first, the queued call finds nothing invalid and returns.
    if (!paintQueued_) {
        paintQueued_ = true;
        std::weak_ptr<bool> alive = alive_;
        desktop_.Loop().Post([this, alive] {
            // The weak pointer expires with the window object, so the task ends before it touches
            // `this`.
            if (alive.expired()) return;
            paintQueued_ = false;
            Paint();
        });
    }
}

void FrameWindow::UpdateWindow() {
    Paint();
}

void FrameWindow::Paint() {
    if (!hwnd_ || invalid_.IsEmpty()) return;
    const Rect area = invalid_;
    {
        // The inner scope ends the DC, and with it its painter, before the surface is presented.
        DC dc(surface_, area);
        paintDc_ = &dc;
        if (eraseRequested_) SendMessage(WM_ERASEBKGND, 0, 0);
        SendMessage(WM_PAINT, 0, 0);
        paintDc_ = nullptr;
    }
    invalid_ = {};
    eraseRequested_ = false;
    if (backend_) backend_->Present(surface_, area);
}

bool FrameWindow::ShowWindow(int cmd) {
    const bool wasVisible = visible_;
    switch (cmd) {
        case SW_HIDE:
            visible_ = false;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            // Minimized still counts as visible, so a later restore is no change from hidden and
            // asks for no repaint below.
            visible_ = true;
            minimized_ = true;
            break;
        default:
            visible_ = true;
            minimized_ = false;
            break;
    }
    if (backend_) backend_->Show(cmd);
    if (visible_ && !wasVisible) InvalidateRect(nullptr, false);
    return wasVisible;
}

bool FrameWindow::IsIconic() const {
    // With a backend its own answer counts; minimized_ is used only when there is none.
    return backend_ ? backend_->IsMinimized() : minimized_;
}

void FrameWindow::SetForegroundWindow() {
    if (backend_) backend_->Activate();
}

bool FrameWindow::IsForeground() const {
    return backend_ && backend_->IsActive();
}

void FrameWindow::SetWindowPos(int x, int y, int width, int height) {
    const bool resized = width != rect_.Width() || height != rect_.Height();
    rect_ = {x, y, x + width, y + height};
    if (resized) {
        surface_ = Bitmap::Create(width, height);
        // The old area was measured on the replaced surface. The new one starts black, so the
        // whole window is invalidated below; a plain move keeps its pixels.
        invalid_ = {};
    }
    if (backend_) backend_->SetGeometry(rect_);
    if (resized) InvalidateRect(nullptr, false);
}

void FrameWindow::SetCursor(const HCURSOR& cursor) {
    if (backend_) backend_->SetCursor(cursor);
}

void FrameWindow::SetIcon(const HICON& icon) {
    if (backend_) backend_->SetIcon(icon);
}
