#include "osd_notifier.h"

#include "core/player_state.h"
#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "platform/remote/osd_codes.h"

void OsdNotifier::FindOsdWindow() {
    state_.osdWindow = desktop_.FindWindowA(OSD_WINDOW_CLASS, OSD_WINDOW_TITLE);
}

void OsdNotifier::Send(unsigned msg, std::uint32_t w, std::uint32_t l) {
    // The answer means nothing to the panel; a failed send is as good as a handled one.
    desktop_.SendMessageA(state_.osdWindow, msg, static_cast<WPARAM>(w),
                          static_cast<LPARAM>(static_cast<std::int32_t>(l)), OSD_SEND_TIMEOUT_MS);
}

void OsdNotifier::NotifyOsd(std::uint32_t code) {
    if (!state_.osdWindow) return;
    Send(WM_OSD_ANNOUNCE, code, 0);
    // What the action invalidated earlier is on screen before the controller draws over it.
    window_.UpdateWindow();
    Send(WM_OSD_STATE, OSD_STATE_FLAG + code, OSD_STATE_LOW);
}

void OsdNotifier::NotifyOsdVolume() {
    if (!state_.osdWindow) return;
    Send(WM_OSD_ANNOUNCE, OSD_VOLUME, OSD_VOLUME_LEVEL);
    window_.UpdateWindow();
    Send(WM_OSD_STATE, OSD_STATE_FLAG + OSD_VOLUME, OSD_STATE_LOW);
    const std::uint32_t level = (state_.volumeLeft + state_.volumeRight) / 2;
    Send(WM_OSD_STATE, OSD_STATE_FLAG + OSD_VOLUME_LEVEL, (level << 16) + OSD_STATE_LOW);
}

void OsdNotifier::NotifyOsdDoor(std::uint32_t code) {
    if (!state_.osdWindow) return;
    Send(WM_OSD_STATE, OSD_STATE_FLAG + code, OSD_STATE_LOW);
}
