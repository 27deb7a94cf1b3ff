// A mixer of the panel's own making: volume and mute applied to the CD audio the engine plays,
// for machines whose sound card offers no mixer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/mixer/mixer.h"

class SoftwareVolume;

// Two channels, range 0..65535 like a common card; starts from what the stage reports at
// LvlKit_Init, or full volume, not muted. Nothing but this object changes the stage, so the only
// changes it reports are its own writes. Panel's thread only.
class SoftwareMixer final : public Mixer {
public:
    static constexpr std::uint32_t MAX_LEVEL = 65535;

    // `stage` may be null: then LvlKit_Init fails and no value can be written.
    explicit SoftwareMixer(SoftwareVolume* stage) : stage_(stage) {}

    int LvlKit_Init(HWND window, UINT message) override;
    int LvlKit_DeInit(HWND window) override;
    int LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                        std::uint32_t* channels) override;
    int LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                        std::uint32_t channels) override;
    int LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* max, std::uint32_t* min,
                            std::uint32_t* step) override;
    int LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) override;

private:
    void Notify() const;

    SoftwareVolume* stage_;
    std::array<std::uint32_t, 2> volume_{MAX_LEVEL, MAX_LEVEL};
    bool muted_ = false;
    HWND window_ = nullptr;
    UINT message_ = 0;
};
