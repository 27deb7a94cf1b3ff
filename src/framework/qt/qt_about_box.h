// The About box as a Qt dialog.
#pragma once

#include "framework/about_box.h"

class QtAboutBox final : public AboutBox {
public:
    // Modal over the owner's window when it has one. GUI thread; needs a QApplication.
    void Show(Desktop& desktop, HWND owner, const AboutBoxContent& content) override;
};
