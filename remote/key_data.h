// The key data the library puts in lParam of its key events: self-contained, so it stays
// decodable for as long as the panel needs (it holds no pointer).
#pragma once

#include <cstdint>

namespace kvx {

constexpr std::intptr_t KEY_DATA_TAG = 0xA5;     // bits 8..15, marks data made here
constexpr std::int32_t KEY_REPEAT_MAX = 0x7FFF;  // bits 16..30; longer holds saturate

inline std::intptr_t EncodeKeyData(std::uint16_t keyState, std::int32_t keyRepeat) {
    const std::int32_t repeat =
        keyRepeat < 0 ? 0 : (keyRepeat > KEY_REPEAT_MAX ? KEY_REPEAT_MAX : keyRepeat);
    return static_cast<std::intptr_t>(keyState & 0xFF) | (KEY_DATA_TAG << 8) |
           (static_cast<std::intptr_t>(repeat) << 16);
}

// False for data not made by EncodeKeyData.
inline bool DecodeKeyData(std::intptr_t data, std::uint16_t* keyState, std::int32_t* keyRepeat) {
    if (data < 0 || data > 0x7FFFFFFF || ((data >> 8) & 0xFF) != KEY_DATA_TAG) return false;
    *keyState = static_cast<std::uint16_t>(data & 0xFF);
    *keyRepeat = static_cast<std::int32_t>(data >> 16);
    return true;
}

}  // namespace kvx
