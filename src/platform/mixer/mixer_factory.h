// Picks the mixer of this machine: the sound card's, or the panel's own output stage.
#pragma once

#include <memory>

#include "platform/mixer/mixer.h"

class SoftwareVolume;

// The ALSA mixer when the device named by SPINDLE_MIXER (default "default") opens and has a
// "Master" element with a playback volume and a playback switch; otherwise the software stage on
// `fallback` (whose LvlKit_Init fails when `fallback` is null). Never null. Panel's thread.
std::unique_ptr<Mixer> CreateMixer(SoftwareVolume* fallback);
