// The panel's fixed keyboard map and the short guard after a Windows key.
#pragma once

#include "framework/win_types.h"

class Desktop;
class FrameWindow;
class OsdNotifications;
class PanelActions;
class PlayerControls;
class VolumeControls;
struct PanelSettings;
struct PlayerState;

// Runs on the panel's thread; timer 110 of `window` must be routed to OnWinGuardTimer. The
// caller passes every key message on to default processing afterwards.
class KeyboardMap {
public:
    KeyboardMap(PlayerState& state, const PanelSettings& settings, FrameWindow& window,
                Desktop& desktop, PlayerControls& player, VolumeControls& volume,
                PanelActions& actions, OsdNotifications& osd)
        : state_(state),
          settings_(settings),
          window_(window),
          desktop_(desktop),
          player_(player),
          volume_(volume),
          actions_(actions),
          osd_(osd) {}

    // WM_KEYDOWN: Escape, the Windows keys, numeric plus and minus, Ctrl+F1. Repeat count and
    // flags are not used; each auto-repeated key-down acts again.
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    // WM_KEYUP: the rest of the map; E, M and P only end the guard while it is armed.
    void OnKeyUp(UINT vk, UINT repeat, UINT flags);
    void CancelWinGuard();
    // Timer 110: the guard ends 1000 ms after the last Windows-key key-down.
    void OnWinGuardTimer();

    bool GuardArmed() const { return leftWinGuard || rightWinGuard; }

    int leftWinGuard = 0;
    int rightWinGuard = 0;

private:
    void ArmGuard(int& flag);

    PlayerState& state_;
    const PanelSettings& settings_;
    FrameWindow& window_;
    Desktop& desktop_;
    PlayerControls& player_;
    VolumeControls& volume_;
    PanelActions& actions_;
    OsdNotifications& osd_;
};
