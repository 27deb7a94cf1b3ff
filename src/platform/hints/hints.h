// The hint library: tooltips attached to child windows of the panel.
#pragma once

#include "platform/buttons/skin_buttons.h"

// All calls on the panel's (GUI) thread; nothing blocks. Results are 1 on success, 0 otherwise.
class Hints {
public:
    virtual ~Hints() = default;
    // Makes tooltips available; texts added before it are refused.
    virtual int TIPKIT32_Init() = 0;
    // Registers `text` as the tooltip of `window` (a button window); a later text for the same
    // window replaces the earlier one. Shown only after TIPKIT32_Show(1). flags must be 0.
    virtual int TIPKIT32_Add(ButtonWindow window, const char* text, int flags) = 0;
    // 1: the registered tooltips appear when the mouse rests on their windows; 0: they do not.
    virtual int TIPKIT32_Show(int show) = 0;
    // Removes every tooltip and forgets the windows.
    virtual void TIPKIT32_DeInit() = 0;
};
