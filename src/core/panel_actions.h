// The window actions that commands, keys and remote keys ask of the panel.
#pragma once

#include "framework/win_types.h"

class PanelActions {
public:
    virtual ~PanelActions() = default;
    // Posts WM_CLOSE: the caller's own handling finishes first.
    virtual BOOL PostClose() = 0;
    virtual LRESULT MinimizePanel() = 0;
    virtual BOOL RestorePanel() = 0;
};
