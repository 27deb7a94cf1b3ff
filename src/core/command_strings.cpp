/*
 * Maps command codes to their names and finds a code from a name. The name search walks
 * commandTable and fetches the text of each code from COMMAND_STRINGS, so a name is found only if
 * its code stands in both tables. NEXT/PREV has a text but no row in commandTable, so looking it
 * up gives 0.
 */
#include "core/command_strings.h"

#include <strings.h>

#include <array>
#include <utility>

namespace {

// The size is spelled out, so adding a row means raising the count as well; with more rows than
// the count the code does not compile.
constexpr std::array<std::pair<std::uint32_t, const char*>, 32> COMMAND_STRINGS{{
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

const char* LoadCommandString(std::uint32_t id) {
    for (const auto& [key, text] : COMMAND_STRINGS) {
        if (key == id) return text;
    }
    return nullptr;
}

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this file.
const std::array<CommandCode, 32> commandTable{
    CMD_POWER_OFF,
    1100,
    1101,
    1102,
    1103,
    1104,
    1105,
    1106,
    1107,
    1108,
    1109,
    CMD_ENTER,
    CMD_VOLUME_INC_DEC,
    CMD_VOLUME_INCREMENT,
    CMD_VOLUME_DECREMENT,
    CMD_TOGGLE_MUTE,
    CMD_PLAY,
    CMD_STOP,
    CMD_PAUSE,
    CMD_SEEK_FORWARD_BACKWARD,
    CMD_REPEAT,
    CMD_SEEK_BACKWARD,
    CMD_SEEK_FORWARD,
    CMD_NEXT,
    CMD_PREV,
    CMD_SINGLE,
    CMD_EJECT,
    CMD_PLAY_PAUSE,
    CMD_PLAY_STOP,
    CMD_STOP,
    CMD_STOP_EJECT,
    CMD_MINI,
};

CommandCode LookupCommand(const char* name) {
    if (!name) return 0;
    for (CommandCode code : commandTable) {
        const char* text = LoadCommandString(code);
        // strcasecmp must not be given a null pointer, so a code without a text is passed over.
        if (!text) continue;
        if (strcasecmp(name, text) == 0) return code;
    }
    return 0;
}
