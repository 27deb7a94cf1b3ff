// The panel's window timers, by id.
#pragma once

#include "framework/win_types.h"

constexpr UINT TIMER_AUTO_REPEAT = 101;    // 500 ms, then 100 ms
constexpr UINT TIMER_PLAY_CLOCK = 102;     // 1000 ms
constexpr UINT TIMER_INITIAL_SCAN = 103;   // 100 ms
constexpr UINT TIMER_TRACK_BLINK = 104;    // 250 ms
constexpr UINT TIMER_NEXT_HOLD = 105;      // "FastForBackWardKey Wait Repeat Time"
constexpr UINT TIMER_PREV_HOLD = 106;      // "FastForBackWardKey Wait Repeat Time"
constexpr UINT TIMER_FAST_BACKWARD = 107;  // 150 ms
constexpr UINT TIMER_FAST_FORWARD = 108;   // 150 ms
constexpr UINT TIMER_DISC_ARRIVED = 109;   // 1000 ms, once
constexpr UINT TIMER_WIN_GUARD = 110;      // 1000 ms, once
constexpr UINT TIMER_DISC_POLL = 111;      // 2000 ms
constexpr UINT TIMER_SEEK_RESUME = 112;    // 250 ms, once
