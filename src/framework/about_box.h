// The About dialog as the framework offers it, beside its message boxes: what it shows, and the
// dialog's interface.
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

// Shows the box modally; returns when it is closed. GUI thread.
class AboutBox {
public:
    virtual ~AboutBox() = default;
    virtual void Show(Desktop& desktop, HWND owner, const AboutBoxContent& content) = 0;
};
