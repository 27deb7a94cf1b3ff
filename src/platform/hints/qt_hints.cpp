/*
 * Keeps a text for each registered widget in tips_; after a change to the list or to shown_, Apply
 * sets every widget's tooltip again, to its text or to an empty string.
 */
#include "qt_hints.h"

int QtHints::TIPKIT32_Init() {
    ready_ = true;
    return 1;
}

int QtHints::TIPKIT32_Add(ButtonWindow window, const char* text, int flags) {
    if (!ready_ || !window || !text || flags != 0) return 0;
    auto* widget = static_cast<QWidget*>(window);
    for (Tip& tip : tips_) {
        if (tip.window == widget) {
            tip.text = QString::fromLocal8Bit(text);
            Apply();
            return 1;
        }
    }
    tips_.push_back({widget, QString::fromLocal8Bit(text)});
    Apply();
    return 1;
}

int QtHints::TIPKIT32_Show(int show) {
    if (!ready_) return 0;
    shown_ = show != 0;
    Apply();
    return 1;
}

void QtHints::TIPKIT32_DeInit() {
    shown_ = false;
    // Must run before the clear, while tips_ still names the widgets to blank.
    Apply();
    tips_.clear();
    ready_ = false;
}

void QtHints::Apply() {
    for (const Tip& tip : tips_) {
        // The QPointer is null once its widget is destroyed.
        if (tip.window) tip.window->setToolTip(shown_ ? tip.text : QString());
    }
}
