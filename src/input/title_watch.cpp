// One TITLES request per refresh; the texts are read only when their generation moved.
#include "input/title_watch.h"

bool TitleWatch::Refresh(bool now) {
    if (!source_ || (!now && !changed_)) return false;
    // Asked once per change even when the service cannot be reached: the next track, disc or
    // push asks again, so an absent service is not retried after every message.
    changed_ = false;
    DiscTitles read = titles_;
    if (!source_->GetDiscTitles(&read)) return false;
    const bool changed = read.generation != titles_.generation || read.disc != titles_.disc ||
                         read.tracks != titles_.tracks;
    titles_ = std::move(read);
    return changed;
}
