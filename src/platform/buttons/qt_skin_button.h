// One skin button as a Qt child widget of the panel's widget. GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "framework/win_types.h"

struct SkinButtonLook {
    HWND panel = nullptr;
    UINT message = 0;
    UINT code = 0;
    int style = 0;
    QImage strip;
    int frames = 1;
    std::vector<Rect> rects;  // skin pixels, relative to the button
    std::string frameDigits;  // one per rect
};

class QtSkinButton final : public QWidget {
public:
    QtSkinButton(QWidget* parent, SkinButtonLook look, const QRect& geometry);

    int FrameShown() const;
    bool Checked() const { return checked_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int FrameWidth() const { return look_.strip.width() / look_.frames; }
    // 1-based number of the hot rectangle under a widget point; 0 for none.
    int RectAt(const QPoint& p) const;
    int Available(int frame) const { return frame < look_.frames ? frame : 0; }
    void Notify(unsigned mode);

    SkinButtonLook look_;
    bool pressed_ = false;
    bool hover_ = false;
    bool checked_ = false;
    int side_ = 0;  // rectangle of the press in progress
};
