// A bare panel window for the input tests: routes its timers to whoever the test names.
#pragma once

#include <functional>
#include <map>

#include "framework/frame_window.h"

class TestPanel final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    std::map<UINT, std::function<void()>> timers;
    std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> handlers;
    int paints = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_TIMER) {
            if (auto it = timers.find(static_cast<UINT>(w)); it != timers.end()) it->second();
            return 0;
        }
        if (auto it = handlers.find(msg); it != handlers.end()) return it->second(w, l);
        if (msg == WM_PAINT) ++paints;
        return FrameWindow::WindowProc(msg, w, l);
    }
};
