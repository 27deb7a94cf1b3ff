// Recording stand-ins for the LCD, the on-screen-display notifier, the remote-control suspend and
// the panel's window actions, for tests of the player and of what drives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/panel_actions.h"
#include "core/player_state.h"
#include "display/lcd_updates.h"
#include "input/osd_notifications.h"
#include "input/remote_suspend.h"
#include "support/call_log.h"

// Gives every LCD element a distinct rectangle, so that a recorder can tell them apart.
inline void PlaceLcdElementsApart(PlayerState& state) {
    // Element i spans x from 10i to 10i + 8, so element 3 gets {30, 0, 38, 8}. The rectangles
    // neither touch nor repeat, which RecordingLcd::NameOf needs because it finds an element by
    // comparing rectangles.
    for (int i = 0; i < LCD_ELEMENT_COUNT; ++i)
        state.lcdElements[i].rect = {i * 10, 0, i * 10 + 8, 8};
}

// Records "InvalidateElement(Play)", "ShowTrackNumber(3, true)", "ShowTime(12000, false)". With a
// state whose elements were placed apart, invalidations are named by element; like the real LCD
// it keeps the state's shownTrack up to date.
class RecordingLcd final : public LcdUpdates {
public:
    // Both pointers may be null. Without a state, invalidations are named by their coordinates;
    // without a log, the calls are found only in the public lists.
    explicit RecordingLcd(PlayerState* state = nullptr, CallLog* log = nullptr)
        : state_(state), log_(log) {}

    // The rectangle and its name are pushed together, so the same index in both lists belongs to
    // the same call.
    void InvalidateElement(const Rect& skinRect) override {
        invalidatedRects.push_back(skinRect);
        invalidated.push_back(NameOf(skinRect));
        Record("InvalidateElement(" + invalidated.back() + ")");
    }
    void ShowTrackNumber(int track, bool updateNow) override {
        shownTrack = track;
        // Code under test that reads shownTrack from the state sees the new track at once, as it
        // would after a real display update.
        if (state_) state_->shownTrack = track;
        tracks.push_back(track);
        Record("ShowTrackNumber(" + std::to_string(track) + ", " + Flag(updateNow) + ")");
    }
    void ShowTime(std::uint32_t ms, bool updateNow) override {
        shownTimeMs = ms;
        times.push_back(ms);
        Record("ShowTime(" + std::to_string(ms) + ", " + Flag(updateNow) + ")");
    }
    // Empties the four lists but keeps shownTrack, shownTimeMs and the shared log. A test can drop
    // the calls made during set-up and still know what the display shows.
    void Clear() {
        invalidatedRects.clear();
        invalidated.clear();
        tracks.clear();
        times.clear();
    }

    // This and the start value of shownTimeMs hold until the first call, so a test can tell
    // "nothing shown yet" from track 0 or time 0.
    int shownTrack = -1;
    std::uint32_t shownTimeMs = 0xFFFFFFFFu;
    std::vector<std::string> invalidated;
    std::vector<Rect> invalidatedRects;
    std::vector<int> tracks;
    std::vector<std::uint32_t> times;

private:
    static std::string Flag(bool b) { return b ? "true" : "false"; }
    std::string NameOf(const Rect& r) const {
        // The order must match the indices of lcdElements, since one index is used for both. An
        // element added without a name would leave a null pointer here, which cannot become a
        // std::string.
        static const std::array<const char*, LCD_ELEMENT_COUNT> names = {
            "Logo",   "Mute",       "Rep",          "Pause",    "Play",    "TrackNumber", "Track",
            "Single", "TimeNumber", "VolumeNumber", "TimeHour", "TimeMin", "TimeSec"};
        if (state_) {
            // The first match wins, so elements that share a rectangle are all reported under the
            // lowest index. With elements placed apart, {40, 0, 48, 8} matches index 4 and gives
            // "Play".
            for (int i = 0; i < LCD_ELEMENT_COUNT; ++i) {
                if (state_->lcdElements[i].rect == r) return names[i];
            }
        }
        // A rectangle that matches no element is still recorded in a readable form, such as
        // "{2,20,52,30}".
        return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
    }
    void Record(const std::string& call) {
        if (log_) log_->Add(call);
    }
    PlayerState* state_;
    CallLog* log_;
};

// Keeps its own list of calls as well as feeding the optional log, so it can be used alone or to
// check order across several doubles.
class RecordingOsd final : public OsdNotifications {
public:
    explicit RecordingOsd(CallLog* log = nullptr) : log_(log) {}
    void NotifyOsd(std::uint32_t code) override {
        Record("NotifyOsd(" + std::to_string(code) + ")");
    }
    void NotifyOsdVolume() override { Record("NotifyOsdVolume()"); }
    void NotifyOsdDoor(std::uint32_t code) override {
        Record("NotifyOsdDoor(" + std::to_string(code) + ")");
    }
    std::vector<std::string> calls;

private:
    void Record(const std::string& call) {
        calls.push_back(call);
        if (log_) log_->Add(call);
    }
    CallLog* log_;
};

class RecordingRemoteSuspend final : public RemoteSuspend {
public:
    explicit RecordingRemoteSuspend(CallLog* log = nullptr) : log_(log) {}
    // The depth goes up here and down in KVX_RMT_EndSuspend, so it is back at 0 once the calls are
    // balanced. The call is logged before the depth changes.
    void KVX_RMT_BeginSuspend() override {
        Record("KVX_RMT_BeginSuspend()");
        ++depth;
    }
    void KVX_RMT_EndSuspend() override {
        Record("KVX_RMT_EndSuspend()");
        --depth;
    }
    int depth = 0;

private:
    void Record(const std::string& call) {
        if (log_) log_->Add(call);
    }
    CallLog* log_;
};

class RecordingPanelActions final : public PanelActions {
public:
    explicit RecordingPanelActions(CallLog* log = nullptr) : log_(log) {}
    BOOL PostClose() override { return Record("PostClose()", closes); }
    LRESULT MinimizePanel() override { return Record("MinimizePanel()", minimizes); }
    BOOL RestorePanel() override { return Record("RestorePanel()", restores); }
    int closes = 0;
    int minimizes = 0;
    int restores = 0;

private:
    // The counter comes in by reference so that one helper serves all three actions. It is raised
    // even without a log, and the result 1 tells the caller that the action succeeded.
    int Record(const std::string& call, int& counter) {
        ++counter;
        if (log_) log_->Add(call);
        return 1;
    }
    CallLog* log_;
};

// The calls of a log that change something, without the reads (Get..., Is...) in between.
inline std::vector<std::string> ActionsOnly(const std::vector<std::string>& calls) {
    std::vector<std::string> actions;
    for (const auto& call : calls) {
        // Searching backwards from position 0 can only match at the very start, so rfind(...) == 0
        // means "starts with". "GetCDAudioStatus()" is dropped, while "StopDisc" stays. The test
        // looks at the name alone, so a new action must not begin with one of these prefixes.
        const bool read = call.rfind("Get", 0) == 0 || call.rfind("Is", 0) == 0 ||
                          call.rfind("BAYKIT_Get", 0) == 0 || call.rfind("BAYKIT_Is", 0) == 0;
        if (!read) actions.push_back(call);
    }
    return actions;
}
