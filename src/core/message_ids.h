// Numbers of the panel's own window messages.
#pragma once

#include "framework/messages.h"

constexpr UINT WM_BUTTON_COMMAND = WM_USER;        // 1024, from the skin buttons
constexpr UINT WM_REMOTE_KEY = WM_USER + 2;        // 1026, from the remote-control client
constexpr UINT WM_REMOTE_COMMAND = WM_USER + 3;    // 1027, re-posted by the panel to itself
constexpr UINT WM_REMOTE_REQUEST = WM_USER + 4;    // 1028, media-player requests from the remote
constexpr UINT WM_INSTANCE_COMMAND = WM_USER + 6;  // 1030, from another process
constexpr UINT WM_MIXER_CHANGE = WM_USER + 7;      // 1031, from the mixer library
constexpr UINT WM_TITLES_CHANGED = WM_USER + 8;    // 1032, the service's titles changed

// lParam of WM_INSTANCE_COMMAND.
constexpr LPARAM INSTANCE_CLOSE = 10;
constexpr LPARAM INSTANCE_PLAY = 11;
