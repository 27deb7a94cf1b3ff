// The panel's window under Qt: paints the panel's surface and turns input into window messages.
#include "qt_window.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include "framework/frame_window.h"
#include "qt_desktop.h"

QtPanelWidget::QtPanelWidget(FrameWindow& window)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), window_(window) {
    // Qt no longer clears the background before painting, so paintEvent has to cover the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves only while a button is down, and the cursor would not be
    // refreshed on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The server sends the two halves of a repeat together; they reach the widget well within
    // this, and a key's real release is acted on this much later.
    constexpr int RELEASE_PAIRING_MS = 30;
    pairRepeats_ = QGuiApplication::platformName() == QLatin1String("xcb");
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(RELEASE_PAIRING_MS);
    QObject::connect(&releaseTimer_, &QTimer::timeout, this, [this] { SendKeys(keys_.Expire()); });
}

void QtPanelWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect r = event->rect();
    // Widget and surface share one coordinate system, so the exposed rectangle is copied from the
    // same place in the image, unscaled.
    painter.drawImage(r.topLeft(), surface_.Image(), r);
}

namespace {

int VirtualKeyOf(const QKeyEvent* event) {
    return VirtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
}

}  // namespace

void QtPanelWidget::SendKeys(const std::vector<KeyStroke>& strokes) {
    for (const KeyStroke& k : strokes) {
        // Bit 30 of a key message's lParam says the key was already down and the low word is the
        // repeat count: a first press carries 1, a repeat 0x40000001.
        const LPARAM flags = k.repeat ? (1 << 30) : 0;
        window_.SendMessage(k.down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(k.key), flags | 1);
    }
}

void QtPanelWidget::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(event);
    if (vk == 0) return;
    // Stopped before the filter sees the press, so that a release still held back is judged
    // together with it and not expired by the timer. Unknown keys return earlier and leave the
    // timer running.
    releaseTimer_.stop();
    SendKeys(keys_.Press(vk, event->timestamp(), event->isAutoRepeat()));
}

// Under X the toolkit misses many repeat pairs (the press is not yet queued when it looks for
// it), so every release waits a moment for its pair.
void QtPanelWidget::keyReleaseEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(event);
    if (vk == 0) return;
    SendKeys(keys_.Release(vk, event->timestamp(), event->isAutoRepeat()));
    // Elsewhere than on X no pairing is needed, so the release is flushed at once; under X the
    // timer does it, and each further release restarts the wait.
    if (!pairRepeats_) {
        SendKeys(keys_.Expire());
    } else if (keys_.Holding()) {
        releaseTimer_.start();
    }
}

void QtPanelWidget::focusOutEvent(QFocusEvent* event) {
    releaseTimer_.stop();
    // The release of a key held now would go to another window, so the filter starts afresh and
    // any strokes it still owes are sent first.
    SendKeys(keys_.Reset());
    QWidget::focusOutEvent(event);
}

void QtPanelWidget::SendSetCursor() {
    // The low word 1 is the client-area hit code, the high word the mouse message that caused the
    // query.
    window_.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window_.GetSafeHwnd()),
                        MAKELONG(1, WM_MOUSEMOVE));
}

void QtPanelWidget::enterEvent(QEnterEvent*) {
    SendSetCursor();
}

void QtPanelWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    // x goes in the low 16 bits and y in the high 16: a click at (10, 20) is sent as 0x0014000A.
    window_.SendMessage(
        WM_LBUTTONDOWN, 1,
        static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()))));
}

void QtPanelWidget::mouseMoveEvent(QMouseEvent* event) {
    if (manualMove_) {
        if (event->buttons() & Qt::LeftButton) {
            move(event->globalPosition().toPoint() - moveGrab_);
        } else {
            // The button went up without a release event reaching the widget, so the drag ends
            // here instead of sticking to the mouse.
            manualMove_ = false;
        }
        return;
    }
    SendSetCursor();
}

void QtPanelWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && manualMove_) {
        manualMove_ = false;
        window_.NotifyMoved(x(), y());
    }
}

// Returns true when the window system takes over the drag. Otherwise mouseMoveEvent carries it on,
// keeping the grab offset: cursor (500, 300) over a window at (450, 280) gives (50, 20), so a
// cursor at (510, 305) puts the window at (460, 285).
bool QtPanelWidget::StartMove() {
    if (windowHandle() && windowHandle()->startSystemMove()) return true;
    const QPoint global = QCursor::pos();
    manualMove_ = true;
    moveGrab_ = global - pos();
    return false;
}

void QtPanelWidget::moveEvent(QMoveEvent* event) {
    window_.NotifyMoved(event->pos().x(), event->pos().y());
    QWidget::moveEvent(event);
}

void QtPanelWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        const WPARAM state = isActiveWindow() ? WA_ACTIVE : WA_INACTIVE;
        window_.SendMessage(WM_ACTIVATE, state, 0);
    } else if (event->type() == QEvent::WindowStateChange) {
        window_.NotifyMinimized(isMinimized());
    }
    QWidget::changeEvent(event);
}

void QtPanelWidget::closeEvent(QCloseEvent* event) {
    // The panel decides itself how it closes; the window system only asks.
    event->ignore();
    // Posted rather than sent, so that the panel does not close down inside Qt's own event
    // handler.
    window_.PostMessage(WM_CLOSE, 0, 0);
}

// The widget has no Qt parent, so this object is its sole owner and deletes it.
QtWindowBackend::QtWindowBackend(FrameWindow& window) : widget_(new QtPanelWidget(window)) {}

QtWindowBackend::~QtWindowBackend() {
    delete widget_;
}

void QtWindowBackend::SetGeometry(const Rect& r) {
    // A fixed size keeps the user and the window manager from resizing the window.
    widget_->setFixedSize(r.Width(), r.Height());
    widget_->move(r.left, r.top);
}

void QtWindowBackend::SetTitle(const std::string& title) {
    widget_->setWindowTitle(QString::fromLocal8Bit(title.c_str()));
}

void QtWindowBackend::Show(int cmd) {
    switch (cmd) {
        case SW_HIDE:
            widget_->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            widget_->showMinimized();
            break;
        // Restoring also brings the window to the front and asks for focus; commands not listed
        // here merely show it.
        case SW_RESTORE:
            widget_->showNormal();
            Activate();
            break;
        default:
            widget_->show();
            break;
    }
}

bool QtWindowBackend::IsMinimized() const {
    return widget_->isMinimized();
}

void QtWindowBackend::Activate() {
    widget_->raise();
    widget_->activateWindow();
}

bool QtWindowBackend::IsActive() const {
    return widget_->isActiveWindow();
}

void QtWindowBackend::Present(const Bitmap& surface, const Rect& dirty) {
    // The surface is stored first because update() only schedules a repaint; paintEvent reads the
    // stored one later, when Qt gets to it.
    widget_->SetSurface(surface);
    widget_->update(QRect(dirty.left, dirty.top, dirty.Width(), dirty.Height()));
}

void QtWindowBackend::SetCursor(const HCURSOR& cursor) {
    // A null cursor or one without an image falls back to the arrow, whereas SetIcon leaves the
    // present icon in place.
    if (!cursor || cursor->image.IsNull()) {
        widget_->setCursor(Qt::ArrowCursor);
        return;
    }
    widget_->setCursor(
        QCursor(QPixmap::fromImage(cursor->image.Image()), cursor->hotSpot.x, cursor->hotSpot.y));
}

void QtWindowBackend::SetIcon(const HICON& icon) {
    if (icon && !icon->image.IsNull()) {
        widget_->setWindowIcon(QIcon(QPixmap::fromImage(icon->image.Image())));
    }
}

void QtWindowBackend::StartSystemMove() {
    // The result can be dropped: on false, StartMove has already set up the manual drag.
    widget_->StartMove();
}
