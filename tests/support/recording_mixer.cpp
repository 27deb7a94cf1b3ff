/*
 * Simulates a mixer whose only working line is 0, with a mute control and, if hasVolume is set, a
 * volume control. Each LvlKit_ call is recorded before it is judged, so refused calls are listed
 * too. The line, the control type and the fail flags then decide between 0 and 1. Reads and writes
 * share the mute and volume fields, so a value that was set is what the next read returns.
 */
#include "support/recording_mixer.h"

void RecordingMixer::Record(std::string call) {
    // The log gets its copy first, because the move below leaves call without a dependable value.
    if (log_) log_->Add(call);
    calls.push_back(std::move(call));
}

int RecordingMixer::LvlKit_Init(HWND hwnd, UINT msg) {
    Record("LvlKit_Init(" + std::to_string(msg) + ")");
    // A failed start leaves window, message and initialised as they were.
    if (failInit) return 0;
    window = hwnd;
    message = msg;
    initialised = true;
    return 1;
}

int RecordingMixer::LvlKit_DeInit(HWND hwnd) {
    Record("LvlKit_DeInit");
    // Succeeds only for the window given to LvlKit_Init, and only once per start.
    if (!initialised || hwnd != window) return 0;
    initialised = false;
    return 1;
}

int RecordingMixer::LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                                    std::uint32_t* channels) {
    Record("LvlKit_GetValue(" + std::to_string(line) + "," + std::to_string(controlType) + ")");
    if (line != 0) return 0;
    if (controlType == MIXER_CONTROL_MUTE) {
        if (failGetMute) return 0;
        values[0] = mute;
        *channels = 1;
        return 1;
    }
    if (controlType != MIXER_CONTROL_VOLUME || failGetVolume || !hasVolume) return 0;
    values[0] = volume[0];
    // With one channel, values[1] keeps what the caller had there.
    if (volumeChannels >= 2) values[1] = volume[1];
    *channels = volumeChannels;
    return 1;
}

int RecordingMixer::LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                                    std::uint32_t channels) {
    std::string text =
        "LvlKit_SetValue(" + std::to_string(line) + "," + std::to_string(controlType) + ",[";
    // Lists at most MIXER_MAX_CHANNELS values, but the count printed after them is the one passed
    // in. Two channels end in "[100,200],2)".
    for (std::uint32_t i = 0; i < channels && i < MIXER_MAX_CHANNELS; ++i) {
        text += (i ? "," : "") + std::to_string(values[i]);
    }
    Record(text + "]," + std::to_string(channels) + ")");
    if (line != 0) return 0;
    if (controlType == MIXER_CONTROL_MUTE) {
        if (failSetMute) return 0;
        mute = values[0];
        return 1;
    }
    if (controlType != MIXER_CONTROL_VOLUME || failSetVolume || !hasVolume) return 0;
    volume[0] = values[0];
    // Setting a single channel leaves the second stored volume unchanged.
    if (channels >= 2) volume[1] = values[1];
    return 1;
}

int RecordingMixer::LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* maxOut,
                                        std::uint32_t* minOut, std::uint32_t* step) {
    Record("LvlKit_GetValueInfo(" + std::to_string(line) + "," + std::to_string(controlType) + ")");
    // On failure the three outputs are not written.
    if (line != 0 || controlType != MIXER_CONTROL_VOLUME || failInfo || !hasVolume) return 0;
    *maxOut = max;
    *minOut = min;
    *step = 1;
    return 1;
}

int RecordingMixer::LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) {
    Record("LvlKit_IsControlTypeAvailable(" + std::to_string(line) + "," +
           std::to_string(controlType) + ")");
    if (line != 0) return 0;
    // The fail flags play no part here, so a control can be available and still refuse to be read
    // or set.
    return controlType == MIXER_CONTROL_VOLUME ? (hasVolume ? 1 : 0)
                                               : (controlType == MIXER_CONTROL_MUTE ? 1 : 0);
}

// Returns copies in call order. The prefix "LvlKit_GetValue" also matches LvlKit_GetValueInfo; add
// the opening parenthesis to tell them apart.
std::vector<std::string> RecordingMixer::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
}
