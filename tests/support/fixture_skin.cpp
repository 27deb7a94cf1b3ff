/*
 * Builds a skin on disk for tests. Bitmaps are written as soon as they are given, while ini keys
 * gather in two maps and reach their files only through Write, so a later change needs another
 * Write. WriteStandardSkin uses both paths, giving frames distinct colours and placing them by the
 * layout constants, so that a single pixel tells which frame was drawn.
 */
#include "support/fixture_skin.h"

#include <QDir>
#include <fstream>

#include "platform/bitmaps/bmp_codec.h"
#include "platform/bitmaps/protected_bitmap.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The whole file is replaced, so erased keys vanish from it. The maps sort sections and keys by
// name, which makes the output independent of the order of Set calls; binary mode leaves the CR LF
// endings as written.
void WriteIni(const std::string& path,
              const std::map<std::string, std::map<std::string, std::string>>& ini) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [section, keys] : ini) {
        out << "[" << section << "]\r\n";
        for (const auto& [key, value] : keys) out << key << "=" << value << "\r\n";
    }
}

QImage Solid(int w, int h, std::uint32_t rgb) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    return image;
}

}  // namespace

FixtureSkin::FixtureSkin() {
    // The folder has to exist first, because opening an output stream does not create directories.
    QDir(dir.path()).mkpath("bitmaps");
}

std::string FixtureSkin::Folder() const {
    return dir.path().toStdString();
}

void FixtureSkin::Bitmap(const std::string& name, const QImage& image) {
    WriteBytes(BitmapFolder() + name, EncodeBmp24(image));
}

void FixtureSkin::SolidBitmap(const std::string& name, int w, int h, std::uint32_t rgb) {
    Bitmap(name, Solid(w, h, rgb));
}

void FixtureSkin::ProtectedBitmap(const std::string& name, const QImage& image) {
    WriteBytes(BitmapFolder() + name, ProtectPayload(EncodeBmp24(image)));
}

void FixtureSkin::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
    skin[section][key] = value;
}

void FixtureSkin::SetSetting(const std::string& section, const std::string& key,
                             const std::string& value) {
    settings[section][key] = value;
}

// Without a key the whole section goes. With one, the section itself remains, even if empty, and
// its header is still written. Only the skin map is touched, not the settings.
void FixtureSkin::Erase(const std::string& section, const std::string& key) {
    if (key.empty()) {
        skin.erase(section);
    } else {
        skin[section].erase(key);
    }
}

void FixtureSkin::Write() const {
    WriteIni(ResourcePath(), skin);
    WriteIni(SettingsPath(), settings);
}

void FixtureSkin::WriteStandardSkin() {
    SolidBitmap("bg.bmp", 100, 40, BG);
    ProtectedBitmap("logo.qsb", Solid(10, 5, LOGO));
    Set("Main", "Background", "bg.bmp");
    Set("Main", "Logo", "logo.qsb");
    Set("Main", "Logo X", "80");
    Set("Main", "Logo Y", "30");

    // Ten frames lie side by side in a 40 x 6 strip. Digit 3 covers x 12 to 15, and its red part
    // is 3 * 20 + 5 = 65, giving 0x41C832.
    QImage digits(DIGIT_W * 10, DIGIT_H, QImage::Format_RGB32);
    for (int n = 0; n < 10; ++n) {
        for (int y = 0; y < DIGIT_H; ++y) {
            // setPixel takes a raw ARGB value, so the opaque alpha byte is added to the colour.
            for (int x = 0; x < DIGIT_W; ++x)
                digits.setPixel(n * DIGIT_W + x, y, 0xFF000000u | DigitColor(n));
        }
    }
    Bitmap("digits.bmp", digits);
    auto element = [&](const std::string& section, const std::string& file, int x, int y) {
        Set(section, "Bitmap", file);
        Set(section, "X", std::to_string(x));
        Set(section, "Y", std::to_string(y));
    };
    element("LCD CDA Track Number", "digits.bmp", TRACK_X, TRACK_Y);
    element("LCD CDA Time Number", "digits.bmp", TIME_X, TIME_Y);
    Set("LCD CDA Time Number", "Offset1 Width", std::to_string(GAP1));
    Set("LCD CDA Time Number", "Offset2 Width", std::to_string(GAP2));

    QImage indicator(6, 4, QImage::Format_RGB32);
    indicator.fill(QColor::fromRgb(OFF));
    // The left three columns keep OFF and the right three become ON, which makes two 3 x 4 frames.
    for (int y = 0; y < 4; ++y) {
        for (int x = 3; x < 6; ++x) indicator.setPixel(x, y, 0xFF000000u | ON);
    }
    Bitmap("indicator.bmp", indicator);
    const char* indicators[] = {"LCD CDA Mute", "LCD CDA Rep", "LCD CDA Pause", "LCD CDA Play",
                                "LCD CDA Single"};
    // The x positions are 2, 10, 18, 26 and 34; at a spacing of 8, even the full strip of 6 pixels
    // would not reach its neighbour.
    for (int i = 0; i < 5; ++i) element(indicators[i], "indicator.bmp", 2 + 8 * i, 12);

    QImage volume = Solid(VOLUME_W, VOLUME_H, VOLUME_BOTTOM);
    // Rows 0 to 4 get the top colour and rows 5 to 9 keep the bottom one.
    for (int y = 0; y < VOLUME_H / 2; ++y) {
        for (int x = 0; x < VOLUME_W; ++x) volume.setPixel(x, y, 0xFF000000u | VOLUME_TOP);
    }
    Bitmap("volume.bmp", volume);
    element("LCD CDA Volume Number", "volume.bmp", VOLUME_X, VOLUME_Y);

    // Each label has a colour of its own, so a misplaced or swapped one can be told from its
    // pixels.
    SolidBitmap("track_label.bmp", 3, 3, TRACK_LABEL);
    SolidBitmap("hour.bmp", 3, 3, HOUR_LABEL);
    SolidBitmap("min.bmp", 3, 3, MIN_LABEL);
    SolidBitmap("sec.bmp", 3, 3, SEC_LABEL);
    element("LCD CDA Track", "track_label.bmp", 2, 30);
    element("LCD Time Hour", "hour.bmp", 60, 2);
    element("LCD Time Min", "min.bmp", 66, 2);
    element("LCD Time Sec", "sec.bmp", 72, 2);
    // Must come last, since the keys set above exist only in memory until now.
    Write();
}
