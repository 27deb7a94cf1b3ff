#include "platform/mixer/mixer_factory.h"

#include <cstdlib>
#include <string>

#include "framework/debug_log.h"
#include "platform/mixer/alsa_mixer.h"
#include "platform/mixer/software_mixer.h"

std::unique_ptr<Mixer> CreateMixer(SoftwareVolume* fallback) {
    const char* configured = std::getenv("SPINDLE_MIXER");
    const std::string device = configured && *configured ? configured : "default";
    if (auto card = AlsaMixer::Open(device)) {
        SpindleDebug("mixer: using Master of \"%s\"", device.c_str());
        return card;
    }
    SpindleDebug("mixer: using the software volume stage");
    return std::make_unique<SoftwareMixer>(fallback);
}
