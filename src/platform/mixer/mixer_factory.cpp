/*
 * Routes alsa-lib's error output to the debug log before the first attempt to open the card, then
 * tries the ALSA mixer and falls back to the software stage when that gives nothing.
 */
#include "platform/mixer/mixer_factory.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/debug_log.h"
#include "platform/mixer/alsa_mixer.h"
#include "platform/mixer/software_mixer.h"

namespace {

// alsa-lib prints its errors to standard error by default; the panel says nothing unless asked.
void AlsaErrorToDebug(const char* file, int line, const char* function, int err, const char* fmt,
                      ...) {
    if (!SpindleDebugEnabled()) return;
    char text[256];
    va_list args;
    va_start(args, fmt);
    // Text beyond 255 characters is cut; vsnprintf still ends it with a zero byte.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    SpindleDebug("alsa: %s:%d %s: %s (%d)", file, line, function, text, err);
}

}  // namespace

std::unique_ptr<Mixer> CreateMixer(SoftwareVolume* fallback) {
    snd_lib_error_set_handler(&AlsaErrorToDebug);
    const char* configured = std::getenv("SPINDLE_MIXER");
    // An empty SPINDLE_MIXER counts as unset, so the null check must come before the dereference.
    const std::string device = configured && *configured ? configured : "default";
    if (auto card = AlsaMixer::Open(device)) {
        SpindleDebug("mixer: using Master of \"%s\"", device.c_str());
        return card;
    }
    SpindleDebug("mixer: using the software volume stage");
    return std::make_unique<SoftwareMixer>(fallback);
}
