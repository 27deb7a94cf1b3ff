// Sends the on-screen-display controller of another program what a key is about to do.
#pragma once

#include <cstdint>

#include "osd_notifications.h"

class Desktop;
class FrameWindow;
struct PlayerState;

// Panel thread. Each send waits for the controller at most OSD_SEND_TIMEOUT_MS, so a controller
// that hangs or has gone away slows a key down by a bounded amount and never freezes the panel.
class OsdNotifier final : public OsdNotifications {
public:
    static constexpr int OSD_SEND_TIMEOUT_MS = 500;

    OsdNotifier(PlayerState& state, FrameWindow& window, Desktop& desktop)
        : state_(state), window_(window), desktop_(desktop) {}

    // Looks the controller up once; the result (possibly none) is kept in state.osdWindow.
    void FindOsdWindow();

    void NotifyOsd(std::uint32_t code) override;
    void NotifyOsdVolume() override;
    void NotifyOsdDoor(std::uint32_t code) override;

private:
    void Send(unsigned msg, std::uint32_t w, std::uint32_t l);

    PlayerState& state_;
    FrameWindow& window_;
    Desktop& desktop_;
};
