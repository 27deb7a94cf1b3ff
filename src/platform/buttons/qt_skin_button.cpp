/*
 * Paints a button from one frame of a horizontal strip and posts left-button presses, releases and
 * clicks to the panel. The mouse handlers change the state and request a repaint, and FrameShown
 * derives the frame from that state. The rectangle number is fixed at the press and must survive
 * until the release messages have been posted.
 */
#include "qt_skin_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "framework/window_handle.h"
#include "platform/buttons/skin_buttons.h"

QtSkinButton::QtSkinButton(QWidget* parent, SkinButtonLook look, const QRect& geometry)
    : QWidget(parent), look_(std::move(look)) {
    setGeometry(geometry);
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    show();
}

// With a 40-pixel frame shown 60 pixels wide, widget x = 30 maps to skin x = 20. Where rectangles
// overlap, the first one wins.
int QtSkinButton::RectAt(const QPoint& p) const {
    if (width() <= 0 || height() <= 0) return 0;
    // Back to skin pixels of the strip frame, the space the rectangles are given in.
    const Point skin{p.x() * FrameWidth() / width(), p.y() * look_.strip.height() / height()};
    for (std::size_t i = 0; i < look_.rects.size(); ++i) {
        if (look_.rects[i].Contains(skin)) return static_cast<int>(i) + 1;
    }
    return 0;
}

int QtSkinButton::FrameShown() const {
    // The order of the tests is the priority: disabled beats pressed, pressed beats checked, and
    // checked beats hover.
    if (!isEnabled()) return Available(3);
    if (pressed_ && side_ > 0) {
        // The digit '2' selects frame 2; a character below '0' or a frame the strip lacks falls
        // back to the pressed look.
        const int digit = look_.frameDigits[static_cast<std::size_t>(side_ - 1)] - '0';
        return digit >= 0 && digit < look_.frames ? digit : Available(1);
    }
    if (pressed_ || checked_) return Available(1);
    if (hover_) return Available(2);
    return 0;
}

void QtSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int w = FrameWidth();
    painter.drawImage(rect(), look_.strip, QRect(FrameShown() * w, 0, w, look_.strip.height()));
}

void QtSkinButton::Notify(unsigned mode) {
    // Code 5, mode 2 and side 1 give 0x01020005. Only the low 16 bits of the code fit.
    const std::uint32_t w = (look_.code & 0xFFFFu) | ((mode & 0xFFu) << 16) |
                            ((static_cast<std::uint32_t>(side_) & 0xFFu) << 24);
    SpindlePostMessage(look_.panel, look_.message, w, 0);
}

void QtSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_) return;
    side_ = 0;
    if (!look_.rects.empty()) {
        side_ = RectAt(event->position().toPoint());
        if (side_ == 0) return;  // between the hot areas a button is dead
    }
    pressed_ = true;
    update();
    Notify(1);
}

void QtSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    const bool over = rect().contains(event->position().toPoint());
    if (over && look_.style == STYLE_CHECKED) checked_ = !checked_;
    update();
    // Release first: the panel ends a repeat before it sees the click that follows it.
    Notify(2);
    if (over) Notify(0);
    // Cleared only now, because both notifications above carry the side.
    side_ = 0;
}

void QtSkinButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void QtSkinButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}
