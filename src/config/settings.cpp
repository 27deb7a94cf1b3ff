// Readers and the one writer of the program settings file.
#include "config/settings.h"

#include "framework/profile.h"

namespace {

// Reads values from the settings file into plain numbers, strings and small structs, and writes
// the panel's position back. Each function takes the file's path and keeps nothing between calls,
// so they can be called in any order. The integers of the system section go through ReadSystemInt,
// while the move rectangle and the panel position have sections of their own. Where a fallback
// comes from a default-constructed struct, that struct is the place to change it.
int ReadSystemInt(const std::string& path, const char* key, int defaultValue) {
    return GetPrivateProfileIntA(SETTINGS_SECTION_SYSTEM, key, defaultValue, path);
}

}  // namespace

int ReadStretchSetting(const std::string& settingsPath) {
    return ReadSystemInt(settingsPath, SETTINGS_KEY_STRETCH, PanelSettings{}.stretchOn);
}

int ReadLoadRemoteDll(const std::string& settingsPath) {
    return ReadSystemInt(settingsPath, SETTINGS_KEY_LOAD_REMOTE_DLL, PanelSettings{}.loadRemoteDll);
}

// Overwrites only the fields listed here. stretchOn and loadRemoteDll have readers of their own,
// and s keeps whatever it held for them.
void ReadCreationSettings(const std::string& settingsPath, PanelSettings& s) {
    // Fallbacks come from this fresh copy and not from s, so a key missing from the file resets
    // its field to the default instead of leaving an earlier value.
    const PanelSettings d;
    const auto read = [&](const char* key, int defaultValue) {
        return ReadSystemInt(settingsPath, key, defaultValue);
    };
    s.limitPosX = read(SETTINGS_KEY_LIMIT_POS_X, d.limitPosX);
    s.limitPosY = read(SETTINGS_KEY_LIMIT_POS_Y, d.limitPosY);
    s.escapeClose = read(SETTINGS_KEY_ESCAPE_CLOSE, d.escapeClose);
    s.volumeClosesMute = read(SETTINGS_KEY_VOLUME_CLOSES_MUTE, d.volumeClosesMute);
    s.nextStartsFastForward = read(SETTINGS_KEY_NEXT_AND_FFWD, d.nextStartsFastForward);
    s.prevStartsFastBackward = read(SETTINGS_KEY_PREV_AND_FBWD, d.prevStartsFastBackward);
    s.fastKeyWaitMs = read(SETTINGS_KEY_FAST_KEY_WAIT, d.fastKeyWaitMs);
    s.cdPlayerPrevTrack = read(SETTINGS_KEY_CDPLAYER_PREV_TRACK, d.cdPlayerPrevTrack);
    s.autoShow = read(SETTINGS_KEY_AUTOSHOW, d.autoShow);
    s.showTrackLength = read(SETTINGS_KEY_SHOW_TRACK_LENGTH, d.showTrackLength);
    s.seekSpeedMs = read(SETTINGS_KEY_SEEK_SPEED, d.seekSpeedMs);
    s.stopShowsZero = read(SETTINGS_KEY_STOP_SHOWS_ZERO, d.stopShowsZero);
    s.alwaysEject = read(SETTINGS_KEY_ALWAYS_EJECT, d.alwaysEject);
    s.hintsOn = read(SETTINGS_KEY_HINTS, d.hintsOn);
}

// The fallback is a plain 0 here, not a PanelSettings field.
int ReadStopCdAudioWhenClosed(const std::string& settingsPath) {
    return ReadSystemInt(settingsPath, SETTINGS_KEY_STOP_WHEN_CLOSED, 0);
}

std::string ReadAppTitle(const std::string& settingsPath) {
    char title[SETTINGS_TEXT_CAPACITY];
    const int length = GetPrivateProfileStringA(SETTINGS_SECTION_SYSTEM, SETTINGS_KEY_AP_NAME,
                                                DEFAULT_AP_NAME, title, sizeof title, settingsPath);
    // The string is built from the length the call returns, so the title is not scanned again for
    // its end.
    return std::string(title, static_cast<std::size_t>(length));
}

MoveRectSetting ReadMoveRect(const std::string& settingsPath) {
    const MoveRectSetting d;
    const auto read = [&](const char* key, int defaultValue) {
        return GetPrivateProfileIntA(SETTINGS_SECTION_MOVE_RECT, key, defaultValue, settingsPath);
    };
    MoveRectSetting r;
    r.left = read(SETTINGS_KEY_LEFT, d.left);
    r.top = read(SETTINGS_KEY_TOP, d.top);
    r.right = read(SETTINGS_KEY_RIGHT, d.right);
    r.bottom = read(SETTINGS_KEY_BOTTOM, d.bottom);
    return r;
}

// Both fall back to 0, so a position never stored looks the same as one stored at 0, 0.
Point ReadPanelPosition(const std::string& settingsPath) {
    Point p;
    p.x = GetPrivateProfileIntA(SETTINGS_SECTION_PANEL_POSITION, SETTINGS_KEY_X, 0, settingsPath);
    p.y = GetPrivateProfileIntA(SETTINGS_SECTION_PANEL_POSITION, SETTINGS_KEY_Y, 0, settingsPath);
    return p;
}

BOOL WritePanelPosition(const std::string& settingsPath, int x, int y) {
    const std::string xText = std::to_string(x);
    const std::string yText = std::to_string(y);
    // Both writes are made before the results are combined; joined in one && expression, a failed
    // x would keep y from being written. FALSE can therefore still mean that one of the two was
    // stored.
    const BOOL xWritten = WritePrivateProfileStringA(SETTINGS_SECTION_PANEL_POSITION,
                                                     SETTINGS_KEY_X, xText.c_str(), settingsPath);
    const BOOL yWritten = WritePrivateProfileStringA(SETTINGS_SECTION_PANEL_POSITION,
                                                     SETTINGS_KEY_Y, yText.c_str(), settingsPath);
    return xWritten && yWritten;
}
