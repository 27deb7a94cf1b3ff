/*
 * Runs the loader that turns a skin's text file into panel buttons, with recorders in place of the
 * real desktop, button and hint libraries. A test passes the skin's text to Create, which writes
 * it to a temporary file, builds a loader on it and returns the loader's result: 1 when the list
 * was worked through, 0 when it stopped at a faulty section or a refused button. The tests then
 * look at the recorded buttons, hints, message boxes and the shared call log. The recorders
 * outlive a single Create, so a test that calls it repeatedly clears them in between where it
 * counts.
 */
#include "config/skin_button_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "support/headless_desktop.h"
#include "support/recording_buttons.h"
#include "support/recording_hints.h"

namespace {

// Passed to the loader as the panel's title and expected back as the caption of its message boxes.
constexpr char PANEL_TITLE[] = "Quorva Spindle";

// Writes the skin file of a test and removes it afterwards.
class SkinFile {
public:
    // Each object gets a folder of its own; mkdtemp replaces the X's inside `pattern`, which is
    // why that is a string that can be changed.
    explicit SkinFile(const std::string& text) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/skinbtn-XXXXXX";
        if (::mkdtemp(pattern.data())) folder_ = pattern;
        // The temporary stream closes at the end of this statement, so the text is complete on
        // disk before a loader opens it.
        std::ofstream(Path(), std::ios::binary) << text;
    }
    ~SkinFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path() const { return folder_ + "/Test.BRC"; }

private:
    std::string folder_;
};

// The order of the members matters: they are destroyed from the last to the first, so the loader
// goes before the file, recorders and settings it was given. The panel is a made-up handle that is
// only compared. Buttons and hints write to one log, which keeps the order of calls across both.
struct LoaderTest : ::testing::Test {
    HeadlessDesktop desktop;
    HWND panel = reinterpret_cast<HWND>(std::uintptr_t{0x51});
    CallLog log;
    RecordingButtons buttons{&log};
    RecordingHints hints{&log};
    PanelSettings settings;
    HCURSOR cursor = std::make_shared<CursorImage>();
    std::unique_ptr<SkinFile> skin;
    std::unique_ptr<SkinButtonLoader> loader;

    // Builds a new file and loader each time, so changes a test makes to `settings` beforehand
    // take effect. The recorders are left as they are.
    int Create(const std::string& text) {
        skin = std::make_unique<SkinFile>(text);
        loader =
            std::make_unique<SkinButtonLoader>(skin->Path(), "/skins/Spindle/", PANEL_TITLE, panel,
                                               desktop, buttons, hints, settings, cursor);
        return loader->CreateSkinButtons();
    }
    // The loader's working buffers must be empty after a run, whether it succeeded or a button was
    // refused; leftover frame digits or rectangles would otherwise reach the next button.
    void ExpectScratchEmpty() {
        EXPECT_EQ(loader->statesText[0], '\0');
        EXPECT_EQ(loader->frameDigits[0], '\0');
        EXPECT_EQ(loader->buttonRects, nullptr);
    }
};

// Each section covers a different path. Play has no rectangles, and its state count is followed by
// a word. Volume has two rectangles, the second with blanks, a tab and a fifth number, but a frame
// for the first only, and its hint is empty. Repeat leaves out X and Y. The letter case of
// commands and styles varies.
constexpr char THREE_BUTTONS[] =
    "[Objects]\r\nObject0=Play Button\r\nObject1=Volume\r\nObject2=Repeat\r\n"
    "[Play Button]\r\nCommand=play\r\nBitmap=play.bmp\r\nStyle=Pushed\r\nX=12\r\nY=-3\r\n"
    "States=4 frames\r\nHint=Play the disc\r\n"
    "[Volume]\r\nCommand=volume increment/decrement\r\nBitmap=vol.bmp\r\nStyle=pushed\r\n"
    "X=100\r\nY=20\r\nStates=3\r\nRect 1=0,0,10,8\r\nFrame 1=3\r\nRect 2= 0 , 8 ,\t10,16,99\r\n"
    "Hint=\r\n"
    "[Repeat]\r\nCommand=REPEAT\r\nBitmap=rep.bmp\r\nStyle=CHECKED\r\nStates=2\r\n"
    "Hint=Repeat\r\n";

