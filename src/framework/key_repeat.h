// Tells a key held down from keys pressed again: the X server repeats a held key as a release
// and a press with the same timestamp, and the toolkit does not always see the pair.
#pragma once

#include <optional>
#include <set>
#include <vector>

struct KeyStroke {
    bool down = false;       // a press, or else a release
    int key = 0;             // virtual-key code
    unsigned long time = 0;  // the window system's timestamp
    bool repeat = false;     // a press of a key that is already down

    bool operator==(const KeyStroke&) const = default;
};

// Holds each release back until the next stroke or Expire: a press of the same key with the
// same timestamp makes it a repeat, so the release is dropped and the press marked. Each call
// returns the strokes to hand on, in order.
class KeyRepeatFilter {
public:
    // markedRepeat: the toolkit already knows the stroke for a repeat.
    std::vector<KeyStroke> Press(int key, unsigned long time, bool markedRepeat);
    std::vector<KeyStroke> Release(int key, unsigned long time, bool markedRepeat);
    // The release held back, once no press can pair with it any more.
    std::vector<KeyStroke> Expire();
    // Keys released while the window had no focus are not known to be up: forget them all.
    std::vector<KeyStroke> Reset();
    bool Holding() const { return held_.has_value(); }

private:
    void HandOnHeld(std::vector<KeyStroke>& out);

    std::optional<KeyStroke> held_;
    std::set<int> down_;
};
