// What a top-level window needs from the window system; Qt in the program, a recorder in tests.
#pragma once

#include <string>

#include "graphics.h"
#include "win_types.h"

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // All calls on the GUI thread. Rectangles are in screen pixels (device pixels).
    virtual void SetGeometry(const Rect& screenRect) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // SW_HIDE, SW_SHOW, SW_SHOWNORMAL, SW_MINIMIZE, SW_SHOWMINIMIZED, SW_RESTORE.
    virtual void Show(int cmd) = 0;
    virtual bool IsMinimized() const = 0;
    virtual void Activate() = 0;
    virtual bool IsActive() const = 0;
    // The window's surface changed inside `dirty` (window coordinates): put it on screen.
    virtual void Present(const Bitmap& surface, const Rect& dirty) = 0;
    virtual void SetCursor(const HCURSOR& cursor) = 0;  // null: the standard arrow
    virtual void SetIcon(const HICON& icon) = 0;
    // Starts the window system's interactive move, as if the caption was dragged.
    virtual void StartSystemMove() = 0;
    // The toolkit object behind the window, for platform libraries that add child windows.
    virtual void* NativeHandle() const { return nullptr; }
};
