// The panel's copy of the disc's titles, read from the playback service on a new track or disc
// and when the service has said its titles changed; never on a timer. Panel thread only.
#pragma once

#include "platform/cdaudio/disc_titles.h"

class TitleWatch {
public:
    // `source` may be null: then there are never any titles.
    explicit TitleWatch(DiscTitleSource* source) : source_(source) {}

    // The service pushed new titles (WM_TITLES_CHANGED): the next Refresh reads them.
    void Changed() { changed_ = true; }
    // Reads the titles when `now` is set (a new track or disc), on the first call, or after
    // Changed. True when the titles changed.
    bool Refresh(bool now);
    const DiscTitles& Titles() const { return titles_; }

private:
    DiscTitleSource* source_;
    DiscTitles titles_;
    bool changed_ = true;  // nothing read yet
};
