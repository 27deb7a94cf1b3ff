/*
 * Creates skin buttons on a panel's widget and finds them again by panel and command code. Both
 * creation calls end in Create, which checks the arguments, loads the strip, works out the
 * geometry and records the button in a map. The Qt parent owns the button while the map only
 * observes it, so a button destroyed with its panel reads as absent and its code can be used
 * again.
 */
#include "qt_skin_buttons.h"

#include <QCursor>
#include <QPixmap>
#include <cstring>
#include <string>

#include "framework/frame_window.h"
#include "platform/bitmaps/bitmap_loader.h"
#include "qt_skin_button.h"

namespace {

constexpr int MAX_FRAMES = 256;

// The frame count of a states text: leading decimal digits only, 1..MAX_FRAMES.
int FrameCount(const char* states) {
    if (!states || !*states) return 0;
    long n = 0;
    // Stops at the first other character: "4x" gives 4, while "x4" gives 0, which Create refuses.
    for (const char* p = states; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Testing inside the loop keeps a long run of digits from overflowing n.
        if (n > MAX_FRAMES) return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

QtSkinButton* QtSkinButtons::Find(HWND panel, UINT code) {
    auto it = buttons_.find({panel, code});
    return it == buttons_.end() ? nullptr : it->second.data();
}

int QtSkinButtons::BTN32_CreateButton(HWND panel, UINT message, const char* folder, UINT code,
                                      const char* bitmap, int style, int x, int y, WORD stretch,
                                      const char* states) {
    return Create(panel, message, folder, code, bitmap, style, x, y, stretch, states, nullptr,
                  nullptr);
}

int QtSkinButtons::BTN32_CreateButtonEx(HWND panel, UINT message, const char* folder, UINT code,
                                        const char* bitmap, int style, int x, int y, WORD stretch,
                                        const char* states, int reserved1, int reserved2,
                                        const Rect* rects, const char* frameDigits) {
    // An empty frameDigits would mean no rectangles, and a button without rectangles reacts over
    // its whole area.
    if (reserved1 != 0 || reserved2 != 0 || !rects || !frameDigits || !*frameDigits) return 0;
    return Create(panel, message, folder, code, bitmap, style, x, y, stretch, states, rects,
                  frameDigits);
}

int QtSkinButtons::Create(HWND panel, UINT message, const char* folder, UINT code,
                          const char* bitmap, int style, int x, int y, WORD stretch,
                          const char* states, const Rect* rects, const char* frameDigits) {
    FrameWindow* window = FromHandle(panel);
    auto* parent = window && window->Backend()
                       ? static_cast<QWidget*>(window->Backend()->NativeHandle())
                       : nullptr;
    if (!parent || !bitmap || (style != 0 && style != 1)) return 0;
    if (Find(panel, code)) return 0;  // one button per command, or notifications would be ambiguous

    SkinButtonLook look;
    look.panel = panel;
    look.message = message;
    look.code = code;
    look.style = style;
    look.frames = FrameCount(states);
    Bitmap strip;
    // No separator is added, so folder must end with its own.
    const std::string path = std::string(folder ? folder : "") + bitmap;
    if (look.frames == 0 || !loader_.GUI_OpenBitmapFile(path, &strip, nullptr)) return 0;
    look.strip = strip.Image();
    // Integer division: a strip 162 wide with 4 frames gives 40, leaving the last two columns
    // unused. A strip narrower than its frame count gives 0 and is refused below.
    const int frameWidth = look.strip.width() / look.frames;
    if (frameWidth <= 0 || look.strip.height() <= 0) return 0;
    if (rects) {
        look.frameDigits = frameDigits;
        // The digit count sets how many rectangles are read, so the caller's array must hold at
        // least that many.
        look.rects.assign(rects, rects + look.frameDigits.size());
    }

    QRect geometry(x, y, frameWidth, look.strip.height());
    if (stretch) {
        // place_ takes edges rather than a size, hence the sums for right and bottom.
        const Rect placed = place_({x, y, x + frameWidth, y + look.strip.height()});
        geometry = QRect(placed.left, placed.top, placed.Width(), placed.Height());
    }
    auto* button = new QtSkinButton(parent, std::move(look), geometry);
    // Replaces the emptied QPointer of an earlier button if one is still stored under this key.
    buttons_[{panel, code}] = button;
    return 1;
}

void QtSkinButtons::BTN32_SetCursor(HWND panel, UINT code, const HCURSOR& cursor) {
    QtSkinButton* button = Find(panel, code);
    if (!button) return;
    // A missing cursor or one without an image removes the button's own cursor, so the parent's
    // shows again.
    if (!cursor || cursor->image.IsNull()) {
        button->unsetCursor();
        return;
    }
    button->setCursor(
        QCursor(QPixmap::fromImage(cursor->image.Image()), cursor->hotSpot.x, cursor->hotSpot.y));
}

ButtonWindow QtSkinButtons::BTN32_GetWindowHandle(HWND panel, UINT code) {
    // Converted to QWidget* before it becomes void*, so a receiver must cast it back to QWidget*.
    // Null stays null.
    return static_cast<QWidget*>(Find(panel, code));
}
