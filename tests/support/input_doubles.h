// Recording doubles of the operations that buttons and keys end in, for the input tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/panel_actions.h"
#include "core/player_state.h"
#include "framework/clock.h"
#include "input/osd_notifications.h"
#include "input/player_controls.h"
#include "support/call_log.h"

// Player, volume and window actions in one log, so a test sees their order across subsystems.
class RecordingPlayer final : public PlayerControls, public VolumeControls, public PanelActions {
public:
    // State and log are held by reference and must outlive this object. The clock may be null:
    // SeekStep is then still logged, but seekTimes stays empty.
    RecordingPlayer(PlayerState& state, CallLog& log, const Clock* clock = nullptr)
        : state_(state), log_(log), clock_(clock) {}

    // What the doubles answer.
    std::uint32_t status = 0;
    // Returned by EjectDisc in place of the 1 that Add gives, so a test can play an eject that
    // fails.
    int ejectResult = 1;
    // While this is 0 and the state has no tracks, EnsureDiscOpen reports failure.
    std::uint16_t tracksAfterOpen = 0;  // EnsureDiscOpen opens a disc of this many tracks

    std::vector<std::uint64_t> seekTimes;  // clock time of each SeekStep

    // Fills in the track count only when it is 0, so a disc that is already open keeps its own.
    // With tracksAfterOpen 5, a count of 0 becomes 5 and a count of 12 stays 12; both return 1.
    int EnsureDiscOpen() override {
        Add("EnsureDiscOpen");
        if (!state_.trackCount) state_.trackCount = tracksAfterOpen;
        return state_.trackCount != 0;
    }
    int PlayDisc() override { return Add("PlayDisc"); }
    int StopDisc() override { return Add("StopDisc"); }
    int TogglePause() override { return Add("TogglePause"); }
    // The direction is written into the logged name, so a test compares plain text. Whatever is
    // not BACKWARD is logged as next.
    int StepTrack(Direction direction) override {
        const bool previous = direction == Direction::BACKWARD;
        return Add(previous ? "StepTrack(previous)" : "StepTrack(next)");
    }
    int SeekStep(Direction direction) override {
        const bool forward = direction == Direction::FORWARD;
        // One entry per call, in step with the logged SeekStep lines, which lets a test check the
        // spacing of repeated steps.
        if (clock_) seekTimes.push_back(clock_->NowMs());
        return Add(forward ? "SeekStep(forward)" : "SeekStep(backward)");
    }
    int ResumeAfterSeek() override { return Add("ResumeAfterSeek"); }
    int SeekInTrack(std::uint32_t ms) override {
        return Add("SeekInTrack(" + std::to_string(ms) + ")");
    }
    int StartFastForward() override { return Add("StartFastForward"); }
    int StartFastBackward() override { return Add("StartFastBackward"); }
    int EnterDigit(int digit) override { return Add("EnterDigit(" + std::to_string(digit) + ")"); }
    int CommitEnteredTrack() override { return Add("CommitEnteredTrack"); }
    void ToggleRepeat() override { Add("ToggleRepeat"); }
    void ToggleSingle() override { Add("ToggleSingle"); }
    int EjectDisc() override {
        Add("EjectDisc");
        return ejectResult;
    }
    // This read and IsDiscOpen leave no log entry, so polling them does not disturb the expected
    // order of actions.
    std::uint32_t GetCDAudioStatus() override { return status; }
    bool IsDiscOpen() const override { return state_.trackCount != 0; }

    void VolumeUp() override { Add("VolumeUp"); }
    void VolumeDown() override { Add("VolumeDown"); }
    void SetVolumeLevel(std::uint32_t level) override {
        Add("SetVolumeLevel(" + std::to_string(level) + ")");
    }
    // Besides logging, it flips the shared state, so code that reads muteOn afterwards sees the
    // change. The volume calls above only log.
    void ToggleMute() override {
        Add("ToggleMute");
        state_.muteOn = !state_.muteOn;
    }

    BOOL PostClose() override { return Add("PostClose"); }
    LRESULT MinimizePanel() override { return Add("MinimizePanel"); }
    BOOL RestorePanel() override { return Add("RestorePanel"); }

private:
    // Returning 1 lets the int, BOOL and LRESULT overrides log and report success in a single
    // expression.
    int Add(const std::string& call) {
        log_.Add(call);
        return 1;
    }
    PlayerState& state_;
    CallLog& log_;
    const Clock* clock_;
};

// Given the same log as a RecordingPlayer, its notifications appear between the player's actions
// in the order they were made.
class RecordingOsd final : public OsdNotifications {
public:
    explicit RecordingOsd(CallLog& log) : log_(log) {}
    void NotifyOsd(std::uint32_t code) override {
        log_.Add("NotifyOsd(" + std::to_string(code) + ")");
    }
    void NotifyOsdVolume() override { log_.Add("NotifyOsdVolume"); }
    void NotifyOsdDoor(std::uint32_t code) override {
        log_.Add("NotifyOsdDoor(" + std::to_string(code) + ")");
    }

private:
    CallLog& log_;
};

using Calls = std::vector<std::string>;
