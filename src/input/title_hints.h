// The play and track-step buttons' tooltips with the titles of the track playing and the next
// one added under the skin's own hint. Panel thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/skin_button_loader.h"
#include "core/command_codes.h"
#include "platform/cdaudio/disc_titles.h"
#include "platform/hints/hints.h"

// `base` with "Now: 3 Title - Artist" and "Next: 4 Title - Artist" lines for the buttons of
// play, pause and the track steps; `base` alone for other buttons and where no title is known.
std::string HintWithTitles(CommandCode command, const std::string& base, const DiscTitles& titles,
                           std::uint16_t track, std::uint16_t trackCount);

class TitleHints {
public:
    explicit TitleHints(Hints& hints) : hints_(hints) {}
    // The tooltips the skin's buttons were given.
    void Use(std::vector<ButtonHint> buttons) { buttons_ = std::move(buttons); }
    // Gives the buttons the texts for this track (0: no disc); cheap when nothing changed.
    void Update(const DiscTitles& titles, std::uint16_t track, std::uint16_t trackCount);

private:
    Hints& hints_;
    std::vector<ButtonHint> buttons_;
    std::vector<std::string> shown_;
};
