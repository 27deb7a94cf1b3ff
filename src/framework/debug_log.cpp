/*
 * Writes prefixed diagnostic lines to standard error, one caller at a time, once an environment
 * check has allowed it.
 */
#include "framework/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

bool SpindleDebugEnabled() {
    // Read once, on the first call: a later change of the variable has no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("SPINDLE_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

void SpindleDebug(const char* format, ...) {
    if (!SpindleDebugEnabled()) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::va_list args;
    va_start(args, format);
    std::fputs("spindle: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}
