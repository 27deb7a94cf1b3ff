// The real skin-button library: Qt child widgets of the panel's own widget.
#pragma once

#include <QPointer>
#include <map>
#include <utility>

#include "skin_buttons.h"

class BitmapLoader;
class QtSkinButton;

// GUI thread only. The loader must outlive this object.
class QtSkinButtons final : public SkinButtons {
public:
    QtSkinButtons(ButtonPlacement place, BitmapLoader& loader)
        : place_(std::move(place)), loader_(loader) {}

    int BTN32_CreateButton(HWND panel, UINT message, const char* folder, UINT code,
                           const char* bitmap, int style, int x, int y, WORD stretch,
                           const char* states) override;
    int BTN32_CreateButtonEx(HWND panel, UINT message, const char* folder, UINT code,
                             const char* bitmap, int style, int x, int y, WORD stretch,
                             const char* states, int reserved1, int reserved2, const Rect* rects,
                             const char* frameDigits) override;
    void BTN32_SetCursor(HWND panel, UINT code, const HCURSOR& cursor) override;
    ButtonWindow BTN32_GetWindowHandle(HWND panel, UINT code) override;

    QtSkinButton* Find(HWND panel, UINT code);

private:
    int Create(HWND panel, UINT message, const char* folder, UINT code, const char* bitmap,
               int style, int x, int y, WORD stretch, const char* states, const Rect* rects,
               const char* frameDigits);

    ButtonPlacement place_;
    BitmapLoader& loader_;
    // Buttons end with their panel's widget; QPointer notices.
    std::map<std::pair<HWND, UINT>, QPointer<QtSkinButton>> buttons_;
};
