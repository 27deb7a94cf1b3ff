// A volume stage on the panel's own audio output, for machines whose sound card has no mixer.
#pragma once

#include <cstdint>

class SoftwareVolume {
public:
    virtual ~SoftwareVolume() = default;
    // Levels 0..65535 per channel scale the samples played from now on; mute silences them.
    // Non-zero on success. Panel's thread; bounded time.
    virtual int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) = 0;
    // The levels and mute in force now, which outlive a panel while a disc plays on. 0 when
    // they cannot be read (the default: the stage then counts as full volume, not muted).
    // Panel's thread; bounded time.
    virtual int GetSoftwareVolume(std::uint32_t* /*left*/, std::uint32_t* /*right*/,
                                  bool* /*mute*/) {
        return 0;
    }
};
