/*
 * Drives the skin button library with real Qt widgets. The fixture paints picture strips of
 * solid-coloured frames into a temporary folder, has the library build buttons from them on a test
 * panel, and sends mouse events straight to those widgets. Results are read in two ways: the
 * WM_USER messages the panel collects in notified, and the colour at the centre of the grabbed
 * widget, which tells which frame is showing. Delivered runs the message loop before it takes the
 * collected messages, so tests compare its result and not notified itself.
 */
#include "platform/buttons/qt_skin_buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/command_codes.h"
#include "display/scaler.h"
#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_desktop.h"
#include "platform/bitmaps/file_bitmap_loader.h"
#include "platform/buttons/qt_skin_button.h"
#include "platform/hints/qt_hints.h"
#include "support/test_panel.h"

namespace {

// Frame colours of the test strips: normal, pressed, hover, disabled, and two extra.
constexpr QRgb FRAME_COLORS[] = {0xFF101010, 0xFF20C020, 0xFF2020C0,
                                 0xFF808080, 0xFFC02020, 0xFFC0C020};

// Members are built in declaration order and each relies on those above it: the loop on the clock,
// the desktop on the loop, the panel and scaler on the desktop, the library on the scaler and the
// bitmap loader. Keep that order when adding members.
struct QtButtonsTest : ::testing::Test {
    VirtualClock clock;
    MessageLoop loop{clock};
    QtDesktop desktop{loop, nullptr};
    TestPanel panel{desktop};
    Scaler scaler{desktop};
    FileBitmapLoader bitmaps;
    // The callback reads the scaler when it is called, not when the library is built, so a test
    // can still change the scale factors before it creates its buttons.
    QtSkinButtons library{[this](const Rect& skin) { return scaler.PlaceStretched(skin); },
                          bitmaps};
    std::string folder;
    std::vector<WPARAM> notified;

    void SetUp() override {
        // mkdtemp replaces the X characters in place, which is why the pattern is a writable
        // string and is used afterwards as the folder's name.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/qtbtn-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The slash matters, as WriteStrip joins folder and file name with nothing in between.
        folder = pattern + "/";
        // The numbers are the frame count and the size of one frame, so b4.bmp is a 40x8 picture,
        // b6.bmp 120x16 and b2.bmp 20x8.
        WriteStrip("b4.bmp", 4, 10, 8);
        WriteStrip("b6.bmp", 6, 20, 16);
        WriteStrip("b2.bmp", 2, 10, 8);
        ASSERT_TRUE(panel.Create("CTestPanel", "panel", WS_POPUP, {0, 0, 200, 100}));
        // The tests create their buttons with WM_USER as the message, so this one handler sees the
        // notifications of all of them.
        panel.handlers[WM_USER] = [this](WPARAM w, LPARAM) -> LRESULT {
            notified.push_back(w);
            return 1;
        };
    }
    void TearDown() override {
        panel.DestroyWindow();
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Lays the frames side by side, frame f filling columns f * w to f * w + w - 1. In b4.bmp
    // frame 2 covers columns 20 to 29 in the third colour. The colour table has six entries, so
    // frames must not exceed 6.
    void WriteStrip(const char* name, int frames, int w, int h) {
        QImage strip(w * frames, h, QImage::Format_RGB32);
        for (int f = 0; f < frames; ++f) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) strip.setPixel(f * w + x, y, FRAME_COLORS[f]);
            }
        }
        ASSERT_TRUE(strip.save(QString::fromStdString(folder + name), "BMP"));
    }
    QtSkinButton* Button(UINT code) { return library.Find(panel.GetSafeHwnd(), code); }
    // Sends the event directly to the widget, so a point outside it arrives too, as it would while
    // the widget holds the mouse during a drag. The held buttons are empty on release, since Qt
    // reports the state after the event. Delivery is immediate, so the look can be checked on
    // return.
    static void Mouse(QWidget* w, QEvent::Type type, QPoint p) {
        QMouseEvent event(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // Each frame has a single colour, so one pixel identifies it. The alpha is forced to opaque to
    // make the value comparable with FRAME_COLORS.
    static QRgb Shown(QWidget* w) {
        return w->grab().toImage().pixel(w->width() / 2, w->height() / 2) | 0xFF000000;
    }
    // Taking the list empties it, so each comparison covers only what arrived since the previous
    // call.
    std::vector<WPARAM> Delivered() {
        loop.RunPending();
        return std::exchange(notified, {});
    }
};

TEST_F(QtButtonsTest, ClickOverTheButtonReportsPressReleaseExecute) {
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), CMD_PLAY,
                                         "b4.bmp", STYLE_PUSHED, 30, 20, 0, "4"),
              1);
    QtSkinButton* b = Button(CMD_PLAY);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parentWidget(), static_cast<QWidget*>(panel.Backend()->NativeHandle()));
    // The position is relative to the panel's widget, and the size is that of one frame: 40 / 4 =
    // 10 wide, 8 high.
    EXPECT_EQ(b->geometry(), QRect(30, 20, 10, 8));

    Mouse(b, QEvent::MouseButtonPress, {5, 4});
    EXPECT_EQ(Delivered(), (std::vector<WPARAM>{MakeButtonWParam(CMD_PLAY, BUTTON_PRESS)}));
    Mouse(b, QEvent::MouseButtonRelease, {5, 4});
    // Execute is what marks a completed click, and it follows the release.
    EXPECT_EQ(Delivered(), (std::vector<WPARAM>{MakeButtonWParam(CMD_PLAY, BUTTON_RELEASE),
                                                MakeButtonWParam(CMD_PLAY, BUTTON_EXECUTE)}));

    // Released off the button: no click.
    Mouse(b, QEvent::MouseButtonPress, {1, 1});
    // The point lies outside the 10x8 widget. The press still gets its matching release, and only
    // the execute is left out.
    Mouse(b, QEvent::MouseButtonRelease, {40, 30});
    EXPECT_EQ(Delivered(), (std::vector<WPARAM>{MakeButtonWParam(CMD_PLAY, BUTTON_PRESS),
                                                MakeButtonWParam(CMD_PLAY, BUTTON_RELEASE)}));
}

