// The mixer library: the sound card's output volume and mute, and word of their changes.
#pragma once

#include <cstdint>

#include "framework/win_types.h"

// Control types of line 0.
constexpr UINT MIXER_CONTROL_VOLUME = 0;
constexpr UINT MIXER_CONTROL_MUTE = 1;
// Value buffers hold one value per channel, left first; never more than this many.
constexpr std::uint32_t MIXER_MAX_CHANNELS = 2;

// Every operation returns non-zero on success, is called on the panel's thread and takes a short,
// bounded time. Only line 0 exists; any other line or control type fails.
class Mixer {
public:
    virtual ~Mixer() = default;

    // Starts telling `window` of changes: from now on every change of line 0's volume or mute,
    // whoever made it, posts `message` (wParam and lParam 0) to the window. A second call
    // replaces the first.
    virtual int LvlKit_Init(HWND window, UINT message) = 0;
    // Stops the messages to `window`; once it returns, none is posted any more. 0 when `window`
    // is not the one given to LvlKit_Init.
    virtual int LvlKit_DeInit(HWND window) = 0;
    // Reads the control into `values` (room for MIXER_MAX_CHANNELS) and its channel count into
    // `*channels`. Volume in the range of LvlKit_GetValueInfo; mute 1 when muted, else 0.
    virtual int LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                                std::uint32_t* channels) = 0;
    // Writes `channels` values (1 or 2; one value sets every channel). Volumes outside the range
    // are clamped to it; a mute value other than 0 mutes.
    virtual int LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                                std::uint32_t channels) = 0;
    // Range of the volume control, in the units of its values; `*step` gets the smallest change
    // the control resolves.
    virtual int LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* max,
                                    std::uint32_t* min, std::uint32_t* step) = 0;
    // Non-zero when line 0 has a control of that type.
    virtual int LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) = 0;
};
