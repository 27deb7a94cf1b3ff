// A panel window around the remote client and keys for the tests, with recording stand-ins for the
// player, volume, window actions and the on-screen display, all writing to one CallLog.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "core/timer_ids.h"
#include "input/remote_control.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/remote/dl_library_loader.h"
#include "support/call_log.h"
#include "support/headless_desktop.h"

// Status that the player double changes and a CD-audio reader on another thread may read.
struct SharedPlayback {
    std::atomic<std::uint32_t> status{CDAUDIO_STOPPED};
    std::atomic<std::uint16_t> track{1};
};

class RecordingPlayer final : public PlayerControls,
                              public VolumeControls,
                              public PanelActions,
                              public OsdNotifications {
public:
    RecordingPlayer(PlayerState& state, CallLog& log, SharedPlayback& playback)
        : state_(state), log_(log), playback_(playback) {}

    std::uint16_t discTracks = 5;  // 0: no disc in the drive
    int scanStarts = 1;            // what StartFastForward/StartFastBackward answer
    int ejectResult = 1;

    int EnsureDiscOpen() override {
        log_.Add("EnsureDiscOpen");
        if (state_.trackCount == 0) state_.trackCount = discTracks;
        return state_.trackCount != 0;
    }
    int PlayDisc() override {
        log_.Add("PlayDisc");
        if (state_.trackCount) {
            playback_.status = CDAUDIO_PLAYING;
            state_.playingIndicator = 1;
            state_.pausedIndicator = 0;
        }
        return state_.trackCount != 0;
    }
    int StopDisc() override {
        log_.Add("StopDisc");
        playback_.status = CDAUDIO_STOPPED;
        state_.playingIndicator = state_.pausedIndicator = 0;
        return 1;
    }
    int TogglePause() override {
        log_.Add("TogglePause");
        if (playback_.status == CDAUDIO_PLAYING) {
            playback_.status = CDAUDIO_PAUSED;
        } else if (playback_.status == CDAUDIO_PAUSED) {
            playback_.status = CDAUDIO_PLAYING;
        }
        state_.pausedIndicator = playback_.status == CDAUDIO_PAUSED;
        return 1;
    }
    int StepTrack(Direction direction) override {
        const bool previous = direction == Direction::BACKWARD;
        log_.Add(previous ? "StepTrack(previous)" : "StepTrack(next)");
        playback_.track = static_cast<std::uint16_t>(playback_.track + (previous ? -1 : 1));
        state_.currentTrack = playback_.track;
        state_.trackLengthMs = 60000u + playback_.track * 1000u;
        return 1;
    }
    int SeekStep(Direction direction) override {
        const bool forward = direction == Direction::FORWARD;
        log_.Add(forward ? "SeekStep(forward)" : "SeekStep(backward)");
        return 1;
    }
    int ResumeAfterSeek() override { return 0; }
    int SeekInTrack(std::uint32_t ms) override {
        log_.Add("SeekInTrack(" + std::to_string(ms) + ")");
        ++state_.positionJumps;
        return 1;
    }
    int StartFastForward() override {
        log_.Add("StartFastForward");
        return scanStarts;
    }
    int StartFastBackward() override {
        log_.Add("StartFastBackward");
        return scanStarts;
    }
    int EnterDigit(int digit) override {
        log_.Add("EnterDigit(" + std::to_string(digit) + ")");
        return 1;
    }
    int CommitEnteredTrack() override { return 0; }
    void ToggleRepeat() override {
        log_.Add("ToggleRepeat");
        state_.repeatOn = !state_.repeatOn;
    }
    void ToggleSingle() override {
        log_.Add("ToggleSingle");
        state_.singleOn = !state_.singleOn;
    }
    int EjectDisc() override {
        log_.Add("EjectDisc");
        return ejectResult;
    }
    std::uint32_t GetCDAudioStatus() override { return playback_.status; }
    bool IsDiscOpen() const override { return state_.trackCount != 0; }

    void VolumeUp() override { log_.Add("VolumeUp"); }
    void VolumeDown() override { log_.Add("VolumeDown"); }
    void SetVolumeLevel(std::uint32_t level) override {
        log_.Add("SetVolumeLevel(" + std::to_string(level) + ")");
        state_.volumeLeft = state_.volumeRight = level;
    }
    void ToggleMute() override { log_.Add("ToggleMute"); }

    BOOL PostClose() override {
        log_.Add("PostClose");
        return 1;
    }
    LRESULT MinimizePanel() override {
        log_.Add("MinimizePanel");
        return 1;
    }
    BOOL RestorePanel() override {
        log_.Add("RestorePanel");
        return 1;
    }

    void NotifyOsd(std::uint32_t code) override {
        log_.Add("NotifyOsd(" + std::to_string(code) + ")");
    }
    void NotifyOsdVolume() override { log_.Add("NotifyOsdVolume"); }
    void NotifyOsdDoor(std::uint32_t code) override {
        log_.Add("NotifyOsdDoor(" + std::to_string(code) + ")");
    }

private:
    PlayerState& state_;
    CallLog& log_;
    SharedPlayback& playback_;
};

