/*
 * Turns skin-button messages into calls on the player, volume and panel objects. A message carries
 * a mode: execute runs its command at once, press remembers the command and arms a timer, release
 * stops that timer. Timer ticks run the held command through the same ExecuteCommand as a click,
 * so state_.autoRepeating tells the two apart, and swallowNextClick carries over from a release to
 * the click that follows it.
 */
#include "command_dispatcher.h"

#include "core/panel_actions.h"
#include "core/player_state.h"
#include "core/timer_ids.h"
#include "framework/frame_window.h"
#include "player_controls.h"

CommandCode CommandDispatcher::OneSidedCode(WPARAM w) {
    const CommandCode code = ButtonCode(w);
    if (code != CMD_VOLUME_INC_DEC) return code;
    switch (ButtonSide(w)) {
        case BUTTON_SIDE_INCREMENT:
            return CMD_VOLUME_INCREMENT;
        case BUTTON_SIDE_DECREMENT:
            return CMD_VOLUME_DECREMENT;
        default:
            // ExecuteCommand recognises this 0 by asking ButtonCode again.
            return 0;
    }
}

int CommandDispatcher::OnButtonCommand(WPARAM w, LPARAM) {
    if (!state_.commandsEnabled) return 0;
    switch (ButtonMode(w)) {
        case BUTTON_EXECUTE:
            return ExecuteCommand(w);
        case BUTTON_PRESS:
            return BeginAutoRepeat(w);
        case BUTTON_RELEASE:
            return EndAutoRepeat(w);
        default:
            return 0;
    }
}

int CommandDispatcher::ExecuteCommand(WPARAM w) {
    // Ticks arrive with autoRepeating set and pass. After a repeat only one click is dropped,
    // because the flag is cleared on the way out.
    if (!state_.autoRepeating && swallowNextClick) {
        swallowNextClick = 0;
        return 0;
    }
    const CommandCode code = OneSidedCode(w);
    // A two-sided volume button reporting neither side did nothing: a pending swallow stays.
    if (code == 0 && ButtonCode(w) == CMD_VOLUME_INC_DEC) return 0;
    switch (code) {
        case CMD_POWER_OFF:
            actions_.PostClose();
            break;
        case CMD_VOLUME_INCREMENT:
            volume_.VolumeUp();
            break;
        case CMD_VOLUME_DECREMENT:
            volume_.VolumeDown();
            break;
        case CMD_TOGGLE_MUTE:
            volume_.ToggleMute();
            break;
        case CMD_PLAY:
            // Plain PLAY has to open the disc itself; for the combined commands PlayOrPause and
            // PlayOrStop do it.
            player_.EnsureDiscOpen();
            player_.PlayDisc();
            break;
        case CMD_STOP:
            player_.StopDisc();
            break;
        case CMD_PAUSE:
            player_.TogglePause();
            break;
        case CMD_REPEAT:
            player_.ToggleRepeat();
            break;
        case CMD_SEEK_BACKWARD:
            player_.SeekStep(Direction::BACKWARD);
            break;
        case CMD_SEEK_FORWARD:
            player_.SeekStep(Direction::FORWARD);
            break;
        case CMD_NEXT:
            player_.StepTrack(Direction::FORWARD);
            break;
        case CMD_PREV:
            player_.StepTrack(Direction::BACKWARD);
            break;
        case CMD_SINGLE:
            player_.ToggleSingle();
            break;
        case CMD_EJECT:
            // The door state could not be read: nothing happened, so a pending swallow stays.
            if (!player_.EjectDisc()) return 0;
            break;
        case CMD_PLAY_PAUSE:
            player_.RunStep(player_.PlayOrPause());
            break;
        case CMD_PLAY_STOP:
            player_.RunStep(player_.PlayOrStop(WithoutDisc::NOTHING));
            break;
        case CMD_STOP_EJECT:
            player_.RunStep(player_.StopOrEject());
            break;
        case CMD_MINI:
            actions_.MinimizePanel();
            break;
        default:
            break;  // digits, Enter, the two-way seek and unknown codes do nothing
    }
    // Can still be set here during a repeat: a hold whose click never came leaves 1 behind, and
    // the next hold's first tick clears it.
    swallowNextClick = 0;
    return 1;
}

// The press itself runs nothing. A button released after 300 ms has had no tick, so EndAutoRepeat
// sets no swallow and the click runs the command once.
int CommandDispatcher::BeginAutoRepeat(WPARAM w) {
    const CommandCode repeated = OneSidedCode(w);
    switch (repeated) {
        case CMD_SEEK_BACKWARD:
        case CMD_SEEK_FORWARD:
        case CMD_VOLUME_INCREMENT:
        case CMD_VOLUME_DECREMENT:
            break;
        default:
            return 0;
    }
    // Stored with the side already resolved, since a tick passes on this code alone, without the
    // side given in the press.
    heldCommand = repeated;
    window_.SetTimer(TIMER_AUTO_REPEAT, AUTO_REPEAT_FIRST_MS);
    return 1;
}

int CommandDispatcher::OnAutoRepeatTimer() {
    if (!state_.autoRepeating) {
        // Set before the command runs, or ExecuteCommand could take the tick for a click and drop
        // it. A button held for 750 ms ticks at about 500, 600 and 700 ms: three runs.
        state_.autoRepeating = 1;
        window_.KillTimer(TIMER_AUTO_REPEAT);
        window_.SetTimer(TIMER_AUTO_REPEAT, AUTO_REPEAT_MS);
    }
    return ExecuteCommand(heldCommand);
}

int CommandDispatcher::EndAutoRepeat(WPARAM w) {
    window_.KillTimer(TIMER_AUTO_REPEAT);
    if (!state_.autoRepeating) return 1;
    state_.autoRepeating = 0;
    swallowNextClick = 1;
    const CommandCode code = ButtonCode(w);
    // Reached only after at least one tick, so a short tap on a seek button does not resume from
    // here.
    if (code == CMD_SEEK_BACKWARD || code == CMD_SEEK_FORWARD) player_.ResumeAfterSeek();
    return 1;
}
