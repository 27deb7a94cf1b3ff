/*
 * Turns cursor and press messages over the skin's move rectangle into a cursor change and a window
 * move, hands the rest to the default handling given at construction, and carries out close,
 * minimize and restore requests on the window.
 */
#include "window_interaction.h"

#include "display/panel_skin.h"
#include "framework/frame_window.h"

WindowInteraction::WindowInteraction(FrameWindow& window, const PanelSkin& skin,
                                     DefaultProc defaultProc)
    : window_(window), skin_(skin), defaultProc_(std::move(defaultProc)) {}

BOOL WindowInteraction::OnSetCursor(HWND under, UINT hitTest, UINT mouseMsg) {
    if (under == window_.GetSafeHwnd()) {
        // The message carries no position, so the cursor's screen position is read and converted
        // to client coordinates for the test.
        const Point p = window_.ScreenToClient(window_.GetDesktop().GetCursorPos());
        if (PtInRect(skin_.moveRect, p)) {
            window_.SetCursor(skin_.moveCursor);
            return 1;
        }
    }
    return static_cast<BOOL>(
        defaultProc_(WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                     MAKELONG(static_cast<WORD>(hitTest), static_cast<WORD>(mouseMsg))));
}

void WindowInteraction::OnLButtonDown(UINT flags, Point p) {
    // A negative coordinate survives as its 16-bit pattern: -5 becomes 0xFFFB.
    const LPARAM point = MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    if (PtInRect(skin_.moveRect, p)) window_.SendMessage(WM_SYSCOMMAND, SC_DRAGMOVE, point);
    defaultProc_(WM_LBUTTONDOWN, flags, point);
}

// Posted, so the caller returns before the close is handled.
BOOL WindowInteraction::PostClose() {
    return window_.PostMessage(WM_CLOSE, 0, 0) ? 1 : 0;
}

LRESULT WindowInteraction::MinimizePanel() {
    return window_.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

BOOL WindowInteraction::RestorePanel() {
    return window_.ShowWindow(SW_RESTORE) ? 1 : 0;
}
