/*
 * Finds the name of a command code by searching a fixed table from front to back.
 */
#include "command_strings.h"

#include <array>
#include <utility>

namespace {

// The count is part of the type: a row beyond 32 does not compile, so raise it when adding one.
constexpr std::array<std::pair<std::uint32_t, const char*>, 32> kStrings{{
    {1000, "Power Off"},
    {1002, "PLAY"},
    {1003, "STOP"},
    {1004, "PAUSE"},
    {1005, "Seek Forward/Backward"},
    {1007, "REPEAT"},
    {1009, "Seek Backward"},
    {1010, "Seek Forward"},
    {1011, "NEXT"},
    {1012, "PREV"},
    {1014, "SINGLE"},
    {1015, "EJECT"},
    {1016, "PLAY/PAUSE"},
    {1017, "PLAY/STOP"},
    {1018, "STOP/EJECT"},
    {1019, "NEXT/PREV"},
    {1020, "MINI"},
    {1100, "Key0"},
    {1101, "Key1"},
    {1102, "Key2"},
    {1103, "Key3"},
    {1104, "Key4"},
    {1105, "Key5"},
    {1106, "Key6"},
    {1107, "Key7"},
    {1108, "Key8"},
    {1109, "Key9"},
    {1120, "Enter"},
    {1318, "Volume Increment/Decrement"},
    {1319, "Volume Increment"},
    {1320, "Volume Decrement"},
    {1321, "Toggle Mute"},
}};

}  // namespace

// Codes in the gaps, such as 1001 or 1006, give nullptr. The text is a literal that callers must
// not free.
const char* LoadCommandString(std::uint32_t id) {
    for (const auto& [key, text] : kStrings) {
        if (key == id) return text;
    }
    return nullptr;
}
