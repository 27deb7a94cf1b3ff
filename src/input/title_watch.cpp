// One TITLES request per refresh; the texts are read only when their generation moved.
#include "input/title_watch.h"

bool TitleWatch::Refresh(bool now) {
    if (!source_) return false;
    const std::uint64_t at = clock_.NowMs();
    if (!now && asked_ && at - askedAtMs_ < kRefreshMs) return false;
    asked_ = true;
    askedAtMs_ = at;
    DiscTitles read = titles_;
    if (!source_->GetDiscTitles(&read)) return false;
    const bool changed = read.generation != titles_.generation || read.disc != titles_.disc ||
                         read.tracks != titles_.tracks;
    titles_ = std::move(read);
    return changed;
}
