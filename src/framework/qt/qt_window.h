// A frameless Qt widget standing in for one top-level window.
#pragma once

#include <QTimer>
#include <QWidget>

#include "framework/key_repeat.h"
#include "framework/window_backend.h"

class FrameWindow;

class QtPanelWidget final : public QWidget {
public:
    explicit QtPanelWidget(FrameWindow& window);
    void SetSurface(const Bitmap& surface) { surface_ = surface; }
    bool StartMove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SendKeys(const std::vector<KeyStroke>& strokes);
    void SendSetCursor();

    FrameWindow& window_;
    Bitmap surface_;
    KeyRepeatFilter keys_;
    // Under X a release waits this long for the press that would make it half of a repeat.
    bool pairRepeats_ = false;
    QTimer releaseTimer_;
    // Where no window manager moves windows, the panel follows the mouse itself.
    bool manualMove_ = false;
    QPoint moveGrab_;
};

class QtWindowBackend final : public WindowBackend {
public:
    explicit QtWindowBackend(FrameWindow& window);
    ~QtWindowBackend() override;

    void SetGeometry(const Rect& screenRect) override;
    void SetTitle(const std::string& title) override;
    void Show(int cmd) override;
    bool IsMinimized() const override;
    void Activate() override;
    bool IsActive() const override;
    void Present(const Bitmap& surface, const Rect& dirty) override;
    void SetCursor(const HCURSOR& cursor) override;
    void SetIcon(const HICON& icon) override;
    void StartSystemMove() override;
    void* NativeHandle() const override { return widget_; }

private:
    QtPanelWidget* widget_;
};
