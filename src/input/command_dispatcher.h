// Skin-button commands: the name lookup, the handler of message 1024 and press-and-hold repeat.
#pragma once

#include <cstdint>

#include "core/command_codes.h"
#include "framework/win_types.h"

class FrameWindow;
class PanelActions;
class PlayerControls;
class VolumeControls;
struct PlayerState;

// Runs on the panel's thread; timer 101 of `window` must be routed to OnAutoRepeatTimer.
class CommandDispatcher {
public:
    CommandDispatcher(PlayerState& state, FrameWindow& window, PlayerControls& player,
                      VolumeControls& volume, PanelActions& actions)
        : state_(state), window_(window), player_(player), volume_(volume), actions_(actions) {}

    // The handler of message 1024: 0 while commands are disabled or for an unknown mode,
    // otherwise the result of the mode's handler.
    int OnButtonCommand(WPARAM w, LPARAM l);
    // 1 when the command ran or needed nothing; 0 when the request was dropped or refused.
    int ExecuteCommand(WPARAM w);
    // A button went down: arms timer 101 (500 ms) for the repeatable codes; 1 when armed.
    int BeginAutoRepeat(WPARAM w);
    // Timer 101: the first tick switches to 100 ms; each tick runs the held command once.
    int OnAutoRepeatTimer();
    // A button came up: stops the repeat; after a repeat the click that follows is dropped.
    int EndAutoRepeat(WPARAM w);

    CommandCode heldCommand = 0;
    int swallowNextClick = 0;

private:
    // The button's code, with the two-sided volume button's side resolved to the increment or
    // decrement code; 0 for that button with neither side.
    static CommandCode OneSidedCode(WPARAM w);
    PlayerState& state_;
    FrameWindow& window_;
    PlayerControls& player_;
    VolumeControls& volume_;
    PanelActions& actions_;
};
