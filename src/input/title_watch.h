// The panel's copy of the disc's titles, kept up to date from the playback service without
// asking it more than once a second. Panel thread only.
#pragma once

#include <cstdint>

#include "framework/clock.h"
#include "platform/cdaudio/disc_titles.h"

class TitleWatch {
public:
    // `source` may be null: then there are never any titles.
    TitleWatch(DiscTitleSource* source, const Clock& clock) : source_(source), clock_(clock) {}

    // Asks the service again when `now` is set or a second has passed since it was last asked
    // (a lookup may have completed meanwhile). True when the titles changed.
    bool Refresh(bool now);
    const DiscTitles& Titles() const { return titles_; }

    static constexpr std::uint64_t kRefreshMs = 1000;

private:
    DiscTitleSource* source_;
    const Clock& clock_;
    DiscTitles titles_;
    std::uint64_t askedAtMs_ = 0;
    bool asked_ = false;
};
