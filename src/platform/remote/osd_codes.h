// Messages and codes understood by the on-screen-display controller, and how to find it.
#pragma once

#include <cstdint>

#include "framework/messages.h"

constexpr const char* OSD_WINDOW_CLASS = "KvxKbOSDCtrlWndClass";
constexpr const char* OSD_WINDOW_TITLE = "Quorva Keyboard OSD Controler Window";

// wParam: an OSD code; lParam: 0, or OSD_VOLUME_LEVEL with OSD_VOLUME.
constexpr UINT WM_OSD_ANNOUNCE = WM_USER;
// wParam: 65536 + code; lParam: 0xFFFF in the low half, a value (the volume level) in the high.
constexpr UINT WM_OSD_STATE = WM_USER + 1;

constexpr std::uint32_t OSD_MUTE_ON = 1;
constexpr std::uint32_t OSD_VOLUME = 2;
constexpr std::uint32_t OSD_VOLUME_LEVEL = 3;
constexpr std::uint32_t OSD_MUTE_OFF = 4;
constexpr std::uint32_t OSD_PLAY = 256;
constexpr std::uint32_t OSD_PAUSE = 257;
constexpr std::uint32_t OSD_STOP = 258;
constexpr std::uint32_t OSD_SEEK_FORWARD = 259;
constexpr std::uint32_t OSD_SEEK_BACKWARD = 260;
constexpr std::uint32_t OSD_PREV_TRACK = 261;
constexpr std::uint32_t OSD_NEXT_TRACK = 262;
constexpr std::uint32_t OSD_DOOR_OPEN = 265;
constexpr std::uint32_t OSD_DOOR_CLOSE = 272;

constexpr std::uint32_t OSD_STATE_FLAG = 65536;
constexpr std::uint32_t OSD_STATE_LOW = 0xFFFF;
