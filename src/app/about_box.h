// The About box (dialog 100): the program's name and version, and an OK button.
#pragma once

#include <string>

#include "framework/about_box.h"

AboutBoxContent MakeAboutBoxContent(const std::string& appTitle);

// The panel's answer to WM_COMMAND ID_APP_ABOUT. owner may be null.
void ShowAboutBox(AboutBox& box, Desktop& desktop, HWND owner, const std::string& appTitle);
