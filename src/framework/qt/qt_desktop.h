// The real window system: Qt widgets and Qt's event loop driving the message loop.
#pragma once

#include <memory>

#include "framework/desktop.h"

class QObject;
class QTimer;

class QtDesktop final : public Desktop {
public:
    // Needs a QApplication; the toolkit's own high-DPI scaling must be off (see PrepareQt).
    QtDesktop(MessageLoop& loop, WindowRegistry* registry);
    ~QtDesktop() override;

    // Call before constructing the QApplication: the panel paints in device pixels and scales
    // itself, so the toolkit must not scale it a second time; and it needs no painting threads.
    static void PrepareQt();

    std::unique_ptr<WindowBackend> CreateWindowBackend(FrameWindow& window) override;
    int MessageBoxA(HWND owner, const std::string& text, const std::string& caption,
                    UINT type) override;
    int GetSystemMetrics(int index) override;
    Point GetCursorPos() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    short GetKeyState(int virtualKey) override;
    int Run() override;

private:
    void Pump();
    void ArmTimer();

    std::unique_ptr<QObject> pump_;
    QTimer* timer_ = nullptr;
};

// Windows virtual-key code of a Qt key event; 0 for keys the panel does not know.
int VirtualKeyFromQt(int qtKey, bool keypad);
