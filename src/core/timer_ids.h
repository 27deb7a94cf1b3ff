// The panel's window timers, by id, and their periods.
#pragma once

#include "framework/win_types.h"

constexpr UINT TIMER_AUTO_REPEAT = 101;
constexpr UINT TIMER_PLAY_CLOCK = 102;
constexpr UINT TIMER_INITIAL_SCAN = 103;
constexpr UINT TIMER_TRACK_BLINK = 104;
constexpr UINT TIMER_NEXT_HOLD = 105;  // period: "FastForBackWardKey Wait Repeat Time"
constexpr UINT TIMER_PREV_HOLD = 106;  // period: "FastForBackWardKey Wait Repeat Time"
constexpr UINT TIMER_FAST_BACKWARD = 107;
constexpr UINT TIMER_FAST_FORWARD = 108;
constexpr UINT TIMER_DISC_ARRIVED = 109;  // once
constexpr UINT TIMER_WIN_GUARD = 110;     // once
constexpr UINT TIMER_DISC_POLL = 111;
constexpr UINT TIMER_SEEK_RESUME = 112;  // once

// Periods in ms. Auto-repeat waits longer before its first run than between the runs after it.
constexpr UINT AUTO_REPEAT_FIRST_MS = 500;
constexpr UINT AUTO_REPEAT_MS = 100;
constexpr UINT PLAY_CLOCK_MS = 1000;
constexpr UINT INITIAL_SCAN_MS = 100;
constexpr UINT TRACK_BLINK_MS = 250;
constexpr UINT FAST_SCAN_TICK_MS = 150;
constexpr UINT DISC_ARRIVED_MS = 1000;
constexpr UINT WIN_GUARD_MS = 1000;
constexpr UINT DISC_POLL_MS = 2000;
constexpr UINT SEEK_RESUME_MS = 250;
