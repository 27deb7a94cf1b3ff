/*
 * Loads the main skin, derives the window's geometry from it and paints the whole panel through an
 * off-screen bitmap. LoadMainSkin sets the bitmaps, sizes and logo position that ComposePanel
 * later reads, so it has to succeed first. ComposePanel stacks background, logo and LCD on a
 * surface as large as the window and copies the result in one step. After DeleteSkinBitmaps it
 * returns without drawing, as the background is gone.
 */
#include "panel_skin.h"

#include "config/settings.h"
#include "config/skin_file.h"
#include "display/lcd.h"
#include "display/resources.h"
#include "display/scaler.h"
#include "framework/frame_window.h"
#include "framework/profile.h"

namespace {

constexpr const char* MAIN_SECTION = SKIN_SECTION_MAIN;

}  // namespace

PanelSkin::PanelSkin(const Scaler& scaler, const Lcd& lcd, FrameWindow& window,
                     BitmapLoader& loader, SkinPaths paths)
    : scaler_(scaler), lcd_(lcd), window_(window), loader_(loader), paths_(std::move(paths)) {}

// Returns 0 so that a failing load step can report and leave in one statement.
int PanelSkin::Fail(const char* message) {
    window_.GetDesktop().MessageBoxA(window_.GetSafeHwnd(), message, paths_.appTitle, MB_OK);
    return 0;
}

int PanelSkin::LoadMainSkin() {
    const Scaler& s = scaler_;
    const std::string& skin = paths_.resourcePath;
    char name[SKIN_BITMAP_CAPACITY];

    GetPrivateProfileStringA(MAIN_SECTION, SKIN_KEY_BACKGROUND, "", name, sizeof name, skin);
    if (name[0] == '\0') return Fail("Resource File Missed : Main");
    UseSlashSeparators(name);
    loader_.GUI_OpenBitmapFile(paths_.bitmapFolder + name, &backgroundBitmap, &skinPalette);
    // The bitmap is tested instead of the loader's result. A named file that cannot be opened
    // therefore counts as damaged; only an empty name counts as missed.
    if (backgroundBitmap.IsNull()) return Fail("Resource File Damaged : Main");

    GetPrivateProfileStringA(MAIN_SECTION, SKIN_KEY_LOGO, "", name, sizeof name, skin);
    UseSlashSeparators(name);
    const std::string logoPath = paths_.bitmapFolder + name;
    // An unprotected logo is optional: its result is not tested, and composing skips a null logo.
    // A protected one must load, or the whole skin fails.
    if (GetPrivateProfileIntA(MAIN_SECTION, SKIN_KEY_LOGO_PROTECTED, SKIN_DEFAULT_LOGO_PROTECTED,
                              skin) == 0) {
        loader_.GUI_OpenBitmapFile(logoPath, &logoBitmap, nullptr);
    } else if (loader_.GUI_OpenProtectedBitmapFile(GUI_PROTECTED_REQUEST, logoPath, &logoBitmap,
                                                   nullptr) != GUI_PROTECTED_OK ||
               logoBitmap.IsNull()) {
        return Fail("Resource File Damaged : Logo");
    }

    backgroundSize = backgroundBitmap.GetSize();
    logoSize = logoBitmap.GetSize();  // 0 x 0 without a logo

    logoPos = {s.SnapX(s.ScaleX(GetPrivateProfileIntA(MAIN_SECTION, SKIN_KEY_LOGO_X, 0, skin))),
               s.SnapY(s.ScaleY(GetPrivateProfileIntA(MAIN_SECTION, SKIN_KEY_LOGO_Y, 0, skin)))};
    // A missing logo keeps its size of 0 x 0, and one smaller than the grid is not rounded down to
    // nothing.
    logoScaledSize = {s.SnapWidth(s.ScaleX(logoSize.cx)), s.SnapHeight(s.ScaleY(logoSize.cy))};

    MoveRectSetting move = ReadMoveRect(paths_.settingsPath);
    if (move.left < 0) move.left = 0;
    if (move.top < 0) move.top = 0;
    // Limits are applied in skin pixels, before scaling. On a background 800 wide, a right edge of
    // 900, or one left of the left edge, becomes 800.
    if (move.right < move.left || move.right > backgroundSize.cx) move.right = backgroundSize.cx;
    if (move.bottom < move.top || move.bottom > backgroundSize.cy) move.bottom = backgroundSize.cy;
    moveRect = {s.ScaleX(move.left), s.ScaleY(move.top), s.ScaleX(move.right),
                s.ScaleY(move.bottom)};

    buttonCursor = LoadCursorA(IDC_BUTTON_HAND);
    moveCursor = LoadCursorA(IDC_MOVE_HAND);

    // The stored position is in skin units, and is checked against the screen as stored.
    Point position = ReadPanelPosition(paths_.settingsPath);
    Desktop& desktop = window_.GetDesktop();
    // Each axis falls back alone: on a 1920 x 1080 screen a stored (2000, 300) becomes (0, 300).
    if (position.x < 0 || position.x > desktop.GetSystemMetrics(SM_CXSCREEN)) position.x = 0;
    if (position.y < 0 || position.y > desktop.GetSystemMetrics(SM_CYSCREEN)) position.y = 0;
    const Point windowPos{s.SnapX(s.ScaleX(position.x)), s.SnapY(s.ScaleY(position.y))};

    windowSize = {s.SnapWidth(s.ScaleX(backgroundSize.cx)),
                  s.SnapHeight(s.ScaleY(backgroundSize.cy))};

    // Needs the final windowSize. In a window 800 wide, a logo 200 wide at x 650 would end at 850,
    // so it moves to x 0 and keeps its y.
    if (logoPos.x < 0 || logoPos.x + logoScaledSize.cx > windowSize.cx) logoPos.x = 0;
    if (logoPos.y < 0 || logoPos.y + logoScaledSize.cy > windowSize.cy) logoPos.y = 0;

    // Comes last, so a failed load leaves the window's size and place untouched.
    window_.SetWindowPos(windowPos.x, windowPos.y, windowSize.cx, windowSize.cy);
    return 1;
}

void PanelSkin::ComposePanel(DC& paintDc) const {
    // Every pixel is covered by the background, so the surface needs no clearing.
    if (backgroundBitmap.IsNull()) return;
    // Also true at the first paint, when there is no surface yet.
    if (composition_.GetSize() != windowSize) {
        composition_ = Bitmap::Create(windowSize.cx, windowSize.cy);
    }
    if (composition_.IsNull()) return;
    {
        // The block ends this DC before the bitmap it draws on becomes the source of the copy
        // below.
        DC surface(composition_);
        surface.StretchBlt(0, 0, windowSize.cx, windowSize.cy, backgroundBitmap, 0, 0,
                           backgroundSize.cx, backgroundSize.cy);
        if (!logoBitmap.IsNull()) {
            surface.StretchBlt(logoPos.x, logoPos.y, logoScaledSize.cx, logoScaledSize.cy,
                               logoBitmap, 0, 0, logoSize.cx, logoSize.cy);
        }
        // Drawn last, so that the LCD lies over background and logo.
        lcd_.DrawAll(&surface);
    }
    paintDc.BitBlt(0, 0, windowSize.cx, windowSize.cy, composition_, 0, 0);
}

void PanelSkin::DeleteSkinBitmaps() {
    composition_.Reset();
    backgroundBitmap.Reset();
    logoBitmap.Reset();
}
