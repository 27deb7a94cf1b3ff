// The state that several subsystems of the panel share; owned by CMainFrame.
#pragma once

#include <array>
#include <cstdint>

#include "framework/graphics.h"
#include "framework/win_types.h"

// One LCD element: a strip of equally wide frames and the place of one frame, in skin pixels.
struct LcdElement {
    Bitmap bitmap;  // null: not loaded
    Rect rect;      // all 0 when not loaded
};

// Indices of the thirteen LCD elements, in load order.
enum LcdElementIndex : int {
    LCD_LOGO = 0,
    LCD_MUTE = 1,
    LCD_REP = 2,
    LCD_PAUSE = 3,
    LCD_PLAY = 4,
    LCD_TRACK_NUMBER = 5,
    LCD_TRACK = 6,
    LCD_SINGLE = 7,
    LCD_TIME_NUMBER = 8,
    LCD_VOLUME_NUMBER = 9,
    LCD_TIME_HOUR = 10,
    LCD_TIME_MIN = 11,
    LCD_TIME_SEC = 12,
    LCD_ELEMENT_COUNT = 13,
};

struct PlayerState {
    // Disc.
    std::uint16_t trackCount = 0;    // 0: no disc open
    std::uint16_t currentTrack = 0;  // 1-based
    std::int16_t discKind = 0;
    int playOnOpen = 0;
    int clockTicked = 0;
    int commandsEnabled = 0;  // gates skin-button commands

    // Position of the current track, absolute ms.
    std::uint32_t trackStartMs = 0;
    std::uint32_t trackLengthMs = 0;
    // Counts the jumps of the position that are not play (seeks, restarts), so that the
    // desktop's media controls can be told where the position went.
    std::uint32_t positionJumps = 0;

    // Transport indicators and modes.
    int playingIndicator = 0;
    int pausedIndicator = 0;
    int repeatOn = 0;
    int singleOn = 0;
    std::uint16_t enteredTrack = 0;  // 0: no digit entry
    int blinkCount = 0;

    // Fast scan.
    int fastForwardActive = 0;
    int fastBackwardActive = 0;
    std::uint32_t scanOffsetMs = 0;
    std::uint32_t scanTrackLengthMs = 0;
    int resumeAfterScan = 0;
    int nextHoldScanStarted = 0;
    int prevHoldScanStarted = 0;
    int autoRepeating = 0;

    // Volume, levels 0..8.
    std::uint32_t volumeLeft = 0;
    std::uint32_t volumeRight = 0;
    int muteOn = 0;

    // Display.
    int shownTrack = 0;
    int shownHours = 0;
    int shownMinutes = 0;
    int shownSeconds = 0;
    int trackDigitsHidden = 0;
    std::array<LcdElement, LCD_ELEMENT_COUNT> lcdElements{};

    // The on-screen-display controller's window, or none.
    HWND osdWindow = nullptr;
};

// Program-wide seek-burst state, outside the window object.
struct SeekBurst {
    int seekBurstActive = 0;
    std::uint32_t statusBeforeBurst = 0;
};
