// Pairs the X server's repeat strokes of a held key.
#include "framework/key_repeat.h"

// The key leaves down_ here, not in Release, so it counts as down for as long as its release is
// held.
void KeyRepeatFilter::HandOnHeld(std::vector<KeyStroke>& out) {
    if (!held_) return;
    down_.erase(held_->key);
    out.push_back(*held_);
    held_.reset();
}

std::vector<KeyStroke> KeyRepeatFilter::Press(int key, unsigned long time, bool markedRepeat) {
    std::vector<KeyStroke> out;
    // With a release of key 0x41 held from time 500, a press of 0x41 at 500 comes out alone, as a
    // repeat. At 501 the release goes out first and the press is new, unless marked.
    if (held_ && held_->key == key && held_->time == time) {
        held_.reset();  // the release was half of a repeat
        out.push_back({true, key, time, true});
        return out;
    }
    HandOnHeld(out);
    const bool repeat = markedRepeat || down_.count(key) != 0;
    down_.insert(key);
    out.push_back({true, key, time, repeat});
    return out;
}

std::vector<KeyStroke> KeyRepeatFilter::Release(int key, unsigned long time, bool markedRepeat) {
    std::vector<KeyStroke> out;
    if (markedRepeat) return out;  // the key stays down
    // There is one slot, so an earlier release goes out before this one takes it.
    HandOnHeld(out);
    held_ = KeyStroke{false, key, time, false};
    return out;
}

std::vector<KeyStroke> KeyRepeatFilter::Expire() {
    std::vector<KeyStroke> out;
    HandOnHeld(out);
    return out;
}

std::vector<KeyStroke> KeyRepeatFilter::Reset() {
    // Expire comes first so that a held release is still handed on.
    std::vector<KeyStroke> out = Expire();
    down_.clear();
    return out;
}