TEST_F(QtButtonsTest, RectanglesGiveTheSideAndTheirFrame) {
    // The two rectangles split the 20x16 button into an upper and a lower half. The digits of "45"
    // pair with them in order: the upper half shows frame 4 while pressed, the lower one frame 5.
    const Rect rects[] = {{0, 0, 20, 8}, {0, 8, 20, 16}};
    ASSERT_EQ(library.BTN32_CreateButtonEx(panel.GetSafeHwnd(), WM_USER, folder.c_str(),
                                           CMD_VOLUME_INC_DEC, "b6.bmp", STYLE_PUSHED, 0, 0, 0, "6",
                                           0, 0, rects, "45"),
              1);
    QtSkinButton* b = Button(CMD_VOLUME_INC_DEC);
    ASSERT_NE(b, nullptr);
    // y = 12 falls in the second rectangle, so frame 5 shows and the messages below carry side 2.
    // Sides count from 1, frames from 0.
    Mouse(b, QEvent::MouseButtonPress, {10, 12});
    EXPECT_EQ(Shown(b), FRAME_COLORS[5]);
    Mouse(b, QEvent::MouseButtonRelease, {10, 12});
    EXPECT_EQ(Delivered(), (std::vector<WPARAM>{MakeButtonWParam(1318, BUTTON_PRESS, 2),
                                                MakeButtonWParam(1318, BUTTON_RELEASE, 2),
                                                MakeButtonWParam(1318, BUTTON_EXECUTE, 2)}));
    Mouse(b, QEvent::MouseButtonPress, {3, 2});
    EXPECT_EQ(Shown(b), FRAME_COLORS[4]);
    Mouse(b, QEvent::MouseButtonRelease, {3, 2});
    // Only the press is compared. Taking the front of the returned list drops the release and
    // execute that came with it.
    EXPECT_EQ(Delivered().front(), MakeButtonWParam(1318, BUTTON_PRESS, 1));
}

