#include "platform/mixer/software_mixer.h"

#include <algorithm>

#include "platform/cdaudio/software_volume.h"

namespace {

bool IsKnown(UINT line, UINT controlType) {
    return line == 0 && (controlType == MIXER_CONTROL_VOLUME || controlType == MIXER_CONTROL_MUTE);
}

}  // namespace

int SoftwareMixer::LvlKit_Init(HWND window, UINT message) {
    if (!stage_) return 0;
    // A disc left playing by an earlier panel keeps the volume it had; show that one.
    std::uint32_t left = 0, right = 0;
    bool muted = false;
    if (stage_->GetSoftwareVolume(&left, &right, &muted)) {
        volume_ = {std::min(left, MAX_LEVEL), std::min(right, MAX_LEVEL)};
        muted_ = muted;
    }
    window_ = window;
    message_ = message;
    return 1;
}

int SoftwareMixer::LvlKit_DeInit(HWND window) {
    if (!window_ || window != window_) return 0;
    window_ = nullptr;
    return 1;
}

int SoftwareMixer::LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                                   std::uint32_t* channels) {
    if (!IsKnown(line, controlType) || !values || !channels) return 0;
    if (controlType == MIXER_CONTROL_MUTE) {
        values[0] = muted_ ? 1 : 0;
        *channels = 1;
    } else {
        values[0] = volume_[0];
        values[1] = volume_[1];
        *channels = 2;
    }
    return 1;
}

int SoftwareMixer::LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                                   std::uint32_t channels) {
    if (!IsKnown(line, controlType) || !values || channels == 0 || !stage_) return 0;
    auto volume = volume_;
    bool muted = muted_;
    if (controlType == MIXER_CONTROL_MUTE) {
        muted = values[0] != 0;
    } else {
        volume[0] = std::min(values[0], MAX_LEVEL);
        volume[1] = channels >= 2 ? std::min(values[1], MAX_LEVEL) : volume[0];
    }
    // The stage keeps what it had when it refuses, so ours must too.
    if (!stage_->SetSoftwareVolume(volume[0], volume[1], muted)) return 0;
    volume_ = volume;
    muted_ = muted;
    Notify();
    return 1;
}

int SoftwareMixer::LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* max,
                                       std::uint32_t* min, std::uint32_t* step) {
    if (line != 0 || controlType != MIXER_CONTROL_VOLUME || !max || !min || !step) return 0;
    *max = MAX_LEVEL;
    *min = 0;
    *step = 1;
    return 1;
}

int SoftwareMixer::LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) {
    return IsKnown(line, controlType) ? 1 : 0;
}

void SoftwareMixer::Notify() const {
    // Every change is reported, the panel's own included: re-reading them is harmless, and the
    // panel relies on no more than that.
    if (window_) SpindlePostMessage(window_, message_, 0, 0);
}
