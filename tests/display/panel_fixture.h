// A panel window for display tests: the scaler, LCD and panel skin wired as the real panel
// wires them, on the headless desktop, painting with ComposePanel.
#pragma once

#include <memory>

#include "core/player_state.h"
#include "display/lcd.h"
#include "display/panel_skin.h"
#include "display/scaler.h"
#include "framework/frame_window.h"
#include "platform/bitmaps/file_bitmap_loader.h"
#include "support/fixture_skin.h"
#include "support/headless_desktop.h"

class PaintingWindow final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    PanelSkin* skin = nullptr;
    int paints = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_ERASEBKGND) return 1;
        if (msg == WM_PAINT) {
            ++paints;
            if (skin && PaintDC()) skin->ComposePanel(*PaintDC());
            return 0;
        }
        return DefWindowProc(msg, w, l);
    }
};

struct PanelFixture {
    // Creates the window; the skin files must be written before Load().
    explicit PanelFixture(FixtureSkin& files)
        : window(desktop),
          scaler(desktop),
          lcd(state, scaler, window, loader, files.ResourcePath(), files.BitmapFolder()),
          skin(scaler, lcd, window, loader,
               SkinPaths{files.ResourcePath(), files.BitmapFolder(), files.SettingsPath(),
                         "Spindle Test"}) {
        window.skin = &skin;
        window.Create("SpindleFrame", "Spindle Test", WS_POPUP, {0, 0, 10, 10});
    }

    // Scale factors from a screen, as window creation computes them.
    void Stretch(int screenW, int screenH) {
        desktop.screenWidth = screenW;
        desktop.screenHeight = screenH;
        scaler.stretchOn = 1;
        scaler.ComputeScaleFactors(0);
    }

    // Main skin, LCD elements and digit rectangles, then one full paint.
    int Load() {
        const int result = skin.LoadMainSkin();
        lcd.LoadLcdElements();
        lcd.ComputeDigitRects();
        PaintAll();
        return result;
    }

    void PaintAll() {
        window.InvalidateRect(nullptr, false);
        window.UpdateWindow();
    }

    std::uint32_t Pixel(int x, int y) const { return window.Surface().Pixel(x, y); }

    HeadlessDesktop desktop;
    PaintingWindow window;
    PlayerState state;
    Scaler scaler;
    FileBitmapLoader loader;
    Lcd lcd;
    PanelSkin skin;
};
