// Tooltip texts are replaced only when they change, since each replacement reaches the toolkit.
#include "input/title_hints.h"

namespace {

bool ShowsTitles(CommandCode command) {
    switch (command) {
        case CMD_PLAY:
        case CMD_PAUSE:
        case CMD_PLAY_PAUSE:
        case CMD_PLAY_STOP:
        case CMD_NEXT:
        case CMD_PREV:
            return true;
        default:
            return false;
    }
}

// Empty when the track is unknown or untitled, so the caller appends the result without a check.
// The leading newline sets the line under the skin's own hint.
std::string Line(const char* label, const DiscTitles& titles, std::uint16_t track) {
    const TrackTitle* t = titles.Track(track);
    if (!t || t->title.empty()) return {};
    const std::string& artist = t->performer.empty() ? titles.disc.performer : t->performer;
    std::string line = std::string("\n") + label + std::to_string(track) + "  " + t->title;
    if (!artist.empty()) line += " \xE2\x80\x93 " + artist;
    return line;
}

}  // namespace

std::string HintWithTitles(CommandCode command, const std::string& base, const DiscTitles& titles,
                           std::uint16_t track, std::uint16_t trackCount) {
    // Track 0 means no disc; a track beyond the count could only bring up a title that does not
    // belong.
    if (!ShowsTitles(command) || track == 0 || track > trackCount) return base;
    std::string text = base + Line("Now: ", titles, track);
    // The last track gets no Next line: with 12 tracks, track 11 names 12 and track 12 names none.
    if (track < trackCount) text += Line("Next: ", titles, std::uint16_t(track + 1));
    return text;
}

void TitleHints::Update(const DiscTitles& titles, std::uint16_t track, std::uint16_t trackCount) {
    // Entries pair with buttons_ by index. New ones start empty, which the loop takes as a sign to
    // fill in the skin's hint.
    shown_.resize(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const ButtonHint& b = buttons_[i];
        std::string text = HintWithTitles(b.command, b.text, titles, track, trackCount);
        // Unchanged skin hints are never added again: only the title buttons change.
        if (shown_[i].empty()) shown_[i] = b.text;
        if (text == shown_[i]) continue;
        hints_.TIPKIT32_Add(b.window, text.c_str(), 0);
        // Moved only after the call above has used the text's characters.
        shown_[i] = std::move(text);
    }
}
