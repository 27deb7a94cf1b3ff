// The panel's face: the main skin (background, logo, window size and position, move rectangle,
// cursors) and the double-buffered composition of background, logo and LCD at every paint.
#pragma once

#include <string>

#include "framework/graphics.h"
#include "framework/win_types.h"
#include "platform/bitmaps/bitmap_loader.h"

class FrameWindow;
class Lcd;
class Scaler;

// Where the skin and the settings live, and the caption of the skin's failure messages.
struct SkinPaths {
    std::string resourcePath;
    std::string bitmapFolder;  // a bitmap's path is this followed directly by its name
    std::string settingsPath;
    std::string appTitle;
};

class PanelSkin {
public:
    // Everything runs on the panel's thread.
    PanelSkin(const Scaler& scaler, const Lcd& lcd, FrameWindow& window, BitmapLoader& loader,
              SkinPaths paths);

    // Loads background and logo, derives the move rectangle and the window's size and position
    // and places the window there. Returns 1, or 0 after showing the failure's message box
    // (owned by the window, caption appTitle); fields not reached by then stay unset.
    int LoadMainSkin();
    // Composes the whole panel off-screen and copies it to `paintDc` in one piece; the paint
    // context's clip limits what changes on screen.
    void ComposePanel(DC& paintDc) const;
    // Releases background and logo (the window's destruction).
    void DeleteSkinBitmaps();

    Bitmap backgroundBitmap;
    // Kept for indexed backgrounds; our surfaces are true colour, so composing never needs it.
    Palette skinPalette;
    Bitmap logoBitmap;
    Size backgroundSize;  // skin pixels
    Size logoSize;        // skin pixels
    Size windowSize;      // window pixels
    Point logoPos;        // window pixels
    Size logoScaledSize;  // window pixels
    Rect moveRect;        // window coordinates
    HCURSOR moveCursor;
    HCURSOR buttonCursor;

private:
    int Fail(const char* message);

    const Scaler& scaler_;
    const Lcd& lcd_;
    FrameWindow& window_;
    BitmapLoader& loader_;
    SkinPaths paths_;
    // The off-screen surface, kept between paints: a new one each time would cost megabytes of
    // allocation per paint on a large screen. Only the paint path touches it.
    mutable Bitmap composition_;
};