TEST_F(LoaderTest, BitmapNamesWrittenWithBackslashesUseSlashes) {
    settings.hintsOn = 0;
    ASSERT_EQ(Create("[Objects]\r\nObject0=Play\r\n"
                     "[Play]\r\nCommand=play\r\nBitmap=buttons\\play.bmp\r\nStyle=Pushed\r\n"
                     "States=1\r\n"),
              1);
    ASSERT_EQ(buttons.buttons.size(), 1u);
    EXPECT_EQ(buttons.buttons[0].bitmap, "buttons/play.bmp");
}

TEST_F(LoaderTest, CreatesEachListedButtonWithItsValues) {
    settings.hintsOn = 0;
    ASSERT_EQ(Create(THREE_BUTTONS), 1);
    EXPECT_TRUE(desktop.messageBoxes.empty());
    ASSERT_EQ(buttons.buttons.size(), 3u);

    const RecordedButton& play = buttons.buttons[0];
    EXPECT_FALSE(play.ex);
    EXPECT_EQ(play.panel, panel);
    EXPECT_EQ(play.message, 1024u);
    EXPECT_EQ(play.folder, "/skins/Spindle/");
    EXPECT_EQ(play.code, 1002u);
    EXPECT_EQ(play.bitmap, "play.bmp");
    EXPECT_EQ(play.style, STYLE_PUSHED);
    EXPECT_EQ(play.x, 12);
    EXPECT_EQ(play.y, -3);
    EXPECT_EQ(play.stretch, 1);
    // Only the digits at the start of "4 frames" are passed on.
    EXPECT_EQ(play.states, "4");
    EXPECT_EQ(play.cursor, cursor);

    const RecordedButton& volume = buttons.buttons[1];
    // A section with a "Rect 1" key is created through the extended call, one without through the
    // plain call.
    EXPECT_TRUE(volume.ex);
    EXPECT_EQ(volume.code, 1318u);
    EXPECT_EQ(volume.reserved1, 0);
    EXPECT_EQ(volume.reserved2, 0);
    // One digit per rectangle: "Frame 1=3" gives '3', and the second rectangle has no frame key
    // and gets '0', so the text is "30".
    EXPECT_EQ(volume.frameDigits, "30");
    // The second entry comes from " 0 , 8 ,\t10,16,99": blanks around the numbers are skipped and
    // the fifth number is ignored.
    EXPECT_EQ(volume.rects, (std::vector<Rect>{{0, 0, 10, 8}, {0, 8, 10, 16}}));

    EXPECT_EQ(buttons.buttons[2].style, STYLE_CHECKED);
    EXPECT_EQ(buttons.buttons[2].x, 0) << "X and Y default to 0";

    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"BTN32_CreateButton(1002)", "BTN32_SetCursor(1002)",
                                        "BTN32_CreateButtonEx(1318)", "BTN32_SetCursor(1318)",
                                        "BTN32_CreateButton(1007)", "BTN32_SetCursor(1007)"}));
    ExpectScratchEmpty();
}

TEST_F(LoaderTest, HintsOnlyWhenOnAndNotEmpty) {
    settings.hintsOn = 1;
    ASSERT_EQ(Create(THREE_BUTTONS), 1);
    // Three buttons but two hints, as Volume's is empty.
    ASSERT_EQ(hints.added.size(), 2u);
    EXPECT_EQ(hints.added[0].first, buttons.WindowOf(1002));
    EXPECT_EQ(hints.added[0].second, "Play the disc");
    EXPECT_EQ(hints.added[1].first, buttons.WindowOf(1007));
    EXPECT_EQ(hints.added[1].second, "Repeat");
    EXPECT_EQ(hints.addFlags, (std::vector<int>{0, 0}));
    // If the recorder knew no window for the code, the comparison above could hold with null on
    // both sides; this rules that out.
    EXPECT_NE(hints.added[0].first, nullptr);
}

TEST_F(LoaderTest, StretchOffGivesFlagZero) {
    settings.stretchOn = 0;
    ASSERT_EQ(Create(THREE_BUTTONS), 1);
    for (const auto& b : buttons.buttons) EXPECT_EQ(b.stretch, 0) << b.code;
    settings.stretchOn = 7;  // any non-zero value is handed on as 1
    // The recorder still holds the first run's buttons, whose stretch flag is 0 and would fail the
    // loop below.
    buttons.buttons.clear();
    ASSERT_EQ(Create(THREE_BUTTONS), 1);
    for (const auto& b : buttons.buttons) EXPECT_EQ(b.stretch, 1) << b.code;
}