TEST_F(QtButtonsTest, PressOutsideEveryRectangleIsIgnored) {
    const Rect rects[] = {{0, 0, 5, 5}};
    ASSERT_EQ(library.BTN32_CreateButtonEx(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1010,
                                           "b4.bmp", STYLE_PUSHED, 0, 0, 0, "4", 0, 0, rects, "1"),
              1);
    // The point is inside the 10x8 button but outside its only rectangle, which ends at 5,5, so
    // neither the press nor the release is reported.
    Mouse(Button(1010), QEvent::MouseButtonPress, {7, 6});
    Mouse(Button(1010), QEvent::MouseButtonRelease, {7, 6});
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(QtButtonsTest, StretchedButtonsUseThePanelsScaling) {
    scaler.scaleX = 2.0f;
    scaler.scaleY = 1.5f;
    scaler.limitPosX = 4;
    // The argument before the frame count turns stretching on. The second button differs only in
    // command and in having 0 there, so it keeps its position and size unscaled.
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1003,
                                         "b4.bmp", STYLE_PUSHED, 11, 7, 1, "4"),
              1);
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1004,
                                         "b4.bmp", STYLE_PUSHED, 11, 7, 0, "4"),
              1);
    // Worked through: x is 11 * 2 = 22, which the grid of 4 brings to 20; y is 7 * 1.5 = 10.5,
    // which becomes 11; the size is 10 * 2 = 20 by 8 * 1.5 = 12.
    const QRect expected(scaler.SnapX(scaler.ScaleX(11)), scaler.SnapY(scaler.ScaleY(7)),
                         scaler.SnapX(scaler.ScaleX(10)), scaler.SnapY(scaler.ScaleY(8)));
    EXPECT_EQ(Button(1003)->geometry(), expected);
    // Literal numbers back up the computed rectangle, which would otherwise follow the scaler into
    // the same mistake.
    EXPECT_EQ(expected, QRect(20, 11, 20, 12)) << "the grid snaps x to 4s";
    EXPECT_EQ(Button(1004)->geometry(), QRect(11, 7, 10, 8));
    EXPECT_EQ(Shown(Button(1003)), FRAME_COLORS[0]);
}

TEST_F(QtButtonsTest, LooksFollowTheMouseAndTheStyle) {
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1007,
                                         "b4.bmp", STYLE_CHECKED, 0, 0, 0, "4"),
              1);
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1011,
                                         "b2.bmp", STYLE_PUSHED, 50, 0, 0, "2"),
              1);
    QtSkinButton* checked = Button(1007);
    EXPECT_EQ(Shown(checked), FRAME_COLORS[0]);
    // Mouse sends no enter or leave events, so hovering has to be started and ended by hand.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(checked, &enter);
    EXPECT_EQ(Shown(checked), FRAME_COLORS[2]);
    Mouse(checked, QEvent::MouseButtonPress, {2, 2});
    EXPECT_EQ(Shown(checked), FRAME_COLORS[1]);
    Mouse(checked, QEvent::MouseButtonRelease, {2, 2});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(checked, &leave);
    EXPECT_EQ(Shown(checked), FRAME_COLORS[1]) << "a checked button keeps its pressed look";
    Mouse(checked, QEvent::MouseButtonPress, {2, 2});
    Mouse(checked, QEvent::MouseButtonRelease, {2, 2});
    // The second click unchecks the button. The leave event was sent before it and no enter since,
    // so the normal frame is expected here and not the hover one.
    EXPECT_EQ(Shown(checked), FRAME_COLORS[0]);
    checked->setEnabled(false);
    EXPECT_EQ(Shown(checked), FRAME_COLORS[3]);

    // A two-frame strip has no hover frame: it stays normal under the mouse.
    QtSkinButton* two = Button(1011);
    QApplication::sendEvent(two, &enter);
    EXPECT_EQ(Shown(two), FRAME_COLORS[0]);
    Mouse(two, QEvent::MouseButtonPress, {2, 2});
    EXPECT_EQ(Shown(two), FRAME_COLORS[1]);
    Mouse(two, QEvent::MouseButtonRelease, {2, 2});
}

