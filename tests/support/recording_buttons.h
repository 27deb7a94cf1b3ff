// A skin-button library that records what it is asked and can refuse chosen buttons.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/buttons/skin_buttons.h"
#include "support/call_log.h"

struct RecordedButton {
    bool ex = false;  // made with BTN32_CreateButtonEx
    HWND panel = nullptr;
    UINT message = 0;
    std::string folder;
    UINT code = 0;
    std::string bitmap;
    int style = 0;
    int x = 0;
    int y = 0;
    WORD stretch = 0;
    std::string states;
    int reserved1 = 0;
    int reserved2 = 0;
    std::vector<Rect> rects;  // as many as frameDigits has characters
    std::string frameDigits;
    HCURSOR cursor;
};

class RecordingButtons final : public SkinButtons {
public:
    explicit RecordingButtons(CallLog* log = nullptr) : log_(log) {}

    int BTN32_CreateButton(HWND panel, UINT message, const char* folder, UINT code,
                           const char* bitmap, int style, int x, int y, WORD stretch,
                           const char* states) override;
    int BTN32_CreateButtonEx(HWND panel, UINT message, const char* folder, UINT code,
                             const char* bitmap, int style, int x, int y, WORD stretch,
                             const char* states, int reserved1, int reserved2, const Rect* rects,
                             const char* frameDigits) override;
    void BTN32_SetCursor(HWND panel, UINT code, const HCURSOR& cursor) override;
    ButtonWindow BTN32_GetWindowHandle(HWND panel, UINT code) override;

    // A fake window per created button (stable while the button exists), for the hints double.
    ButtonWindow WindowOf(UINT code) const;
    const RecordedButton* Button(UINT code) const;

    std::vector<RecordedButton> buttons;  // those created, in order
    std::set<int> refuseCalls;            // 0-based numbers of create calls to refuse

private:
    int Record(RecordedButton button);
    CallLog* log_;
    int createCalls_ = 0;
};
