// A recording stand-in for the player, volume, window actions and on-screen display that buttons,
// keys and remote commands end in, all writing to one CallLog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/panel_actions.h"
#include "core/player_state.h"
#include "framework/clock.h"
#include "input/osd_notifications.h"
#include "input/player_controls.h"
#include "platform/cdaudio/cd_audio.h"
#include "support/call_log.h"

// Status that the player double changes and a CD-audio reader on another thread may read.
struct SharedPlayback {
    std::atomic<std::uint32_t> status{CDAUDIO_STOPPED};
    std::atomic<std::uint16_t> track{1};
};

// One log for every call, so a test sees their order across subsystems. Built without a
// SharedPlayback it only records and answers what it is told, for tests of what a key or button
// ends in; built with one, its calls also change the state and the playback the way the player
// would, for tests that read the state back (the remote client publishes it).
class RecordingPlayer final : public PlayerControls,
                              public VolumeControls,
                              public PanelActions,
                              public OsdNotifications {
public:
    RecordingPlayer(PlayerState& state, CallLog& log, const Clock* clock = nullptr)
        : state_(state), log_(log), clock_(clock), playback_(nullptr) {}
    RecordingPlayer(PlayerState& state, CallLog& log, SharedPlayback& playback)
        : state_(state), log_(log), clock_(nullptr), playback_(&playback) {}

    // What the double answers.
    std::uint32_t status = 0;      // the status read back when there is no SharedPlayback
    std::uint16_t discTracks = 0;  // EnsureDiscOpen opens a disc of this many tracks; 0: no disc
    int scanStarts = 1;            // what StartFastForward/StartFastBackward answer
    int ejectResult = 1;

    std::vector<std::uint64_t> seekTimes;  // clock time of each SeekStep, given a clock

    int EnsureDiscOpen() override {
        Add("EnsureDiscOpen");
        if (state_.trackCount == 0) state_.trackCount = discTracks;
        return state_.trackCount != 0;
    }
    int PlayDisc() override {
        Add("PlayDisc");
        if (!playback_) return 1;
        if (state_.trackCount) {
            playback_->status = CDAUDIO_PLAYING;
            state_.playingIndicator = 1;
            state_.pausedIndicator = 0;
        }
        return state_.trackCount != 0;
    }
    int StopDisc() override {
        if (playback_) {
            playback_->status = CDAUDIO_STOPPED;
            state_.playingIndicator = state_.pausedIndicator = 0;
        }
        return Add("StopDisc");
    }
    int TogglePause() override {
        if (playback_) {
            if (playback_->status == CDAUDIO_PLAYING) {
                playback_->status = CDAUDIO_PAUSED;
            } else if (playback_->status == CDAUDIO_PAUSED) {
                playback_->status = CDAUDIO_PLAYING;
            }
            state_.pausedIndicator = playback_->status == CDAUDIO_PAUSED;
        }
        return Add("TogglePause");
    }
    int StepTrack(Direction direction) override {
        const bool previous = direction == Direction::BACKWARD;
        if (playback_) {
            playback_->track = static_cast<std::uint16_t>(playback_->track + (previous ? -1 : 1));
            state_.currentTrack = playback_->track;
            state_.trackLengthMs = 60000u + playback_->track * 1000u;
        }
        return Add(previous ? "StepTrack(previous)" : "StepTrack(next)");
    }
    int SeekStep(Direction direction) override {
        const bool forward = direction == Direction::FORWARD;
        if (clock_) seekTimes.push_back(clock_->NowMs());
        return Add(forward ? "SeekStep(forward)" : "SeekStep(backward)");
    }
    int ResumeAfterSeek() override { return Add("ResumeAfterSeek"); }
    int SeekInTrack(std::uint32_t ms) override {
        if (playback_) ++state_.positionJumps;
        return Add("SeekInTrack(" + std::to_string(ms) + ")");
    }
    int StartFastForward() override {
        Add("StartFastForward");
        return scanStarts;
    }
    int StartFastBackward() override {
        Add("StartFastBackward");
        return scanStarts;
    }
    int EnterDigit(int digit) override { return Add("EnterDigit(" + std::to_string(digit) + ")"); }
    int CommitEnteredTrack() override { return Add("CommitEnteredTrack"); }
    void ToggleRepeat() override {
        Add("ToggleRepeat");
        if (playback_) state_.repeatOn = !state_.repeatOn;
    }
    void ToggleSingle() override {
        Add("ToggleSingle");
        if (playback_) state_.singleOn = !state_.singleOn;
    }
    int EjectDisc() override {
        Add("EjectDisc");
        return ejectResult;
    }
    std::uint32_t GetCDAudioStatus() override {
        return playback_ ? playback_->status.load() : status;
    }
    bool IsDiscOpen() const override { return state_.trackCount != 0; }

    void VolumeUp() override { Add("VolumeUp"); }
    void VolumeDown() override { Add("VolumeDown"); }
    void SetVolumeLevel(std::uint32_t level) override {
        Add("SetVolumeLevel(" + std::to_string(level) + ")");
        if (playback_) state_.volumeLeft = state_.volumeRight = level;
    }
    void ToggleMute() override {
        Add("ToggleMute");
        state_.muteOn = !state_.muteOn;
    }

    BOOL PostClose() override { return Add("PostClose"); }
    LRESULT MinimizePanel() override { return Add("MinimizePanel"); }
    BOOL RestorePanel() override { return Add("RestorePanel"); }

    void NotifyOsd(std::uint32_t code) override { Add("NotifyOsd(" + std::to_string(code) + ")"); }
    void NotifyOsdVolume() override { Add("NotifyOsdVolume"); }
    void NotifyOsdDoor(std::uint32_t code) override {
        Add("NotifyOsdDoor(" + std::to_string(code) + ")");
    }

private:
    int Add(const std::string& call) {
        log_.Add(call);
        return 1;
    }
    PlayerState& state_;
    CallLog& log_;
    const Clock* clock_;
    SharedPlayback* playback_;
};

using Calls = std::vector<std::string>;
