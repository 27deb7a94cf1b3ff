/*
 * Translates key messages into player, volume and panel calls, some of them announced on the
 * on-screen display first. Digit, track, transport and mute keys act on key-up, so holding one
 * down runs it once, while the volume keys act on each key-down. A Windows key sets a guard flag
 * and starts a timer; until the guard ends, releasing E, M or P only clears it, so Win+E does not
 * also eject.
 */
#include "keyboard_map.h"

#include "config/settings.h"
#include "core/panel_actions.h"
#include "core/player_state.h"
#include "core/timer_ids.h"
#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "framework/key_codes.h"
#include "osd_notifications.h"
#include "platform/remote/osd_codes.h"
#include "player_controls.h"

// Both flags share one timer, so either key restarts the time for both: left at 0 ms and right at
// 600 ms end together at 1600 ms.
void KeyboardMap::ArmGuard(int& flag) {
    window_.KillTimer(TIMER_WIN_GUARD);
    window_.SetTimer(TIMER_WIN_GUARD, WIN_GUARD_MS);
    flag = 1;
}

void KeyboardMap::CancelWinGuard() {
    window_.KillTimer(TIMER_WIN_GUARD);
    leftWinGuard = 0;
    rightWinGuard = 0;
}

void KeyboardMap::OnWinGuardTimer() {
    CancelWinGuard();
}

void KeyboardMap::OnKeyDown(UINT vk, UINT, UINT) {
    switch (vk) {
        case VK_ESCAPE:
            if (settings_.escapeClose) actions_.PostClose();
            break;
        case VK_LWIN:
            ArmGuard(leftWinGuard);
            break;
        case VK_RWIN:
            ArmGuard(rightWinGuard);
            break;
        case VK_ADD:
            volume_.VolumeUp();
            break;
        case VK_SUBTRACT:
            volume_.VolumeDown();
            break;
        case VK_F1:
            if (desktop_.GetKeyState(VK_CONTROL) & 0x80) actions_.PostClose();
            break;
        default:
            break;
    }
}

void KeyboardMap::OnKeyUp(UINT vk, UINT, UINT) {
    // Has to come before the switch, where these keys act. The guard covers one release: a second
    // E ejects unless a Windows key-down has armed it again.
    if ((vk == VK_E || vk == VK_M || vk == VK_P) && GuardArmed()) {
        CancelWinGuard();
        return;
    }
    if (vk >= VK_0 && vk <= VK_9) {
        player_.EnterDigit(static_cast<int>(vk - VK_0));
        return;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        player_.EnterDigit(static_cast<int>(vk - VK_NUMPAD0));
        return;
    }
    switch (vk) {
        case VK_RETURN:
            player_.CommitEnteredTrack();
            break;
        case VK_PRIOR:
            player_.StepTrack(Direction::BACKWARD);
            break;
        case VK_NEXT:
            player_.StepTrack(Direction::FORWARD);
            break;
        case VK_END:
            volume_.ToggleMute();
            break;
        case VK_E:
            player_.EjectDisc();
            break;
        case VK_M:
            // Chosen before the toggle, from the state being left: with mute on, the key announces
            // mute off.
            osd_.NotifyOsd(state_.muteOn ? OSD_MUTE_OFF : OSD_MUTE_ON);
            volume_.ToggleMute();
            break;
        case VK_P:
            player_.AnnounceAndRun(osd_, player_.PlayOrPause());
            break;
        case VK_F5:
            player_.SeekStep(Direction::BACKWARD);
            break;
        case VK_F6:
            // Unlike P, this key first restores a minimized panel, and it sends no announcement
            // from here.
            if (window_.IsIconic()) window_.ShowWindow(SW_RESTORE);
            player_.RunStep(player_.PlayOrPause());
            break;
        case VK_F7:
            player_.AnnounceAndRun(osd_, player_.StopOrEject());
            break;
        case VK_F8:
            player_.SeekStep(Direction::FORWARD);
            break;
        case VK_F9:
            osd_.NotifyOsd(OSD_PREV_TRACK);
            player_.StepTrack(Direction::BACKWARD);
            break;
        case VK_F11:
            osd_.NotifyOsd(OSD_NEXT_TRACK);
            player_.StepTrack(Direction::FORWARD);
            break;
        default:
            break;
    }
}
