// The program's string table of command names, keyed by command code, and the lookup of a
// skin button's command by its name.
#pragma once

#include <array>
#include <cstdint>

#include "core/command_codes.h"

// The text stored under `id`, or nullptr when the table has no such string. Any thread.
const char* LoadCommandString(std::uint32_t id);

// Every command a skin button may carry, in lookup order. The first row of a code wins, so the
// second STOP row is never the one found.
extern const std::array<CommandCode, 32> commandTable;

// The code of a command name (letter case ignored), 0 when the name is not a command. Any thread.
CommandCode LookupCommand(const char* name);
