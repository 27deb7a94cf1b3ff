// Eight-step volume and mute of the sound card, mirrored on the LCD.
#pragma once

#include <cstdint>

#include "framework/win_types.h"
#include "input/player_controls.h"

class FrameWindow;
class LcdUpdates;
class Mixer;
struct PanelSettings;
struct PlayerState;

// Panel's thread only. Levels live in PlayerState (volumeLeft, volumeRight 0..8, muteOn); the
// mixer's own units stay in here.
class VolumeControl final : public VolumeControls {
public:
    VolumeControl(PlayerState& state, const PanelSettings& settings, LcdUpdates& lcd, Mixer& mixer,
                  FrameWindow& window);

    // Starts the mixer's change messages to the panel window and reads mute, range and volume.
    // 0 when any step fails; the volume steps then stay off while volumeStep is 0.
    int InitMixer();
    void VolumeUp() override;
    void VolumeDown() override;
    void ToggleMute() override;
    void SetVolumeLevel(std::uint32_t level) override;
    // WM_MIXER_CHANGE: re-reads mute and volume and repaints both on the LCD. 0 on a failed read.
    int OnMixerChange(WPARAM wParam, LPARAM lParam);
    // Ends the change messages; called once while the window is destroyed.
    void DeInit();

    std::uint32_t volumeStep = 0;  // mixer units per level; 0 keeps the volume steps off
    std::uint32_t volumeMax = 0;
    std::uint32_t volumeMin = 0;
    std::uint32_t volumeChannels = 2;
    std::uint32_t muteChannels = 1;

private:
    void Step(bool up);
    // Writes both levels to the mixer and the state; `up` as for the step that leads there.
    void Apply(std::uint32_t left, std::uint32_t right, bool up);
    // False when the mute could not be read or cleared; the step must then not go on.
    bool ClearMuteBeforeStep();
    std::uint32_t LevelOf(std::uint32_t value) const;
    void StoreLevels(const std::uint32_t* values);
    void InvalidateMute();
    void InvalidateVolume();

    PlayerState& state_;
    const PanelSettings& settings_;
    LcdUpdates& lcd_;
    Mixer& mixer_;
    FrameWindow& window_;
};
