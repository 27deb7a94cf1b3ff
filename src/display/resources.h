// The program's own cursors and icon, drawn in code: nothing is read from files.
#pragma once

#include "framework/graphics.h"

constexpr int IDI_PANEL_ICON = 128;   // a disc
constexpr int IDC_MOVE_HAND = 130;    // open hand, all fingers raised, hot spot (14, 5)
constexpr int IDC_BUTTON_HAND = 131;  // hand with the index finger raised, hot spot (11, 4)

// A 32 x 32 monochrome cursor (black outline, white fill, transparent elsewhere); null for an
// unknown id. The image is drawn once and shared by every caller.
HCURSOR LoadCursorA(int id);
// A 32 x 32 icon; null for an unknown id.
HICON LoadIconA(int id);