TEST_F(QtButtonsTest, RefusesWhatItCannotShow) {
    HWND p = panel.GetSafeHwnd();
    const char* f = folder.c_str();
    EXPECT_EQ(library.BTN32_CreateButton(nullptr, WM_USER, f, 1002, "b4.bmp", 0, 0, 0, 0, "4"), 0);
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "none.bmp", 0, 0, 0, 0, "4"), 0);
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "b4.bmp", 0, 0, 0, 0, "0"), 0);
    // The picture is 40 pixels wide, so 41 frames would each be narrower than a pixel.
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "b4.bmp", 0, 0, 0, 0, "41"), 0);
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "b4.bmp", 2, 0, 0, 0, "4"), 0);
    const Rect r[] = {{0, 0, 1, 1}};
    EXPECT_EQ(
        library.BTN32_CreateButtonEx(p, WM_USER, f, 1002, "b4.bmp", 0, 0, 0, 0, "4", 1, 0, r, "0"),
        0);
    // The same command as in the refused calls now succeeds, which shows that a refusal leaves
    // nothing registered under it.
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "b4.bmp", 0, 0, 0, 0, "4"), 1);
    // The different x position does not help: within a window the command identifies the button.
    EXPECT_EQ(library.BTN32_CreateButton(p, WM_USER, f, 1002, "b4.bmp", 0, 9, 0, 0, "4"), 0)
        << "a second button with the same command";
    EXPECT_EQ(library.BTN32_GetWindowHandle(p, 1003), nullptr);
}

TEST_F(QtButtonsTest, CursorAndWindowHandle) {
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1002,
                                         "b4.bmp", 0, 0, 0, 0, "4"),
              1);
    // The hot spot is off centre and has unequal coordinates, so neither Qt's default of the
    // pixmap's centre nor swapped axes could pass.
    auto cursor = std::make_shared<CursorImage>(CursorImage{Bitmap::Create(32, 32), {11, 4}});
    library.BTN32_SetCursor(panel.GetSafeHwnd(), 1002, cursor);
    library.BTN32_SetCursor(panel.GetSafeHwnd(), 1999, cursor);  // unknown: nothing happens
    auto* w = static_cast<QWidget*>(library.BTN32_GetWindowHandle(panel.GetSafeHwnd(), 1002));
    ASSERT_EQ(w, Button(1002));
    EXPECT_EQ(w->cursor().hotSpot(), QPoint(11, 4));
    EXPECT_EQ(w->cursor().pixmap().size(), QSize(32, 32));
}

TEST_F(QtButtonsTest, HintsAppearOnlyWhenShown) {
    ASSERT_EQ(library.BTN32_CreateButton(panel.GetSafeHwnd(), WM_USER, folder.c_str(), 1002,
                                         "b4.bmp", 0, 0, 0, 0, "4"),
              1);
    ButtonWindow w = library.BTN32_GetWindowHandle(panel.GetSafeHwnd(), 1002);
    QtHints hints;
    EXPECT_EQ(hints.TIPKIT32_Add(w, "Play", 0), 0) << "not started";
    hints.TIPKIT32_Init();
    // Once started, the hint is accepted but only kept: the tooltip stays empty until hints are
    // switched on.
    EXPECT_EQ(hints.TIPKIT32_Add(w, "Play", 0), 1);
    EXPECT_TRUE(Button(1002)->toolTip().isEmpty());
    hints.TIPKIT32_Show(1);
    EXPECT_EQ(Button(1002)->toolTip(), "Play");
    // While hints are showing, adding one for the same button replaces its text at once, with no
    // second call to show. DeInit then takes the tooltip off the widget.
    hints.TIPKIT32_Add(w, "Play the disc", 0);
    EXPECT_EQ(Button(1002)->toolTip(), "Play the disc");
    hints.TIPKIT32_DeInit();
    EXPECT_TRUE(Button(1002)->toolTip().isEmpty());
}

}  // namespace
