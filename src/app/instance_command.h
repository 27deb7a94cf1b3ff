// What the panel does when another process hands it a command word (message 1030).
#pragma once

#include "core/player_state.h"
#include "framework/frame_window.h"
#include "framework/win_types.h"
#include "platform/cdaudio/cd_audio.h"

// INSTANCE_CLOSE: posts WM_CLOSE to the panel. INSTANCE_PLAY: brings the panel to the
// foreground and, unless the disc is already playing, asks for play once the disc's initial
// track scan ends (state.playOnOpen). Returns 1 for those two, 0 (and changes nothing) for any
// other lParam; wParam is not looked at. Panel thread.
LRESULT OnInstanceCommand(FrameWindow& panel, CdAudio& cd, PlayerState& state, WPARAM w, LPARAM l);
