// The program's string table of command names, keyed by command code.
#pragma once

#include <cstdint>

// The text stored under `id`, or nullptr when the table has no such string. Any thread.
const char* LoadCommandString(std::uint32_t id);
