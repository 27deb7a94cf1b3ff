// The skin-button library: child windows of the panel that paint themselves from a bitmap strip,
// follow the mouse and report presses, releases and clicks to the panel as a window message.
#pragma once

#include <functional>

#include "framework/graphics.h"
#include "framework/win_types.h"

constexpr int STYLE_PUSHED = 0;   // looks pressed only while held
constexpr int STYLE_CHECKED = 1;  // each click flips it; a checked button keeps its pressed look

// The toolkit object behind a button window; opaque to the panel, handed on to the hint library.
using ButtonWindow = void*;

// Where a button created with stretch on lands, in window pixels, given its rectangle in skin
// pixels: the panel's own scaling, so stretched buttons meet the stretched background exactly.
using ButtonPlacement = std::function<Rect(const Rect& skin)>;

// All calls on the panel's (GUI) thread. Notifications are posted to the panel, never sent, so
// they arrive in order behind the handler running when the mouse acted.
class SkinButtons {
public:
    virtual ~SkinButtons() = default;

    // Creates a button of the panel window with command `code`. Its strip is the file
    // folder + bitmap: `states` (decimal text) frames side by side of equal width, frame 0
    // normal, 1 pressed (and checked), 2 under the mouse, 3 disabled; a look whose frame the strip
    // lacks shows frame 0. x, y in skin pixels; with stretch 1 the button is placed and sized by
    // the panel's scale factors. The button posts `message` with wParam = code | mode << 16 |
    // side << 24 (mode 1 press, 2 release, then 0 for a click released over it). Non-zero on
    // success; 0 when the panel is unknown, the code is already used on it, the strip cannot be
    // read or the states text is not a frame count that fits the strip.
    virtual int BTN32_CreateButton(HWND panel, UINT message, const char* folder, UINT code,
                                   const char* bitmap, int style, int x, int y, WORD stretch,
                                   const char* states) = 0;
    // As above, with hot rectangles: rects[i] (skin pixels, relative to the button's top left)
    // is rectangle i + 1 and frameDigits[i] the frame ('0' + frame) shown while it is held; the
    // number of rectangles is the length of frameDigits. Only presses inside a rectangle count,
    // and the side byte of every notification of that press is the rectangle's number. The two
    // reserved arguments must be 0.
    virtual int BTN32_CreateButtonEx(HWND panel, UINT message, const char* folder, UINT code,
                                     const char* bitmap, int style, int x, int y, WORD stretch,
                                     const char* states, int reserved1, int reserved2,
                                     const Rect* rects, const char* frameDigits) = 0;
    // The cursor shown over the button of `code`; nothing happens for an unknown button.
    virtual void BTN32_SetCursor(HWND panel, UINT code, const HCURSOR& cursor) = 0;
    // The window of the button of `code`, nullptr when there is none.
    virtual ButtonWindow BTN32_GetWindowHandle(HWND panel, UINT code) = 0;
};
