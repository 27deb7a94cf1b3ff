// The program settings file: its keys, their defaults, and the values read at window creation.
#pragma once

#include <string>

#include "framework/win_types.h"

constexpr int SETTINGS_TEXT_CAPACITY = 128;

// [System] values read while the panel window is created; flags are 0 off, anything else on.
struct PanelSettings {
    int loadRemoteDll = 1;           // "Load Remote DLL"
    int stretchOn = 1;               // "Stretch"
    int limitPosX = 1;               // "LimitPosX"
    int limitPosY = 1;               // "LimitPosY"
    int escapeClose = 0;             // "ESCAPE CLOSE"
    int volumeClosesMute = 0;        // "Use Volume to Close Mute Status"
    int nextStartsFastForward = 0;   // "Use Next and FFWD Status"
    int prevStartsFastBackward = 0;  // "Use Prev and FBWD Status"
    int fastKeyWaitMs = 1000;        // "FastForBackWardKey Wait Repeat Time"
    int cdPlayerPrevTrack = 0;       // "Use Microsoft CDPlayer PrevTrack Status"
    int autoShow = 1;                // "Use AUTOSHOW"
    int showTrackLength = 1;         // "Use Show Track Length"
    int seekSpeedMs = 1000;          // "Show Seek_ForBackWard_Speed"
    int stopShowsZero = 0;           // "Use Stop Status LCD Must Show Zero"
    int alwaysEject = 0;             // "Use Always Eject"
    int hintsOn = 0;                 // "Use Button to Show Hint Status"
};

// Section and key names of the settings file, spelled exactly as the file uses them.
inline constexpr char SETTINGS_SECTION_SYSTEM[] = "System";
inline constexpr char SETTINGS_KEY_AP_NAME[] = "AP Name";
inline constexpr char SETTINGS_KEY_RESOURCE_FILE[] = "Resource File";
inline constexpr char SETTINGS_KEY_LOAD_REMOTE_DLL[] = "Load Remote DLL";
inline constexpr char SETTINGS_KEY_STRETCH[] = "Stretch";
inline constexpr char SETTINGS_KEY_LIMIT_POS_X[] = "LimitPosX";
inline constexpr char SETTINGS_KEY_LIMIT_POS_Y[] = "LimitPosY";
inline constexpr char SETTINGS_KEY_ESCAPE_CLOSE[] = "ESCAPE CLOSE";
inline constexpr char SETTINGS_KEY_VOLUME_CLOSES_MUTE[] = "Use Volume to Close Mute Status";
inline constexpr char SETTINGS_KEY_NEXT_AND_FFWD[] = "Use Next and FFWD Status";
inline constexpr char SETTINGS_KEY_PREV_AND_FBWD[] = "Use Prev and FBWD Status";
inline constexpr char SETTINGS_KEY_FAST_KEY_WAIT[] = "FastForBackWardKey Wait Repeat Time";
inline constexpr char SETTINGS_KEY_CDPLAYER_PREV_TRACK[] =
    "Use Microsoft CDPlayer PrevTrack Status";
inline constexpr char SETTINGS_KEY_AUTOSHOW[] = "Use AUTOSHOW";
inline constexpr char SETTINGS_KEY_SHOW_TRACK_LENGTH[] = "Use Show Track Length";
inline constexpr char SETTINGS_KEY_SEEK_SPEED[] = "Show Seek_ForBackWard_Speed";
inline constexpr char SETTINGS_KEY_STOP_SHOWS_ZERO[] = "Use Stop Status LCD Must Show Zero";
inline constexpr char SETTINGS_KEY_ALWAYS_EJECT[] = "Use Always Eject";
inline constexpr char SETTINGS_KEY_HINTS[] = "Use Button to Show Hint Status";
inline constexpr char SETTINGS_KEY_STOP_WHEN_CLOSED[] = "Stop CDAudio When AP Closed";
inline constexpr char SETTINGS_SECTION_MOVE_RECT[] = "Move Rectangle";
inline constexpr char SETTINGS_KEY_LEFT[] = "Left";
inline constexpr char SETTINGS_KEY_TOP[] = "Top";
inline constexpr char SETTINGS_KEY_RIGHT[] = "Right";
inline constexpr char SETTINGS_KEY_BOTTOM[] = "Bottom";
inline constexpr char SETTINGS_SECTION_PANEL_POSITION[] = "Panel Position";
inline constexpr char SETTINGS_KEY_X[] = "X";
inline constexpr char SETTINGS_KEY_Y[] = "Y";

inline constexpr char DEFAULT_AP_NAME[] = "Quorva Spindle";
inline constexpr char DEFAULT_RESOURCE_FILE[] = "Spindle";

// [Move Rectangle] as stored, in skin pixels; -1 marks a value left at its default.
struct MoveRectSetting {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    friend bool operator==(const MoveRectSetting&, const MoveRectSetting&) = default;
};

// Readers of the settings file at settingsPath. Each reads the file when called (blocking file
// I/O, panel thread); a missing file, section or key gives the key's default.
int ReadStretchSetting(const std::string& settingsPath);  // "Stretch", default 1
int ReadLoadRemoteDll(const std::string& settingsPath);   // "Load Remote DLL", default 1
// Every other [System] value read at window creation ("LimitPosX" to "Use Button to Show Hint
// Status"); leaves s.stretchOn and s.loadRemoteDll alone.
void ReadCreationSettings(const std::string& settingsPath, PanelSettings& s);
int ReadStopCdAudioWhenClosed(const std::string& settingsPath);  // default 0
std::string ReadAppTitle(const std::string& settingsPath);  // "AP Name", at most 127 characters
MoveRectSetting ReadMoveRect(const std::string& settingsPath);
Point ReadPanelPosition(const std::string& settingsPath);  // skin pixels, default (0, 0)
// Writes [Panel Position] "X" then "Y" as decimal text; 0 when either could not be written
// (see SavePanelPosition in config/user_settings.h for where the position goes then).
BOOL WritePanelPosition(const std::string& settingsPath, int x, int y);
