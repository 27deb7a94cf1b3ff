// The real hint library: Qt tooltips on the button widgets.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "hints.h"

// GUI thread only.
class QtHints final : public Hints {
public:
    int TIPKIT32_Init() override;
    int TIPKIT32_Add(ButtonWindow window, const char* text, int flags) override;
    int TIPKIT32_Show(int show) override;
    void TIPKIT32_DeInit() override;

private:
    struct Tip {
        QPointer<QWidget> window;
        QString text;
    };
    void Apply();

    bool ready_ = false;
    bool shown_ = false;
    std::vector<Tip> tips_;
};
