// The default skin the build writes into the program folder loads completely.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "display/panel_fixture.h"
#include "framework/profile.h"

namespace {

// The program folder of this build; the display tests depend on the target that draws the skin.
std::string ProgramFolder() {
    return SPINDLE_BIN_DIR;
}

// A missing key and an empty value both come back as "", which the object loop below uses as its
// end mark.
std::string Read(const std::string& path, const char* section, const char* key) {
    char buffer[256];
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path);
    return buffer;
}

TEST(DefaultSkinTest, EverythingItNamesLoads) {
    const std::string brc = ProgramFolder() + "/Spindle.BRC";
    ASSERT_TRUE(std::filesystem::exists(brc)) << "no default skin at " << brc;
    EXPECT_EQ(Read(brc, "System", "Copy Right"), "Copyright (C) Quorva");
    // The trailing slash is needed because bitmap names are appended directly to this folder.
    const std::string bitmaps = ProgramFolder() + "/" + Read(brc, "System", "SubDirectory") + "/";

    HeadlessDesktop desktop;
    // On this screen the 330 x 140 background becomes a 990 x 315 window, factors of 3 across and
    // 2.25 down.
    desktop.screenWidth = 1920;
    desktop.screenHeight = 1080;
    PaintingWindow window(desktop);
    window.Create("SpindleFrame", "Spindle", WS_POPUP, {0, 0, 1, 1});
    PlayerState state;
    Scaler scaler(desktop);
    scaler.ComputeScaleFactors(0);
    FileBitmapLoader loader;
    Lcd lcd(state, scaler, window, loader, brc, bitmaps);
    // A fresh folder, so the settings path passed below names a file that does not exist and no
    // stored user setting can affect the result.
    const QTemporaryDir settings;
    PanelSkin skin(scaler, lcd, window, loader,
                   SkinPaths{brc, bitmaps, settings.path().toStdString() + "/none.INI", "Spindle"});
    ASSERT_EQ(skin.LoadMainSkin(), 1);
    // A load can report problems in a message box, so success also means that none was recorded.
    EXPECT_TRUE(desktop.messageBoxes.empty());
    EXPECT_FALSE(skin.logoBitmap.IsNull());
    EXPECT_EQ(skin.backgroundSize, (Size{330, 140}));
    EXPECT_EQ(skin.windowSize, (Size{990, 315}));
    lcd.LoadLcdElements();
    for (int i = 0; i < LCD_ELEMENT_COUNT; ++i) {
        EXPECT_FALSE(state.lcdElements[i].bitmap.IsNull()) << "LCD element " << i;
        const Rect r = state.lcdElements[i].rect;
        // Intersecting with the panel leaves a rectangle unchanged only if no part of it sticks
        // out.
        EXPECT_TRUE(Rect({0, 0, 330, 140}).Intersected(r) == r)
            << "LCD element " << i << " inside the panel";
    }

    // Every button: a known command, a four-frame strip, a place on the panel.
    const std::set<std::string> wanted = {"Power Off",
                                          "MINI",
                                          "PLAY/PAUSE",
                                          "STOP",
                                          "PREV",
                                          "NEXT",
                                          "Seek Backward",
                                          "Seek Forward",
                                          "REPEAT",
                                          "SINGLE",
                                          "EJECT",
                                          "Toggle Mute",
                                          "Volume Increment",
                                          "Volume Decrement"};
    // A set, so a command used by two buttons counts once and does not fail the final comparison.
    std::set<std::string> commands;
    // Objects are numbered from 0 without gaps. The loop stops at the first missing number, so a
    // gap would hide the later buttons and show up as missing commands at the end.
    for (int i = 0;; ++i) {
        const std::string section = Read(brc, "Objects", ("Object" + std::to_string(i)).c_str());
        if (section.empty()) break;
        const std::string command = Read(brc, section.c_str(), "Command");
        commands.insert(command);
        EXPECT_EQ(Read(brc, section.c_str(), "Style"), "Pushed") << section;
        EXPECT_EQ(Read(brc, section.c_str(), "States"), "4") << section;
        EXPECT_FALSE(Read(brc, section.c_str(), "Hint").empty()) << section;
        Bitmap strip;
        ASSERT_EQ(loader.GUI_OpenBitmapFile(bitmaps + Read(brc, section.c_str(), "Bitmap"), &strip,
                                            nullptr),
                  1)
            << section;
        // The four frames lie side by side, so the strip's width must divide evenly.
        EXPECT_EQ(strip.Width() % 4, 0) << section;
        // The default of -1 makes a missing coordinate fail the range check instead of passing as
        // 0.
        const int x = GetPrivateProfileIntA(section.c_str(), "X", -1, brc);
        const int y = GetPrivateProfileIntA(section.c_str(), "Y", -1, brc);
        // Only one frame is visible at a time, so a quarter of the strip's width has to fit on the
        // panel, but its full height.
        EXPECT_TRUE(x >= 0 && y >= 0 && x + strip.Width() / 4 <= 330 && y + strip.Height() <= 140)
            << section;
    }
    // Equality works both ways: an unknown command fails just like a missing one.
    EXPECT_EQ(commands, wanted);
}

}  // namespace
