// A window system for tests: virtual time, no screen, message boxes and window calls recorded.
#pragma once

#include <string>
#include <vector>

#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "support/printers.h"

struct RecordedMessageBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};

// Geometry, title, cursor and icon keep just the last value set, while presented grows by one
// dirty rectangle for each Present call and the bitmap itself is dropped. A test can check how
// often and where a window painted, but not its pixels.
class HeadlessBackend final : public WindowBackend {
public:
    void SetGeometry(const Rect& r) override { geometry = r; }
    void SetTitle(const std::string& t) override { title = t; }
    void Show(int cmd) override;
    bool IsMinimized() const override { return minimized; }
    // Counts calls, not changes: activating a window that is already active still raises
    // activations.
    void Activate() override {
        active = true;
        ++activations;
    }
    bool IsActive() const override { return active; }
    void Present(const Bitmap&, const Rect& dirty) override { presented.push_back(dirty); }
    void SetCursor(const HCURSOR& c) override { cursor = c; }
    void SetIcon(const HICON& i) override { icon = i; }
    void StartSystemMove() override { ++systemMoves; }

    Rect geometry;
    std::string title;
    std::vector<int> shows;
    bool minimized = false;
    bool visible = false;
    bool active = false;
    int activations = 0;
    std::vector<Rect> presented;
    HCURSOR cursor;
    HICON icon;
    int systemMoves = 0;
};

class HeadlessDesktop final : public Desktop {
public:
    explicit HeadlessDesktop(WindowRegistry* registry = nullptr);

    std::unique_ptr<WindowBackend> CreateWindowBackend(FrameWindow& window) override;
    int MessageBoxA(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override;
    int GetSystemMetrics(int index) override;
    Point GetCursorPos() override { return cursorPos; }
    // The depth falls again in EndWaitCursor and the call count does not: two nested pairs leave
    // depth 0 and calls 2. A depth other than 0 at the end of a test therefore means an unmatched
    // call.
    void BeginWaitCursor() override {
        ++waitCursorDepth;
        ++waitCursorCalls;
    }
    void EndWaitCursor() override { --waitCursorDepth; }
    short GetKeyState(int vk) override;
    int Run() override;

    VirtualClock& Clock() { return clock_; }
    // Lets virtual time pass, running timers and posted messages on the way.
    void RunFor(std::uint64_t ms) { Loop().RunFor(ms); }
    void RunPending() { Loop().RunPending(); }
    // The backend of a window created on this desktop (valid while the window exists).
    HeadlessBackend* BackendOf(const FrameWindow& window) const;

    std::vector<RecordedMessageBox> messageBoxes;
    int screenWidth = 640;
    int screenHeight = 480;
    Point cursorPos;
    int waitCursorDepth = 0;
    int waitCursorCalls = 0;
    std::vector<int> keysDown;

private:
    // The clock is declared before the loop because the loop is built from it, and members are
    // destroyed in reverse order, so the clock also outlives the loop.
    struct Storage {
        VirtualClock clock;
        MessageLoop loop{clock};
    };
    // Takes a finished Storage, so that the clock and loop already exist while the Desktop base is
    // initialised, which happens before the members of this class.
    HeadlessDesktop(std::unique_ptr<Storage> storage, WindowRegistry* registry);
    std::unique_ptr<Storage> storage_;
    VirtualClock& clock_;
};
