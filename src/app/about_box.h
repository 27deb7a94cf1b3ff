// The About box (dialog 100): the program's name and version, and an OK button.
#pragma once

#include <string>

#include "framework/desktop.h"
#include "framework/win_types.h"

struct AboutBoxContent {
    std::string caption;      // "About " + the panel's title
    std::string programName;  // "Quorva Spindle"
    std::string version;      // "Version " + the program's version
    friend bool operator==(const AboutBoxContent&, const AboutBoxContent&) = default;
};

AboutBoxContent MakeAboutBoxContent(const std::string& appTitle);

// Shows the box modally; returns when it is closed. GUI thread.
class AboutBox {
public:
    virtual ~AboutBox() = default;
    virtual void Show(Desktop& desktop, HWND owner, const AboutBoxContent& content) = 0;
};

// The panel's answer to WM_COMMAND ID_APP_ABOUT. owner may be null.
void ShowAboutBox(AboutBox& box, Desktop& desktop, HWND owner, const std::string& appTitle);
