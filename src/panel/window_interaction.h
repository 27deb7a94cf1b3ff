// Dragging the frameless panel by its move rectangle, the grab-hand cursor over it, and the
// close, minimize and restore actions that commands and keys ask for.
#pragma once

#include <functional>

#include "core/panel_actions.h"
#include "framework/win_types.h"

class FrameWindow;
class PanelSkin;

class WindowInteraction final : public PanelActions {
public:
    // The window's default message handling, for what these handlers pass on.
    using DefaultProc = std::function<LRESULT(UINT msg, WPARAM w, LPARAM l)>;

    // Panel's thread. `skin` supplies moveRect and moveCursor once LoadMainSkin has run.
    WindowInteraction(FrameWindow& window, const PanelSkin& skin, DefaultProc defaultProc);

    // WM_SETCURSOR: the grab hand over the move rectangle of the panel itself, else the default.
    BOOL OnSetCursor(HWND under, UINT hitTest, UINT mouseMsg);
    // WM_LBUTTONDOWN (client coordinates): inside the move rectangle starts the window system's
    // interactive move; the press then goes to the default handling in every case.
    void OnLButtonDown(UINT flags, Point p);

    BOOL PostClose() override;
    LRESULT MinimizePanel() override;
    BOOL RestorePanel() override;

private:
    FrameWindow& window_;
    const PanelSkin& skin_;
    DefaultProc defaultProc_;
};
