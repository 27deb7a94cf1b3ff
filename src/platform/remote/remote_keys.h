// Key codes of the remote-control client's key events (wParam of WM_REMOTE_KEY and
// WM_REMOTE_COMMAND) and the key states its key data decodes to.
#pragma once

#include <cstdint>

constexpr std::uint32_t REMOTE_KEY_POWER = 256;
constexpr std::uint32_t REMOTE_KEY_DIGIT_0 = 512;  // digits 0..9 are 512..521
constexpr std::uint32_t REMOTE_KEY_DIGIT_9 = 521;
constexpr std::uint32_t REMOTE_KEY_TAKEN_IGNORED = 544;  // answered as taken, does nothing
constexpr std::uint32_t REMOTE_KEY_VOLUME_UP = 1296;
constexpr std::uint32_t REMOTE_KEY_VOLUME_DOWN = 1297;
constexpr std::uint32_t REMOTE_KEY_MUTE = 1312;
constexpr std::uint32_t REMOTE_KEY_PLAY = 1792;
constexpr std::uint32_t REMOTE_KEY_PAUSE = 1793;
constexpr std::uint32_t REMOTE_KEY_STOP = 1794;
constexpr std::uint32_t REMOTE_KEY_PLAY_PAUSE = 1795;
constexpr std::uint32_t REMOTE_KEY_PLAY_STOP = 1796;
constexpr std::uint32_t REMOTE_KEY_STOP_EJECT = 1797;
constexpr std::uint32_t REMOTE_KEY_NEXT = 1808;
constexpr std::uint32_t REMOTE_KEY_PREV = 1809;
constexpr std::uint32_t REMOTE_KEY_SEEK_FORWARD = 1824;
constexpr std::uint32_t REMOTE_KEY_SEEK_BACKWARD = 1825;
constexpr std::uint32_t REMOTE_KEY_EJECT = 3856;
constexpr std::uint32_t REMOTE_KEY_MINIMIZE = 4356;             // not taken, still acted on
constexpr std::uint32_t REMOTE_KEY_RESTORE = 4357;              // not taken, still acted on
constexpr std::uint32_t REMOTE_KEY_MINIMIZE_FOREGROUND = 4372;  // taken only in the foreground
constexpr std::uint32_t REMOTE_KEY_RESTORE_FOREGROUND = 4373;   // taken only in the foreground

// keyState values of the decoded key data.
constexpr std::uint16_t REMOTE_KEY_PRESSED = 0;
constexpr std::uint16_t REMOTE_KEY_RELEASED = 2;

// The message number and registration value the panel registers with.
constexpr std::uint32_t REMOTE_REGISTER_VALUE = 514;
