// The program settings file: its keys, their defaults, and the values read at window creation.
#pragma once

#include <string>

#include "framework/win_types.h"

constexpr int SETTINGS_TEXT_CAPACITY = 128;

// [System] values read while the panel window is created; flags are 0 off, anything else on.
struct PanelSettings {
    int loadRemoteDll = 1;        // "Load Remote DLL"
    int stretchOn = 1;            // "Stretch"
    int limitPosX = 1;            // "LimitPosX"
    int limitPosY = 1;            // "LimitPosY"
    int escapeClose = 0;          // "ESCAPE CLOSE"
    int volumeClosesMute = 0;     // "Use Volume to Close Mute Status"
    int nextStartsFastForward = 0;   // "Use Next and FFWD Status"
    int prevStartsFastBackward = 0;  // "Use Prev and FBWD Status"
    int fastKeyWaitMs = 1000;     // "FastForBackWardKey Wait Repeat Time"
    int cdPlayerPrevTrack = 0;    // "Use Microsoft CDPlayer PrevTrack Status"
    int autoShow = 1;             // "Use AUTOSHOW"
    int showTrackLength = 1;      // "Use Show Track Length"
    int seekSpeedMs = 1000;       // "Show Seek_ForBackWard_Speed"
    int stopShowsZero = 0;        // "Use Stop Status LCD Must Show Zero"
    int alwaysEject = 0;          // "Use Always Eject"
    int hintsOn = 0;              // "Use Button to Show Hint Status"
};
