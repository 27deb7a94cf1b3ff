/*
 * Runs the message loop inside Qt's event loop and answers desktop queries through Qt. A post or
 * timer change queues a Pump on the GUI thread; Pump runs the pending work, then either ends Qt's
 * loop or arms one single-shot timer for the next due time. PrepareQt has to run before the
 * QApplication is created, because Qt reads those environment variables at startup.
 */
#include "qt_desktop.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "framework/frame_window.h"
#include "framework/key_codes.h"
#include "qt_window.h"

QtDesktop::QtDesktop(MessageLoop& loop, WindowRegistry* registry)
    : Desktop(loop, registry), pump_(std::make_unique<QObject>()) {
    timer_ = new QTimer(pump_.get());
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, pump_.get(), [this] { Pump(); });
    QObject* pump = pump_.get();
    // The handler runs on whichever thread posted. The queued call moves Pump to the thread of the
    // pump object, and even on that thread defers it until control returns to the event loop, so
    // Pump never runs inside Post.
    loop.SetWakeHandler([pump, this] {
        QMetaObject::invokeMethod(
            pump, [this] { Pump(); }, Qt::QueuedConnection);
    });
}

QtDesktop::~QtDesktop() {
    // The handler holds pointers to this object and to pump_, so it is removed before either goes
    // away.
    Loop().SetWakeHandler(nullptr);
}

void QtDesktop::PrepareQt() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    // The raster engine hands tall blits to the global thread pool in slices, one thread per
    // core, and the pool keeps its threads for half a minute. A panel this size gains nothing
    // from them: one helper at most, gone a second after the last paint that used it.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(1000);
}

void QtDesktop::Pump() {
    Loop().RunPending();
    if (Loop().QuitRequested()) {
        QCoreApplication::exit(Loop().ExitCode());
        return;
    }
    // Rearmed after every run, since the tasks and ticks just run may have set or killed timers.
    ArmTimer();
}

void QtDesktop::ArmTimer() {
    auto due = Loop().NextTimerDue();
    if (!due) {
        timer_->stop();
        return;
    }
    const auto now = GetClock().NowMs();
    // Due 1500 at time 1200 waits 300 ms; an overdue timer waits 0 instead of wrapping the
    // unsigned difference. The cap of 2^30 ms, about 12 days, fits an int; firing early merely
    // pumps and rearms.
    timer_->start(static_cast<int>(std::min<std::uint64_t>(*due > now ? *due - now : 0, 1u << 30)));
}

std::unique_ptr<WindowBackend> QtDesktop::CreateWindowBackend(FrameWindow& window) {
    return std::make_unique<QtWindowBackend>(window);
}

int QtDesktop::MessageBoxA(HWND owner, const std::string& text, const std::string& caption,
                           UINT /*type*/) {
    QWidget* parent = nullptr;
    if (auto* window = FromHandle(owner); window && window->Backend()) {
        parent = static_cast<QWidget*>(window->Backend()->NativeHandle());
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption.c_str()),
                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, parent);
    // exec runs a nested event loop, so queued Pump calls still arrive while the box is open.
    box.exec();
    return IDOK;
}

int QtDesktop::GetSystemMetrics(int index) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // Qt gives the geometry in device-independent pixels: a width of 1280 at ratio 1.5 is reported
    // as 1920.
    if (index == SM_CXSCREEN) return static_cast<int>(g.width() * ratio);
    if (index == SM_CYSCREEN) return static_cast<int>(g.height() * ratio);
    return 0;
}

Point QtDesktop::GetCursorPos() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

void QtDesktop::BeginWaitCursor() {
    // Qt stacks override cursors, so each call needs its own EndWaitCursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtDesktop::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

// As the key events so far have left it, not as the keyboard is now: a busy panel reads a
// Ctrl+F1 after Ctrl has long been let go.
short QtDesktop::GetKeyState(int virtualKey) {
    const auto mods = QGuiApplication::keyboardModifiers();
    if (virtualKey == VK_CONTROL && (mods & Qt::ControlModifier)) return static_cast<short>(0x80);
    return 0;
}

int QtDesktop::Run() {
    Pump();
    // QCoreApplication::exit has no effect before exec has started, so a quit requested during
    // this first Pump must be returned here.
    if (Loop().QuitRequested()) return Loop().ExitCode();
    return QApplication::exec();
}

int VirtualKeyFromQt(int key, bool keypad) {
    // Keypad keys are tested first because Qt gives their digits the same codes as the main row:
    // Key_5 becomes VK_NUMPAD0 + 5 here, VK_0 + 5 below. Other keypad keys fall through to the
    // general mapping; an unmapped key gives 0.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + (key - Qt::Key_0);
        if (key == Qt::Key_Plus) return VK_ADD;
        if (key == Qt::Key_Minus) return VK_SUBTRACT;
        if (key == Qt::Key_Enter) return VK_RETURN;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return VK_A + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Super_L:
        case Qt::Key_Meta:
            return VK_LWIN;
        case Qt::Key_Super_R:
            return VK_RWIN;
        case Qt::Key_Control:
            return VK_CONTROL;
        default:
            return 0;
    }
}
