/*
 * Stands in for the screen, keyboard and message boxes with plain values a test can set or
 * inspect. Windows get a backend that records how they were shown, and Run moves a simulated clock
 * from one timer to the next, so waiting costs no real time.
 */
#include "support/headless_desktop.h"

#include <algorithm>

void HeadlessBackend::Show(int cmd) {
    shows.push_back(cmd);
    visible = cmd != SW_HIDE;
    minimized = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED;
    if (cmd == SW_RESTORE) Activate();
}

HeadlessDesktop::HeadlessDesktop(WindowRegistry* registry)
    : HeadlessDesktop(std::make_unique<Storage>(), registry) {}

// The storage is created before the base class, which needs its loop, and is moved into the member
// only afterwards.
HeadlessDesktop::HeadlessDesktop(std::unique_ptr<Storage> storage, WindowRegistry* registry)
    : Desktop(storage->loop, registry), storage_(std::move(storage)), clock_(storage_->clock) {}

std::unique_ptr<WindowBackend> HeadlessDesktop::CreateWindowBackend(FrameWindow&) {
    return std::make_unique<HeadlessBackend>();
}

HeadlessBackend* HeadlessDesktop::BackendOf(const FrameWindow& window) const {
    return dynamic_cast<HeadlessBackend*>(window.Backend());
}

int HeadlessDesktop::MessageBoxA(HWND owner, const std::string& text, const std::string& caption,
                                 UINT type) {
    messageBoxes.push_back({owner, text, caption, type});
    // Answers at once with OK, whichever buttons the type asks for.
    return IDOK;
}

int HeadlessDesktop::GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return screenWidth;
    if (index == SM_CYSCREEN) return screenHeight;
    return 0;
}

short HeadlessDesktop::GetKeyState(int vk) {
    return std::find(keysDown.begin(), keysDown.end(), vk) != keysDown.end()
               ? static_cast<short>(0x80)
               : 0;
}

int HeadlessDesktop::Run() {
    while (!Loop().QuitRequested()) {
        auto due = Loop().NextTimerDue();
        Loop().RunPending();
        if (Loop().QuitRequested()) break;
        if (!due) break;  // nothing will ever happen again
        // With the clock at 0 and a timer due at 50, this round jumps to 50 and the next one fires
        // it. The clock never moves back.
        if (*due > clock_.NowMs()) clock_.Set(*due);
    }
    return Loop().ExitCode();
}
