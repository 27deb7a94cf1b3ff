// A small skin written by a test into a temporary folder: solid-colour strips whose pixels
// say which frame was drawn where.
#pragma once

#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <string>

struct FixtureSkin {
    FixtureSkin();

    // Writes a plain BMP of one colour (or of the given image) into the bitmap folder.
    void Bitmap(const std::string& name, const QImage& image);
    void SolidBitmap(const std::string& name, int w, int h, std::uint32_t rgb);
    void ProtectedBitmap(const std::string& name, const QImage& image);
    // Sets a key of the skin resource file or of the settings file; Write() stores both.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetSetting(const std::string& section, const std::string& key, const std::string& value);
    void Erase(const std::string& section, const std::string& key = "");
    void Write() const;

    std::string Folder() const;
    std::string ResourcePath() const { return Folder() + "/Skin.BRC"; }
    std::string SettingsPath() const { return Folder() + "/Spindle.INI"; }
    std::string BitmapFolder() const { return Folder() + "/bitmaps/"; }

    // The standard fixture: a 100 x 40 background, every LCD element, a protected 10 x 5 logo.
    void WriteStandardSkin();

    QTemporaryDir dir;
    std::map<std::string, std::map<std::string, std::string>> skin;
    std::map<std::string, std::map<std::string, std::string>> settings;
};

// Colours of the standard fixture.
constexpr std::uint32_t BG = 0x102030;
constexpr std::uint32_t LOGO = 0xC0C0C0;
constexpr std::uint32_t OFF = 0x400000;
constexpr std::uint32_t ON = 0xFF0000;
constexpr std::uint32_t VOLUME_TOP = 0xFF8000;
constexpr std::uint32_t VOLUME_BOTTOM = 0x0000FF;
constexpr std::uint32_t TRACK_LABEL = 0x00FFFF;
constexpr std::uint32_t HOUR_LABEL = 0x101010;
constexpr std::uint32_t MIN_LABEL = 0x202020;
constexpr std::uint32_t SEC_LABEL = 0x303030;
// Frame n of a digit strip is filled with DigitColor(n).
constexpr std::uint32_t DigitColor(int n) {
    return (static_cast<std::uint32_t>(n * 20 + 5) << 16) | 0x00C832;
}

// Layout of the standard fixture, skin pixels. Digits are 4 x 6, gaps 1 (pair) and 2 (groups).
constexpr int TRACK_X = 2, TRACK_Y = 2;
constexpr int TIME_X = 20, TIME_Y = 2;
constexpr int DIGIT_W = 4, DIGIT_H = 6;
constexpr int GAP1 = 1, GAP2 = 2;
constexpr int VOLUME_X = 50, VOLUME_Y = 20, VOLUME_W = 40, VOLUME_H = 10;