TEST_F(LoaderTest, EmptyOrMissingListCreatesNothing) {
    // In the last text an empty Object0 ends the list, so Object1 is not looked at. An empty list
    // counts as success and shows no message.
    for (const char* text : {"", "[Objects]\r\n", "[Objects]\r\nObject0=\r\nObject1=Play\r\n"}) {
        EXPECT_EQ(Create(text), 1) << text;
        EXPECT_TRUE(buttons.buttons.empty()) << text;
        EXPECT_TRUE(desktop.messageBoxes.empty()) << text;
    }
}

TEST_F(LoaderTest, ListAndRectKeysStopAtTheFirstGap) {
    ASSERT_EQ(
        Create("[Objects]\r\nObject0=A\r\nObject1=B\r\nObject3=C\r\n"
               "[A]\r\nCommand=STOP\r\nBitmap=a\r\nStyle=Pushed\r\nStates=1\r\n"
               "Rect 1=0,0,1,1\r\nRect 2=1,1,2,2\r\nFrame 2=1\r\nRect 4=5,5,6,6\r\nFrame 4=2\r\n"
               "[B]\r\nCommand=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\nStates=1\r\n"
               "[C]\r\nCommand=PREV\r\nBitmap=c\r\nStyle=Pushed\r\nStates=1\r\n"),
        1);
    // Object2 is missing, so C is not reached although Object3 names it.
    ASSERT_EQ(buttons.buttons.size(), 2u);
    // "Rect 3" is missing, so rectangle 4 and its frame are left out. Of the two that remain, the
    // first has no frame key and the second has 1, which gives "01".
    EXPECT_EQ(buttons.buttons[0].frameDigits, "01");
    EXPECT_EQ(buttons.buttons[0].rects.size(), 2u);
    EXPECT_EQ(buttons.buttons[1].code, 1011u);
}

// A good button comes before the section under test, so a failure also shows that what was created
// earlier is left in place.
std::string OneButton(const std::string& section) {
    return "[Objects]\r\nObject0=Good\r\nObject1=Bad\r\n"
           "[Good]\r\nCommand=STOP\r\nBitmap=a\r\nStyle=Pushed\r\nStates=1\r\n"
           "[Bad]\r\n" +
           section;
}

TEST_F(LoaderTest, InvalidSectionsNameTheSection) {
    const std::string valid = "Bitmap=b\r\nStyle=Pushed\r\nStates=2\r\n";
    // The first nine cases lack a needed key or have a value that is not recognised; the last
    // three have a faulty rectangle: three numbers only, a negative one, or a letter. In the final
    // case the first rectangle is good, so the loader already holds one when it has to give up.
    const struct {
        std::string section;
        std::string message;
    } cases[] = {
        {"Bitmap=b\r\nStyle=Pushed\r\nStates=2\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT/PREV\r\n" + valid,
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=Fly\r\n" + valid, "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nStyle=Pushed\r\nStates=2\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nBitmap=b\r\nStates=2\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nBitmap=b\r\nStyle=Toggle\r\nStates=2\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\nStates=four\r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\nStates=   \r\n",
         "Resource Data ( or Command ) Missed or can't Reginized: Bad"},
        {"Command=NEXT\r\n" + valid + "Rect 1=0,0,10\r\n",
         "Resource Data can't Reginized( RECT ): Bad"},
        {"Command=NEXT\r\n" + valid + "Rect 1=0,-1,10,10\r\n",
         "Resource Data can't Reginized( RECT ): Bad"},
        {"Command=NEXT\r\n" + valid + "Rect 1=0,0,10,10\r\nRect 2=a,0,10,10\r\n",
         "Resource Data can't Reginized( RECT ): Bad"},
    };
    for (const auto& c : cases) {
        desktop.messageBoxes.clear();
        buttons.buttons.clear();
        EXPECT_EQ(Create(OneButton(c.section)), 0) << c.section;
        ASSERT_EQ(desktop.messageBoxes.size(), 1u) << c.section;
        EXPECT_EQ(desktop.messageBoxes[0].text, c.message) << c.section;
        EXPECT_EQ(desktop.messageBoxes[0].caption, PANEL_TITLE);
        EXPECT_EQ(desktop.messageBoxes[0].owner, panel);
        EXPECT_EQ(desktop.messageBoxes[0].type, MB_OK);
        EXPECT_EQ(buttons.buttons.size(), 1u) << "the button before stays";
        // The rectangles gathered before the fault must be released on this way out too.
        EXPECT_EQ(loader->buttonRects, nullptr) << c.section;
    }
}

