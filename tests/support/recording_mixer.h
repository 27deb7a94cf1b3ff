// A mixer for tests: controls set up by the test, every call recorded, any call made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "support/call_log.h"

class RecordingMixer final : public Mixer {
public:
    explicit RecordingMixer(CallLog* log = nullptr) : log_(log) {}

    // What the mixer holds; tests change these to act as another program would.
    std::uint32_t min = 0;
    std::uint32_t max = 65535;
    std::array<std::uint32_t, 2> volume{0, 0};
    std::uint32_t volumeChannels = 2;
    std::uint32_t mute = 0;
    bool hasVolume = true;

    // Failures, by operation.
    bool failInit = false;
    bool failGetVolume = false;
    bool failGetMute = false;
    bool failSetVolume = false;
    bool failSetMute = false;
    bool failInfo = false;

    // Everything asked of the mixer, in order, as "LvlKit_SetValue(0,0,[65535,65535],2)".
    std::vector<std::string> calls;
    HWND window = nullptr;
    UINT message = 0;
    bool initialised = false;

    int LvlKit_Init(HWND hwnd, UINT msg) override;
    int LvlKit_DeInit(HWND hwnd) override;
    int LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                        std::uint32_t* channels) override;
    int LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                        std::uint32_t channels) override;
    int LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* maxOut,
                            std::uint32_t* minOut, std::uint32_t* step) override;
    int LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) override;

    // The calls whose text starts with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

private:
    void Record(std::string call);
    CallLog* log_;
};
