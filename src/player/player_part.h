// What every piece of the player works on, and the small steps they share.
#pragma once

#include <cstdint>

#include "core/player_state.h"
#include "framework/win_types.h"

class CdAudio;
class FrameWindow;
class LcdUpdates;
struct PanelSettings;

// The shared state, the window's timers, the display and the CD-audio library; all outlive the
// player.
struct PlayerParts {
    PlayerState& state;
    SeekBurst& burst;
    const PanelSettings& settings;
    FrameWindow& window;
    LcdUpdates& lcd;
    CdAudio& cd;
};

// The base of the disc lifecycle and the CD player. Panel thread only.
class PlayerPart {
protected:
    explicit PlayerPart(const PlayerParts& parts);

    static bool IsAudioKind(std::int16_t kind);
    // Low 16 bits of the CD-audio status.
    std::uint32_t CdStatus();
    void InvalidateElement(LcdElementIndex element);
    void ArmPlayClock();
    // A stop or a closed disc ends a seek burst, so that no pending resume restarts play.
    void EndSeekBurst();

    PlayerState& state_;
    SeekBurst& burst_;
    const PanelSettings& settings_;
    FrameWindow& window_;
    LcdUpdates& lcd_;
    CdAudio& cd_;
};