TEST_F(LoaderTest, ASectionThatDoesNotExistIsInvalidAndLongNamesShowWhole) {
    // The name is long enough to show whether the message cuts it. No section of that name exists,
    // so it fails in the same way as one without a command.
    const std::string name(120, 'n');
    EXPECT_EQ(Create("[Objects]\r\nObject0=" + name + "\r\n"), 0);
    ASSERT_EQ(desktop.messageBoxes.size(), 1u);
    EXPECT_EQ(desktop.messageBoxes[0].text,
              "Resource Data ( or Command ) Missed or can't Reginized: " + name);
}

TEST_F(LoaderTest, RefusedButtonsNameTheirIndex) {
    const std::string text =
        "[Objects]\r\nObject0=A\r\nObject1=B\r\nObject2=C\r\n"
        "[A]\r\nCommand=STOP\r\nBitmap=a\r\nStyle=Pushed\r\nStates=1\r\n"
        "[B]\r\nCommand=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\nStates=1\r\nRect 1=0,0,1,1\r\n"
        "[C]\r\nCommand=PREV\r\nBitmap=c\r\nStyle=Pushed\r\nStates=1\r\n";
    // `refuse` is the number of the creating call to be refused, counted from 0, which here equals
    // the button's index. B has a rectangle, so its refusal names the extended call. `created`
    // counts the buttons made before the refusal.
    const struct {
        int refuse;
        std::string message;
        std::size_t created;
    } cases[] = {
        {0, "Create the 0th button fail !", 0},
        {1, "CreateEx the 1th button fail !", 1},
        {2, "Create the 2th button fail !", 2},
    };
    for (const auto& c : cases) {
        desktop.messageBoxes.clear();
        log.Clear();
        // A new recorder is assigned into the same object, so each case starts counting its calls
        // from 0 again.
        buttons = RecordingButtons{&log};
        buttons.refuseCalls = {c.refuse};
        EXPECT_EQ(Create(text), 0);
        ASSERT_EQ(desktop.messageBoxes.size(), 1u);
        EXPECT_EQ(desktop.messageBoxes[0].text, c.message);
        EXPECT_EQ(desktop.messageBoxes[0].caption, PANEL_TITLE);
        EXPECT_EQ(buttons.buttons.size(), c.created);
        ExpectScratchEmpty();
        // The refused button gets no cursor and nothing after it is tried.
        EXPECT_NE(log.calls.back().find("CreateButton"), std::string::npos) << log.calls.back();
    }
}

TEST_F(LoaderTest, MoreRectanglesThanTheFrameTextHoldsAreRefused) {
    std::string section = "Command=NEXT\r\nBitmap=b\r\nStyle=Pushed\r\nStates=1\r\n";
    // 127 rectangles without frame keys give 127 zeros, the most the frame text holds. One more is
    // refused as a faulty rectangle, so no digit is written past the end.
    for (int n = 1; n <= 127; ++n) section += "Rect " + std::to_string(n) + "=0,0,1,1\r\n";
    EXPECT_EQ(Create(OneButton(section)), 1);
    EXPECT_EQ(buttons.buttons.back().frameDigits, std::string(127, '0'));

    buttons.buttons.clear();
    EXPECT_EQ(Create(OneButton(section + "Rect 128=0,0,1,1\r\n")), 0);
    ASSERT_FALSE(desktop.messageBoxes.empty());
    // The text is the one used for a malformed rectangle; a skin with too many gets no message of
    // its own.
    EXPECT_EQ(desktop.messageBoxes.back().text, "Resource Data can't Reginized( RECT ): Bad");
}

}  // namespace
