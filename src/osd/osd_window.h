// The on-screen-display controller's window: shows what the panel announces as a short-lived
// message near the top of the screen. GUI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "framework/frame_window.h"

class OsdWindow final : public FrameWindow {
public:
    static constexpr int OSD_WIDTH = 260;
    static constexpr int OSD_HEIGHT = 48;
    static constexpr int TITLED_HEIGHT = 76;  // with the title line under the message
    static constexpr UINT HIDE_TIMER = 1;
    static constexpr UINT TITLE_TIMER = 2;
    static constexpr UINT SHOW_MS = 1500;
    // The panel announces a track change just before it makes it: the title is read a moment
    // later, so that it is the new track's.
    static constexpr UINT TITLE_DELAY_MS = 300;

    // record: when not null, every message received is appended to it as "msg wParam lParam".
    // titleLine: what plays now (OsdTitles::CurrentLine), shown under play and track messages.
    OsdWindow(Desktop& desktop, std::FILE* record, std::function<std::string()> titleLine = {})
        : FrameWindow(desktop), record_(record), titleLine_(std::move(titleLine)) {}

    // The text shown for a state message, empty for codes this controller does not show.
    static std::string TextOf(std::uint32_t code, std::uint32_t value);

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Show(const std::string& text, const std::string& title = {});

    std::FILE* record_;
    std::function<std::string()> titleLine_;
    std::string shown_;
    Bitmap face_;
};
