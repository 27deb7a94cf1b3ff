// The on-screen-display controller's window: shows what the panel announces as a short-lived
// message near the top of the screen. GUI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/frame_window.h"

class OsdWindow final : public FrameWindow {
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 48;
    static constexpr UINT kHideTimer = 1;
    static constexpr UINT kShowMs = 1500;

    // record: when not null, every message received is appended to it as "msg wParam lParam".
    OsdWindow(Desktop& desktop, std::FILE* record) : FrameWindow(desktop), record_(record) {}

    // The text shown for a state message, empty for codes this controller does not show.
    static std::string TextOf(std::uint32_t code, std::uint32_t value);

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Show(const std::string& text);

    std::FILE* record_;
    Bitmap face_;
};
