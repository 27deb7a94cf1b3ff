/*
 * Loads the LCD's strips and digit gaps from the skin and turns changes of track and time into
 * invalidated window areas. LoadLcdElements fills the elements in the shared PlayerState;
 * ComputeDigitRects has to run after it, because it derives the digit rectangles from those
 * elements and gaps. ShowTrackNumber and ShowTime then store the new values in the same state and
 * mark these rectangles, and the drawing rules read the values at the next paint.
 */
#include "lcd.h"

#include "config/skin_file.h"
#include "display/scaler.h"
#include "framework/frame_window.h"
#include "framework/profile.h"
#include "platform/bitmaps/bitmap_loader.h"

namespace {

// Frames per strip, indexed like LcdElementIndex: indicators have off and on, digit strips 0 to 9.
constexpr int FRAME_COUNTS[LCD_ELEMENT_COUNT] = {1, 2, 2, 2, 2, 10, 1, 2, 10, 1, 1, 1, 1};
// Sections, frame counts and elements are walked with one index. Only the length is checked here;
// the order has to be kept by hand.
static_assert(SKIN_LCD_SECTION_COUNT == LCD_ELEMENT_COUNT);

}  // namespace

Lcd::Lcd(PlayerState& state, const Scaler& scaler, FrameWindow& window, BitmapLoader& loader,
         std::string resourcePath, std::string bitmapFolder)
    : state_(state),
      scaler_(scaler),
      window_(window),
      loader_(loader),
      resourcePath_(std::move(resourcePath)),
      bitmapFolder_(std::move(bitmapFolder)) {}

void Lcd::LoadLcdElements() {
    // Clearing first keeps an element of an earlier load from surviving when this skin lacks it.
    for (auto& element : state_.lcdElements) element = LcdElement{};
    for (int i = 0; i < LCD_ELEMENT_COUNT; ++i) {
        const char* section = SKIN_LCD_SECTIONS[i];
        char name[SKIN_BITMAP_CAPACITY];
        GetPrivateProfileStringA(section, SKIN_KEY_BITMAP, "", name, sizeof name, resourcePath_);
        UseSlashSeparators(name);
        const std::string path = bitmapFolder_ + name;
        if (name[0] != '\0') {
            Bitmap bitmap;
            if (loader_.GUI_OpenBitmapFile(path, &bitmap, nullptr) != 0 && !bitmap.IsNull()) {
                const int x = GetPrivateProfileIntA(section, SKIN_KEY_X, 0, resourcePath_);
                const int y = GetPrivateProfileIntA(section, SKIN_KEY_Y, 0, resourcePath_);
                LcdElement& element = state_.lcdElements[i];
                element.bitmap = bitmap;
                // The rect covers one frame, not the strip: a digit strip 120 pixels wide gives
                // 120 / 10 = 12.
                element.rect = {x, y, x + bitmap.Width() / FRAME_COUNTS[i], y + bitmap.Height()};
            }
        }
        // Read even when the time digits have no bitmap, since the track digits use offset1Width
        // too.
        if (i == LCD_TIME_NUMBER) {
            offset1Width = GetPrivateProfileIntA(section, SKIN_KEY_OFFSET1_WIDTH,
                                                 SKIN_DEFAULT_OFFSET1_WIDTH, resourcePath_);
            offset2Width = GetPrivateProfileIntA(section, SKIN_KEY_OFFSET2_WIDTH,
                                                 SKIN_DEFAULT_OFFSET2_WIDTH, resourcePath_);
        }
    }
}

void Lcd::ComputeDigitRects() {
    const Scaler& s = scaler_;
    const Rect& n = Element(LCD_TRACK_NUMBER).rect;
    const Rect& t = Element(LCD_TIME_NUMBER).rect;
    const int wN = n.Width();
    const int wT = t.Width();
    const int o1 = offset1Width;
    const int o2 = offset2Width;
    // The margins of 2 and 1 pixels are needed because a digit's position and width are rounded
    // separately when drawn, so their sum can end beyond the scaled right edge.
    trackDigitsRect = {s.SnapX(s.ScaleX(n.left)), s.SnapY(s.ScaleY(n.top)),
                       s.ScaleX(n.left + 2 * wN + o1) + 2, s.ScaleY(n.bottom) + 1};
    const int top = s.SnapY(s.ScaleY(t.top));
    const int bottom = s.ScaleY(t.bottom) + 1;
    auto group = [&](int left, int right) {
        return Rect{s.SnapX(s.ScaleX(left)), top, s.SnapX(s.ScaleX(right)) + 2, bottom};
    };
    hoursRect = group(t.left, t.right);
    // With t from 100 to 112 and gaps of 4 and 10, minutes span 122 to 150 and seconds 160 to 188,
    // matching the steps in DrawTime.
    minutesRect = group(t.right + o2, t.right + o2 + 2 * wT + o1);
    secondsRect = group(t.right + 2 * o2 + 2 * wT + o1, t.right + 2 * o2 + 4 * wT + 2 * o1);
}

void Lcd::ReleaseLcdElements() {
    for (auto& element : state_.lcdElements) {
        if (!element.bitmap.IsNull()) element.bitmap.Reset();
    }
}

void Lcd::Invalidate(const Rect& windowRect) {
    // No erasing is needed: ComposePanel repaints the background under everything.
    window_.InvalidateRect(&windowRect, false);
}

void Lcd::InvalidateElement(const Rect& r) {
    const Scaler& s = scaler_;
    Invalidate({s.SnapX(s.ScaleX(r.left)), s.SnapY(s.ScaleY(r.top)), s.ScaleX(r.right + 1),
                s.ScaleY(r.bottom + 1)});
}

void Lcd::ShowTrackNumber(int track, bool updateNow) {
    state_.shownTrack = track;
    Invalidate(trackDigitsRect);
    if (updateNow) window_.UpdateWindow();
}

// Only groups whose value changed are marked. 3725000 ms is 3725 s, shown as 1:02:05; hours wrap
// after 9.
void Lcd::ShowTime(std::uint32_t ms, bool updateNow) {
    const std::uint32_t s = ms / 1000;
    const int seconds = static_cast<int>(s % 60);
    const int minutes = static_cast<int>((s / 60) % 60);
    const int hours = static_cast<int>((s / 3600) % 10);
    if (seconds != state_.shownSeconds) {
        state_.shownSeconds = seconds;
        Invalidate(secondsRect);
    }
    if (minutes != state_.shownMinutes) {
        state_.shownMinutes = minutes;
        Invalidate(minutesRect);
    }
    if (hours != state_.shownHours) {
        state_.shownHours = hours;
        Invalidate(hoursRect);
    }
    if (updateNow) window_.UpdateWindow();
}
