/*
 * Stands in for the skin-button library by turning create calls into RecordedButton entries, which
 * later calls look up by code. Both create functions build an entry and hand it to Record, which
 * logs the call, refuses it if the test asked for that, and otherwise stores it. WindowOf and
 * Button look entries up without logging, so a test can use them without changing the log it
 * checks.
 */
#include "support/recording_buttons.h"

namespace {
// Building a std::string from a null pointer is undefined, so null is recorded as empty text.
std::string Text(const char* s) {
    return s ? s : "";
}
}  // namespace

int RecordingButtons::Record(RecordedButton button) {
    if (log_) {
        log_->Add(std::string(button.ex ? "BTN32_CreateButtonEx(" : "BTN32_CreateButton(") +
                  std::to_string(button.code) + ")");
    }
    // The number advances for refused calls too and is shared by both create functions: with
    // refuseCalls {1}, just the second create call fails. The call has already been logged by
    // then.
    if (refuseCalls.count(createCalls_++)) return 0;
    buttons.push_back(std::move(button));
    return 1;
}

int RecordingButtons::BTN32_CreateButton(HWND panel, UINT message, const char* folder, UINT code,
                                         const char* bitmap, int style, int x, int y, WORD stretch,
                                         const char* states) {
    // The values are matched to the fields by position, so this list and the one in
    // BTN32_CreateButtonEx must follow the declaration order of RecordedButton.
    return Record({false,
                   panel,
                   message,
                   Text(folder),
                   code,
                   Text(bitmap),
                   style,
                   x,
                   y,
                   stretch,
                   Text(states),
                   0,
                   0,
                   {},
                   {},
                   nullptr});
}

int RecordingButtons::BTN32_CreateButtonEx(HWND panel, UINT message, const char* folder, UINT code,
                                           const char* bitmap, int style, int x, int y,
                                           WORD stretch, const char* states, int reserved1,
                                           int reserved2, const Rect* rects,
                                           const char* frameDigits) {
    RecordedButton b{
        true,    panel,        message,   Text(folder), code, Text(bitmap),      style,  x, y,
        stretch, Text(states), reserved1, reserved2,    {},   Text(frameDigits), nullptr};
    // The array carries no length; the number of characters in frameDigits gives it, so "0123"
    // copies four rectangles. The caller must supply at least that many.
    if (rects) b.rects.assign(rects, rects + b.frameDigits.size());
    return Record(std::move(b));
}

void RecordingButtons::BTN32_SetCursor(HWND, UINT code, const HCURSOR& cursor) {
    if (log_) log_->Add("BTN32_SetCursor(" + std::to_string(code) + ")");
    // Changes every button with this code. An unknown code is logged and has no other effect.
    for (auto& b : buttons) {
        if (b.code == code) b.cursor = cursor;
    }
}

ButtonWindow RecordingButtons::WindowOf(UINT code) const {
    if (!Button(code)) return nullptr;
    // Made from the code alone, with no window behind it: code 5 gives 0x100005. Use it for
    // comparison only.
    return reinterpret_cast<ButtonWindow>(std::uintptr_t{0x100000} + code);
}

ButtonWindow RecordingButtons::BTN32_GetWindowHandle(HWND, UINT code) {
    if (log_) log_->Add("BTN32_GetWindowHandle(" + std::to_string(code) + ")");
    return WindowOf(code);
}

// Returns the first match in creation order. The pointer leads into the buttons vector, so
// creating another button can invalidate it.
const RecordedButton* RecordingButtons::Button(UINT code) const {
    for (const auto& b : buttons) {
        if (b.code == code) return &b;
    }
    return nullptr;
}
