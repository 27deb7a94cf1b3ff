// The LCD's drawing rules, run on the composition surface at every paint.
#include "display/lcd.h"
#include "display/scaler.h"

// The target position and size are scaled, the source stays in strip pixels, so the blit does the
// stretching. Only the position is snapped to the grid: at scale 1.5 a digit 11 wide becomes 17
// (16.5 rounded up). The null test here spares the drawing rules a check of the target.
int Lcd::DrawStripFrame(DC* target, const Bitmap& strip, int x, int y, int sourceX, int width,
                        int height) const {
    if (!target || strip.IsNull()) return 0;
    const Scaler& s = scaler_;
    target->StretchBlt(s.SnapX(s.ScaleX(x)), s.SnapY(s.ScaleY(y)), s.ScaleX(width),
                       s.ScaleY(height), strip, sourceX, 0, width, height);
    return 1;
}

// The off state is a picture of its own and is drawn too, not left out. With frames 20 wide, off
// copies from source x 0 and any nonzero flag from 20.
int Lcd::DrawIndicator(DC* target, LcdElementIndex index, int flag) const {
    const LcdElement& e = Element(index);
    if (e.bitmap.IsNull()) return 0;
    const int w = e.rect.Width();
    return DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top, flag ? w : 0, w,
                          e.rect.Height());
}

int Lcd::DrawMute(DC* target) const {
    return DrawIndicator(target, LCD_MUTE, state_.muteOn);
}
int Lcd::DrawRepeat(DC* target) const {
    return DrawIndicator(target, LCD_REP, state_.repeatOn);
}
int Lcd::DrawPause(DC* target) const {
    return DrawIndicator(target, LCD_PAUSE, state_.pausedIndicator);
}
int Lcd::DrawPlay(DC* target) const {
    return DrawIndicator(target, LCD_PLAY, state_.playingIndicator);
}
int Lcd::DrawSingle(DC* target) const {
    return DrawIndicator(target, LCD_SINGLE, state_.singleOn);
}

// A strip of one frame without a flag, so the label shows at every paint.
int Lcd::DrawTrackLabel(DC* target) const {
    const LcdElement& e = Element(LCD_TRACK);
    if (e.bitmap.IsNull()) return 0;
    DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top, 0, e.rect.Width(), e.rect.Height());
    return 1;
}

int Lcd::DrawTimeLabels(DC* target) const {
    // The three labels belong together: a skin missing one shows none.
    const LcdElementIndex order[] = {LCD_TIME_SEC, LCD_TIME_MIN, LCD_TIME_HOUR};
    // This loop must finish before the first blit; merged with the next one, it would leave some
    // labels painted when a later one is missing.
    for (LcdElementIndex i : order) {
        if (Element(i).bitmap.IsNull()) return 0;
    }
    for (LcdElementIndex i : order) {
        const LcdElement& e = Element(i);
        DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top, 0, e.rect.Width(),
                       e.rect.Height());
    }
    return 1;
}

int Lcd::DrawVolume(DC* target) const {
    const LcdElement& e = Element(LCD_VOLUME_NUMBER);
    if (e.bitmap.IsNull()) return 0;
    const int full = e.rect.Width();
    // A strip 84 wide gives steps of 10: level 7 shows 70 pixels. Level 8 and above take the full
    // 84, because 8 steps would reach only 80 and lose the remainder of the division.
    const int step = full / 8;
    const int half = e.rect.Height() / 2;
    auto barWidth = [&](std::uint32_t level) {
        return level < 8 ? step * static_cast<int>(level) : full;
    };
    // Both halves come from the strip's top rows.
    DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top, 0, barWidth(state_.volumeLeft), half);
    // The right channel's bar lies directly below the left one, each half the element high.
    DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top + half, 0,
                   barWidth(state_.volumeRight), half);
    return 1;
}

int Lcd::DrawTrackNumber(DC* target) const {
    const LcdElement& e = Element(LCD_TRACK_NUMBER);
    if (e.bitmap.IsNull()) return 0;
    // Hidden digits still return 1, as the strip is loaded; the background composed before shows
    // in their place.
    if (state_.trackDigitsHidden) return 1;
    const int w = e.rect.Width();
    const int h = e.rect.Height();
    const int track = state_.shownTrack;
    // Two digits are drawn in every case: track 7 shows 07, and 123 would show 23. A digit's value
    // times the frame width is its source x.
    DrawStripFrame(target, e.bitmap, e.rect.left, e.rect.top, (track / 10) % 10 * w, w, h);
    DrawStripFrame(target, e.bitmap, e.rect.left + w + offset1Width, e.rect.top, track % 10 * w, w,
                   h);
    return 1;
}

int Lcd::DrawTime(DC* target) const {
    const LcdElement& e = Element(LCD_TIME_NUMBER);
    if (e.bitmap.IsNull()) return 0;
    const int w = e.rect.Width();
    const int h = e.rect.Height();
    auto digit = [&](int x, int value) {
        DrawStripFrame(target, e.bitmap, x, e.rect.top, value * w, w, h);
    };
    const int hours = state_.shownHours;
    const int minutes = state_.shownMinutes;
    const int seconds = state_.shownSeconds;
    // The steps must stay equal to those in ComputeDigitRects, or changed digits fall outside the
    // invalidated area. With the strip's frame from 100 to 112 and gaps of 4 and 10, the digits
    // start at 100, 122, 138, 160 and 176.
    int x = e.rect.left;
    digit(x, hours % 10);
    x = e.rect.right + offset2Width;
    digit(x, (minutes / 10) % 6);
    x += w + offset1Width;
    digit(x, minutes % 10);
    x += w + offset2Width;
    digit(x, (seconds / 10) % 6);
    x += w + offset1Width;
    digit(x, seconds % 10);
    return 1;
}

void Lcd::DrawAll(DC* target) const {
    DrawVolume(target);
    DrawTime(target);
    DrawTimeLabels(target);
    DrawMute(target);
    DrawRepeat(target);
    DrawPause(target);
    DrawPlay(target);
    DrawTrackNumber(target);
    DrawTrackLabel(target);
    DrawSingle(target);
}
