// A panel window for the mixer tests: counts the mixer's change messages and hands them to a
// volume control, whose LCD requests are recorded.
#pragma once

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "framework/frame_window.h"
#include "player/volume_control.h"
#include "support/headless_desktop.h"
#include "support/player_doubles.h"

class MixerTestWindow final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    VolumeControl* volume = nullptr;
    int mixerChanges = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_MIXER_CHANGE) {
            ++mixerChanges;
            return volume ? volume->OnMixerChange(w, l) : 0;
        }
        return FrameWindow::WindowProc(msg, w, l);
    }
};

constexpr Rect MUTE_RECT{40, 2, 52, 8};
constexpr Rect VOLUME_RECT{2, 20, 52, 30};

// Everything a volume control is built from, with the LCD's two rectangles set.
struct PanelParts {
    HeadlessDesktop desktop;
    MixerTestWindow window{desktop};
    PlayerState state;
    PanelSettings settings;
    RecordingLcd lcd;

    PanelParts() {
        window.Create("", "Panel", 0, {0, 0, 100, 40});
        state.lcdElements[LCD_MUTE].rect = MUTE_RECT;
        state.lcdElements[LCD_VOLUME_NUMBER].rect = VOLUME_RECT;
    }
};
