/*
 * Checks the functions that read the panel's settings from an ini file and write its position
 * back. Each test makes a temporary folder, puts a file there or leaves it out, and passes the
 * path to free functions that take it anew on every call. ReadCreationSettings fills a whole
 * PanelSettings, which ExpectSettings compares with the wanted one, while the stretch flag, the
 * remote DLL flag, the title and the rectangles have readers of their own. The writing test
 * compares the file's exact bytes, so line endings, key order and the spelling of existing keys
 * are part of what is held fixed.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace {

// Compares field by field with EXPECT, so one run names every field that differs. A field added to
// PanelSettings has to be added here too, or no test below will notice a wrong value in it.
void ExpectSettings(const PanelSettings& got, const PanelSettings& want) {
    EXPECT_EQ(got.loadRemoteDll, want.loadRemoteDll);
    EXPECT_EQ(got.stretchOn, want.stretchOn);
    EXPECT_EQ(got.limitPosX, want.limitPosX);
    EXPECT_EQ(got.limitPosY, want.limitPosY);
    EXPECT_EQ(got.escapeClose, want.escapeClose);
    EXPECT_EQ(got.volumeClosesMute, want.volumeClosesMute);
    EXPECT_EQ(got.nextStartsFastForward, want.nextStartsFastForward);
    EXPECT_EQ(got.prevStartsFastBackward, want.prevStartsFastBackward);
    EXPECT_EQ(got.fastKeyWaitMs, want.fastKeyWaitMs);
    EXPECT_EQ(got.cdPlayerPrevTrack, want.cdPlayerPrevTrack);
    EXPECT_EQ(got.autoShow, want.autoShow);
    EXPECT_EQ(got.showTrackLength, want.showTrackLength);
    EXPECT_EQ(got.seekSpeedMs, want.seekSpeedMs);
    EXPECT_EQ(got.stopShowsZero, want.stopShowsZero);
    EXPECT_EQ(got.alwaysEject, want.alwaysEject);
    EXPECT_EQ(got.hintsOn, want.hintsOn);
}

TEST(Settings, WithoutAFileEveryValueIsItsDefault) {
    TempFolder folder;
    const std::string path = folder.File("spindle.ini");
    PanelSettings s;
    s.limitPosX = s.hintsOn = s.autoShow = 77;  // overwritten by the defaults, not kept
    ReadCreationSettings(path, s);
    ExpectSettings(s, PanelSettings{});
    EXPECT_EQ(ReadStretchSetting(path), 1);
    EXPECT_EQ(ReadLoadRemoteDll(path), 1);
    EXPECT_EQ(ReadStopCdAudioWhenClosed(path), 0);
    EXPECT_EQ(ReadAppTitle(path), "Quorva Spindle");
    // A missing rectangle reads as -1 on all sides, which a caller can tell from a real one, while
    // a missing position reads as 0, 0, the same as a stored one.
    EXPECT_EQ(ReadMoveRect(path), (MoveRectSetting{-1, -1, -1, -1}));
    EXPECT_EQ(ReadPanelPosition(path), (Point{0, 0}));
}

// Every key gets a value of its own, so a reader that takes another key's value shows up.
TEST(Settings, EachKeyIsReadIntoItsOwnFieldWhateverTheLetterCase) {
    TempFolder folder;
    const std::string path = folder.Write("spindle.ini",
                                          "[system]\n"
                                          "ap name=My Panel\n"
                                          "LOAD REMOTE DLL=0\n"
                                          "stretch=0\n"
                                          "limitposx=8\n"
                                          "LimitPosY=9\n"
                                          "escape close=10\n"
                                          "use volume to close mute status=11\n"
                                          "Use Next and FFWD Status=12\n"
                                          "Use Prev and FBWD Status=13\n"
                                          "FastForBackWardKey Wait Repeat Time=1400\n"
                                          "Use Microsoft CDPlayer PrevTrack Status=15\n"
                                          "Use AUTOSHOW=0\n"
                                          "Use Show Track Length=0\n"
                                          "Show Seek_ForBackWard_Speed=1800\n"
                                          "Use Stop Status LCD Must Show Zero=19\n"
                                          "Use Always Eject=20\n"
                                          "Use Button to Show Hint Status=21\n"
                                          "Stop CDAudio When AP Closed=22\n"
                                          "[MOVE RECTANGLE]\n"
                                          "left=1\nTOP=2\nRight=3\nbottom=4\n"
                                          "[panel position]\n"
                                          "x=-5\ny=600\n");
    PanelSettings s;
    ReadCreationSettings(path, s);
    // Starts from the defaults, and the two flags with readers of their own stay at them here
    // although the file sets both to 0. ReadCreationSettings must not carry those values into the
    // struct.
    PanelSettings want;
    want.limitPosX = 8;
    want.limitPosY = 9;
    want.escapeClose = 10;
    want.volumeClosesMute = 11;
    want.nextStartsFastForward = 12;
    want.prevStartsFastBackward = 13;
    want.fastKeyWaitMs = 1400;
    want.cdPlayerPrevTrack = 15;
    want.autoShow = 0;
    want.showTrackLength = 0;
    want.seekSpeedMs = 1800;
    want.stopShowsZero = 19;
    want.alwaysEject = 20;
    want.hintsOn = 21;
    ExpectSettings(s, want);  // stretchOn and loadRemoteDll are read on their own
    EXPECT_EQ(ReadStretchSetting(path), 0);
    EXPECT_EQ(ReadLoadRemoteDll(path), 0);
    EXPECT_EQ(ReadStopCdAudioWhenClosed(path), 22);
    EXPECT_EQ(ReadAppTitle(path), "My Panel");
    EXPECT_EQ(ReadMoveRect(path), (MoveRectSetting{1, 2, 3, 4}));
    EXPECT_EQ(ReadPanelPosition(path), (Point{-5, 600}));
}

TEST(Settings, TitleIsCutTo127CharactersAndAnEmptyValueStaysEmpty) {
    TempFolder folder;
    // 200 characters go in and the first 127 come out; the rest is dropped without an error.
    const std::string path =
        folder.Write("long.ini", "[System]\r\nAP Name=" + std::string(200, 't') + "\r\n");
    EXPECT_EQ(ReadAppTitle(path), std::string(127, 't'));
    // The key is there with nothing after it, which is not the same as a missing key: that one
    // gives the default title, this one an empty title.
    EXPECT_EQ(ReadAppTitle(folder.Write("empty.ini", "[System]\r\nAP Name=\r\n")), "");
}

TEST(Settings, PanelPositionIsWrittenBackAndReadAgain) {
    TempFolder folder;
    const std::string path = folder.File("spindle.ini");
    WritePanelPosition(path, -5, 100);
    // Without a file, the write creates it along with the section, with Windows line endings.
    EXPECT_EQ(TempFolder::Read(path), "[Panel Position]\r\nX=-5\r\nY=100\r\n");
    EXPECT_EQ(ReadPanelPosition(path), (Point{-5, 100}));

    // The section exists in another letter case and has only y. The write has to find it anyway,
    // change y from 1 to 240 in its place and spelling, and add the missing X after it. A second
    // section or a second y would leave two values for one setting.
    folder.Write("spindle.ini", "[System]\r\nStretch=0\r\n[panel position]\r\ny=1\r\n");
    WritePanelPosition(path, 320, 240);
    EXPECT_EQ(TempFolder::Read(path),
              "[System]\r\nStretch=0\r\n[panel position]\r\ny=240\r\nX=320\r\n");
    EXPECT_EQ(ReadPanelPosition(path), (Point{320, 240}));

    WritePanelPosition(folder.File("absent/spindle.ini"), 1, 2);  // lost silently
    EXPECT_EQ(ReadPanelPosition(folder.File("absent/spindle.ini")), (Point{0, 0}));
}

}  // namespace
