// Command codes of the skin buttons and the fields of a button notification (message 1024).
// Each code is also the id of the command's name in the program's string table.
#pragma once

#include <cstdint>

#include "framework/win_types.h"

using CommandCode = std::uint16_t;

constexpr CommandCode CMD_POWER_OFF = 1000;
constexpr CommandCode CMD_PLAY = 1002;
constexpr CommandCode CMD_STOP = 1003;
constexpr CommandCode CMD_PAUSE = 1004;
constexpr CommandCode CMD_SEEK_FORWARD_BACKWARD = 1005;
constexpr CommandCode CMD_REPEAT = 1007;
constexpr CommandCode CMD_SEEK_BACKWARD = 1009;
constexpr CommandCode CMD_SEEK_FORWARD = 1010;
constexpr CommandCode CMD_NEXT = 1011;
constexpr CommandCode CMD_PREV = 1012;
constexpr CommandCode CMD_SINGLE = 1014;
constexpr CommandCode CMD_EJECT = 1015;
constexpr CommandCode CMD_PLAY_PAUSE = 1016;
constexpr CommandCode CMD_PLAY_STOP = 1017;
constexpr CommandCode CMD_STOP_EJECT = 1018;
constexpr CommandCode CMD_NEXT_PREV = 1019;  // a string only: not a command
constexpr CommandCode CMD_MINI = 1020;
constexpr CommandCode CMD_KEY0 = 1100;  // Key0 .. Key9 are 1100 .. 1109
constexpr CommandCode CMD_KEY9 = 1109;
constexpr CommandCode CMD_ENTER = 1120;
constexpr CommandCode CMD_VOLUME_INC_DEC = 1318;
constexpr CommandCode CMD_VOLUME_INCREMENT = 1319;
constexpr CommandCode CMD_VOLUME_DECREMENT = 1320;
constexpr CommandCode CMD_TOGGLE_MUTE = 1321;

// Mode, bits 16..23 of wParam.
constexpr unsigned BUTTON_EXECUTE = 0;
constexpr unsigned BUTTON_PRESS = 1;
constexpr unsigned BUTTON_RELEASE = 2;

// Side byte, bits 24..31 of wParam; only the two-sided volume button uses it.
constexpr unsigned BUTTON_SIDE_INCREMENT = 1;
constexpr unsigned BUTTON_SIDE_DECREMENT = 2;

constexpr CommandCode ButtonCode(WPARAM w) {
    return static_cast<CommandCode>(w & 0xFFFF);
}
constexpr unsigned ButtonMode(WPARAM w) {
    return static_cast<unsigned>((w >> 16) & 0xFF);
}
constexpr unsigned ButtonSide(WPARAM w) {
    return static_cast<unsigned>((w >> 24) & 0xFF);
}
constexpr WPARAM MakeButtonWParam(CommandCode code, unsigned mode, unsigned side = 0) {
    return static_cast<WPARAM>(static_cast<std::uint32_t>(code) | ((mode & 0xFFu) << 16) |
                               ((side & 0xFFu) << 24));
}
