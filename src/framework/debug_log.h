// Diagnostics of the backends: printed to standard error only when SPINDLE_DEBUG=1.
#pragma once

#include <cstdarg>

bool SpindleDebugEnabled();
// printf-style; one line, a newline is added. Any thread.
void SpindleDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
