// A hint library that records the tooltips it is given.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/hints/hints.h"
#include "support/call_log.h"

// added and addFlags grow together, so the same index in both describes one tooltip.
class RecordingHints final : public Hints {
public:
    // Without a log the tooltips are still stored, but the Init, Show and DeInit calls leave no
    // trace.
    explicit RecordingHints(CallLog* log = nullptr) : log_(log) {}
    int TIPKIT32_Init() override {
        Log("TIPKIT32_Init");
        return 1;
    }
    int TIPKIT32_Add(ButtonWindow window, const char* text, int flags) override {
        // Null text is treated as empty both in the log and in the stored pair, since a
        // std::string cannot be built from null.
        Log("TIPKIT32_Add(" + std::string(text ? text : "") + ")");
        added.push_back({window, text ? text : ""});
        addFlags.push_back(flags);
        return 1;
    }
    int TIPKIT32_Show(int show) override {
        Log("TIPKIT32_Show(" + std::to_string(show) + ")");
        return 1;
    }
    void TIPKIT32_DeInit() override { Log("TIPKIT32_DeInit"); }

    std::vector<std::pair<ButtonWindow, std::string>> added;
    std::vector<int> addFlags;

private:
    void Log(std::string call) {
        if (log_) log_->Add(std::move(call));
    }
    CallLog* log_;
};
