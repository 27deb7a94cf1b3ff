/*
 * Puts together the About box's texts, the caption from the caller's title, and passes them to the
 * framework's box.
 */
#include "app/about_box.h"

#include "app/version.h"

AboutBoxContent MakeAboutBoxContent(const std::string& appTitle) {
    return {"About " + appTitle, "Quorva Spindle", std::string("Version ") + SpindleVersion()};
}

void ShowAboutBox(AboutBox& box, Desktop& desktop, HWND owner, const std::string& appTitle) {
    box.Show(desktop, owner, MakeAboutBoxContent(appTitle));
}
