/*
 * Keeps the mixer, the shared PlayerState and the LCD in agreement about mute and a volume level
 * from 0 to 8. InitMixer has to run first, since it reads the control's range and works out
 * volumeStep, which turns levels into mixer units and back. Volume steps and direct levels go
 * through Apply, which writes the mixer before the state, so a refused write leaves the old level
 * on show. Mixer messages arrive in OnMixerChange, which reads the values back and recomputes the
 * levels.
 */
#include "player/volume_control.h"

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "display/lcd_updates.h"
#include "framework/frame_window.h"
#include "platform/mixer/mixer.h"

namespace {

constexpr UINT MIXER_LINE = 0;
constexpr std::uint32_t TOP_LEVEL = 8;

}  // namespace

VolumeControl::VolumeControl(PlayerState& state, const PanelSettings& settings, LcdUpdates& lcd,
                             Mixer& mixer, FrameWindow& window)
    : state_(state), settings_(settings), lcd_(lcd), mixer_(mixer), window_(window) {}

int VolumeControl::InitMixer() {
    if (!mixer_.LvlKit_Init(window_.GetSafeHwnd(), WM_MIXER_CHANGE)) return 0;
    std::uint32_t values[MIXER_MAX_CHANNELS] = {};
    if (!mixer_.LvlKit_GetValue(MIXER_LINE, MIXER_CONTROL_MUTE, values, &muteChannels)) return 0;
    state_.muteOn = values[0] == 1;
    if (!mixer_.LvlKit_IsControlTypeAvailable(MIXER_LINE, MIXER_CONTROL_VOLUME)) return 0;
    std::uint32_t unused = 0;
    if (!mixer_.LvlKit_GetValueInfo(MIXER_LINE, MIXER_CONTROL_VOLUME, &volumeMax, &volumeMin,
                                    &unused)) {
        return 0;
    }
    if (!mixer_.LvlKit_GetValue(MIXER_LINE, MIXER_CONTROL_VOLUME, values, &volumeChannels))
        return 0;
    // A range of 0..65535 gives 65536 >> 3 = 8192 units per level. Fewer than 8 units shift down
    // to 0, which leaves the steps off; InitMixer still returns 1 then, as ToggleMute works
    // without them.
    if (volumeMax != volumeMin) volumeStep = (volumeMax - volumeMin + 1) >> 3;
    if (volumeStep == 0) return 1;
    StoreLevels(values);
    return 1;  // no invalidation: the first paint draws the whole panel
}

void VolumeControl::VolumeUp() {
    Step(true);
}

void VolumeControl::VolumeDown() {
    Step(false);
}

void VolumeControl::Step(bool up) {
    if (volumeStep == 0) return;
    // Each channel stops at its own end, so a balance lasts until one side gets there: left 7,
    // right 5 becomes 8 and 6, then 8 and 7.
    const auto next = [up](std::uint32_t level) {
        if (up) return level < TOP_LEVEL ? level + 1 : TOP_LEVEL;
        return level > 0 ? level - 1 : 0u;
    };
    Apply(next(state_.volumeLeft), next(state_.volumeRight), up);
}

void VolumeControl::SetVolumeLevel(std::uint32_t level) {
    if (volumeStep == 0) return;
    level = level < TOP_LEVEL ? level : TOP_LEVEL;
    // The top level is written the way a step up writes it, so that it reads back as 8.
    Apply(level, level, level == TOP_LEVEL);
}

void VolumeControl::Apply(std::uint32_t left, std::uint32_t right, bool up) {
    // With the setting off, && skips the mute query and the volume changes even while muted.
    if (settings_.volumeClosesMute && !ClearMuteBeforeStep()) return;

    // Written from the bottom of the range, so that a level reads back as itself also on a
    // control whose minimum is not 0; the top level stays one unit inside the maximum.
    const auto valueOf = [this, up](std::uint32_t level) {
        std::uint32_t v = volumeMin + level * volumeStep;
        // With 8192 units per level from 0, level 3 is 24576, but level 8 would be 65536, one past
        // the maximum; taking 1 off gives 65535.
        if (up && level == TOP_LEVEL) v -= 1;
        return v;
    };
    std::uint32_t values[MIXER_MAX_CHANNELS] = {valueOf(left), 0};
    if (volumeChannels >= 2) values[1] = valueOf(right);
    if (!mixer_.LvlKit_SetValue(MIXER_LINE, MIXER_CONTROL_VOLUME, values, volumeChannels)) return;
    state_.volumeLeft = left;
    state_.volumeRight = right;
    InvalidateVolume();
}

bool VolumeControl::ClearMuteBeforeStep() {
    std::uint32_t values[MIXER_MAX_CHANNELS] = {};
    if (!mixer_.LvlKit_GetValue(MIXER_LINE, MIXER_CONTROL_MUTE, values, &muteChannels))
        return false;
    state_.muteOn = values[0] == 1;
    if (!state_.muteOn) return true;
    const std::uint32_t off[MIXER_MAX_CHANNELS] = {0, 0};
    if (!mixer_.LvlKit_SetValue(MIXER_LINE, MIXER_CONTROL_MUTE, off, 1)) return false;
    state_.muteOn = 0;
    InvalidateMute();
    return true;
}

void VolumeControl::ToggleMute() {
    // The cached state decides; the mixer is not read first.
    const std::uint32_t values[MIXER_MAX_CHANNELS] = {state_.muteOn ? 0u : 1u, 0};
    // The flag flips only after a successful write, so a failure leaves state and LCD as they
    // were.
    if (!mixer_.LvlKit_SetValue(MIXER_LINE, MIXER_CONTROL_MUTE, values, 1)) return;
    state_.muteOn = !state_.muteOn;
    InvalidateMute();
}

int VolumeControl::OnMixerChange(WPARAM, LPARAM) {
    std::uint32_t values[MIXER_MAX_CHANNELS] = {};
    if (!mixer_.LvlKit_GetValue(MIXER_LINE, MIXER_CONTROL_MUTE, values, &muteChannels)) return 0;
    state_.muteOn = values[0] == 1;
    if (!mixer_.LvlKit_GetValue(MIXER_LINE, MIXER_CONTROL_VOLUME, values, &volumeChannels))
        return 0;
    // LevelOf divides by volumeStep, so with the steps off the stored levels are left alone.
    if (volumeStep != 0) StoreLevels(values);
    InvalidateMute();
    InvalidateVolume();
    return 1;
}

void VolumeControl::DeInit() {
    mixer_.LvlKit_DeInit(window_.GetSafeHwnd());
}

std::uint32_t VolumeControl::LevelOf(std::uint32_t value) const {
    // The + 1 makes up for the unit taken off the top level: 65535 gives 65536 / 8192 = 8, where
    // plain division would give 7. Values between levels round down, so 30000 reads as 3.
    return (value - volumeMin + 1) / volumeStep;
}

void VolumeControl::StoreLevels(const std::uint32_t* values) {
    state_.volumeLeft = LevelOf(values[0]);
    if (volumeChannels >= 2) state_.volumeRight = LevelOf(values[1]);
}

void VolumeControl::InvalidateMute() {
    lcd_.InvalidateElement(state_.lcdElements[LCD_MUTE].rect);
}

void VolumeControl::InvalidateVolume() {
    lcd_.InvalidateElement(state_.lcdElements[LCD_VOLUME_NUMBER].rect);
}
