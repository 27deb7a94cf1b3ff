// A volume stage on the panel's own audio output, for machines whose sound card has no mixer.
#pragma once

#include <cstdint>

class SoftwareVolume {
public:
    virtual ~SoftwareVolume() = default;
    // Levels 0..65535 per channel scale the samples played from now on; mute silences them.
    // Non-zero on success. Panel's thread; bounded time.
    virtual int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) = 0;
};