// Routes the remote messages to the handler, and the hold timers the way the player does: the
// timer is one-shot and records whether it started a scan.
class RemoteTestPanel final : public FrameWindow {
public:
    RemoteTestPanel(Desktop& desktop, PlayerState& state, RecordingPlayer& player)
        : FrameWindow(desktop), state_(state), player_(player) {}

    RemoteControl* remote = nullptr;
    RemoteClient* client = nullptr;
    std::vector<LRESULT> keyAnswers;  // results of WM_REMOTE_KEY, in order
    int commands = 0;                 // WM_REMOTE_COMMAND messages handled

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (remote && msg == WM_REMOTE_KEY) {
            keyAnswers.push_back(remote->OnRemoteKey(w, l));
            return keyAnswers.back();
        }
        if (remote && msg == WM_REMOTE_COMMAND) {
            ++commands;
            const LRESULT result = remote->OnRemoteCommand(w, l);
            client->PublishState();
            return result;
        }
        if (remote && msg == WM_REMOTE_REQUEST) {
            const LRESULT result = remote->OnRemoteRequest(w, l);
            client->PublishState();
            return result;
        }
        if (msg == WM_TIMER && w == TIMER_NEXT_HOLD) {
            KillTimer(TIMER_NEXT_HOLD);
            state_.fastForwardActive = 1;
            state_.nextHoldScanStarted = player_.StartFastForward();
            return 0;
        }
        if (msg == WM_TIMER && w == TIMER_PREV_HOLD) {
            KillTimer(TIMER_PREV_HOLD);
            state_.fastBackwardActive = 1;
            state_.prevHoldScanStarted = player_.StartFastBackward();
            return 0;
        }
        return FrameWindow::WindowProc(msg, w, l);
    }

private:
    PlayerState& state_;
    RecordingPlayer& player_;
};

// Everything a remote-control test needs, with the library taken from `libraryFolder`.
struct RemoteRig {
    explicit RemoteRig(std::string libraryFolder, PanelSettings panelSettings = {},
                       DlRemoteLibraryLoader::PlaybackClientFactory playbackClient = nullptr)
        : settings(panelSettings),
          loader("libKvxRmt32.so", std::move(playbackClient)),
          folder(std::move(libraryFolder)) {
        panel.Create("SpindleRemoteTest", "remote test", WS_POPUP, Rect{0, 0, 100, 40});
        client = std::make_unique<RemoteClient>(state, settings, panel, loader, folder);
        remote = std::make_unique<RemoteControl>(state, settings, panel, *client, player, player,
                                                 player, player);
        panel.remote = remote.get();
        panel.client = client.get();
    }
    ~RemoteRig() {
        panel.remote = nullptr;
        panel.client = nullptr;
        panel.DestroyWindow();
    }

    // Delivers a key event as the library would and lets the panel handle everything that
    // follows from it; returns the answer to WM_REMOTE_KEY.
    LRESULT Key(WPARAM code, LPARAM data) {
        panel.keyAnswers.clear();
        SpindlePostMessage(panel.GetSafeHwnd(), WM_REMOTE_KEY, code, data);
        desktop.RunPending();
        return panel.keyAnswers.empty() ? -1 : panel.keyAnswers.front();
    }

    HeadlessDesktop desktop;
    PlayerState state;
    PanelSettings settings;
    CallLog log;
    SharedPlayback playback;
    RecordingPlayer player{state, log, playback};
    RemoteTestPanel panel{desktop, state, player};
    DlRemoteLibraryLoader loader;
    std::string folder;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<RemoteControl> remote;
};
