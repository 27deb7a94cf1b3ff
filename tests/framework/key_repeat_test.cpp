// Held keys under X: the release/press pairs of a repeat become one press each, real releases
// pass unchanged.
#include "framework/key_repeat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int F8 = 0x77;
constexpr int NEXT = 0x22;

// One event from the toolkit: 'P' press, 'R' release, 'E' the pairing time ran out, 'F' focus
// lost.
struct Input {
    // A kind plus its data; 'E' and 'F' concern no single key, so they leave the other fields at
    // their defaults.
    char what;
    int key = 0;
    unsigned long time = 0;
    // Set when the toolkit itself has flagged the event as part of a repeat.
    bool marked = false;
};

struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<KeyStroke> expected;
};

KeyStroke Down(int key, unsigned long time, bool repeat = false) {
    return {true, key, time, repeat};
}
KeyStroke Up(int key, unsigned long time) {
    return {false, key, time, false};
}

// Runs one case through a new filter, so no held key carries over from another case. One event can
// yield no stroke or several, because a release may be kept back until the next event settles what
// it was; the strokes are joined in order. The result therefore shows their order and content, but
// not which event let them out.
std::vector<KeyStroke> Filtered(const std::vector<Input>& inputs) {
    KeyRepeatFilter filter;
    std::vector<KeyStroke> out;
    for (const Input& in : inputs) {
        std::vector<KeyStroke> now;
        switch (in.what) {
            case 'P':
                now = filter.Press(in.key, in.time, in.marked);
                break;
            case 'R':
                now = filter.Release(in.key, in.time, in.marked);
                break;
            case 'E':
                now = filter.Expire();
                break;
            case 'F':
                now = filter.Reset();
                break;
        }
        out.insert(out.end(), now.begin(), now.end());
    }
    return out;
}

// Makes a failed comparison readable. With F8 as 0x77, which is 119, a repeated press prints as
// "down 119@760 repeat; ".
std::string Describe(const std::vector<KeyStroke>& strokes) {
    std::string text;
    for (const KeyStroke& k : strokes) {
        text += (k.down ? "down " : "up ") + std::to_string(k.key) + "@" + std::to_string(k.time) +
                (k.repeat ? " repeat" : "") + "; ";
    }
    return text;
}

// A release and a press of the same key with equal times form a pair: the release disappears and
// the press becomes a repeat. With release at 150 and press at 151 both pass as real strokes. A
// press of another key at the same time lets the pending release out first, so the order stays up,
// then down.
TEST(KeyRepeatFilter, PairsOfTheSameTimestampAreRepeatsAndRealReleasesPass) {
    // Most cases end with 'E', as a final release may still be waiting for a partner. Once 'E' has
    // let a release out, a press with the same time is a new press, not a repeat. A second press
    // with no release between counts as a repeat, unless 'F' came first: NEXT pressed at 300 and
    // again at 400 after a focus loss gives two plain presses.
    const Case cases[] = {
        {"a tap", {{'P', F8, 100}, {'R', F8, 180}, {'E'}}, {Down(F8, 100), Up(F8, 180)}},
        {"a held key, pairs unmarked by the toolkit",
         {{'P', F8, 100},
          {'R', F8, 760},
          {'P', F8, 760},
          {'R', F8, 800},
          {'P', F8, 800},
          {'R', F8, 1500},
          {'E'}},
         {Down(F8, 100), Down(F8, 760, true), Down(F8, 800, true), Up(F8, 1500)}},
        {"pairs the toolkit already marked",
         {{'P', F8, 100}, {'R', F8, 760, true}, {'P', F8, 760, true}, {'R', F8, 900}, {'E'}},
         {Down(F8, 100), Down(F8, 760, true), Up(F8, 900)}},
        {"a quick second press is no repeat: its time differs",
         {{'P', F8, 100}, {'R', F8, 150}, {'P', F8, 151}, {'R', F8, 200}, {'E'}},
         {Down(F8, 100), Up(F8, 150), Down(F8, 151), Up(F8, 200)}},
        {"another key's press at the same time ends the first key's release",
         {{'P', F8, 100}, {'R', F8, 300}, {'P', NEXT, 300}, {'R', NEXT, 400}, {'E'}},
         {Down(F8, 100), Up(F8, 300), Down(NEXT, 300), Up(NEXT, 400)}},
        {"a release whose pair came too late is handed on",
         {{'P', NEXT, 100}, {'R', NEXT, 700}, {'E'}, {'P', NEXT, 700}},
         {Down(NEXT, 100), Up(NEXT, 700), Down(NEXT, 700)}},
        {"presses alone, as the server sends when it marks repeats itself",
         {{'P', NEXT, 100}, {'P', NEXT, 760}, {'P', NEXT, 800}, {'R', NEXT, 900}, {'E'}},
         {Down(NEXT, 100), Down(NEXT, 760, true), Down(NEXT, 800, true), Up(NEXT, 900)}},
        {"focus lost: the held release goes out and held keys are forgotten",
         {{'P', F8, 100}, {'R', F8, 200}, {'F'}, {'P', NEXT, 300}, {'F'}, {'P', NEXT, 400}},
         {Down(F8, 100), Up(F8, 200), Down(NEXT, 300), Down(NEXT, 400)}},
        {"a release with no press before it", {{'R', F8, 50}, {'E'}}, {Up(F8, 50)}},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures, since all cases share one comparison.
        SCOPED_TRACE(c.name);
        const std::vector<KeyStroke> got = Filtered(c.inputs);
        EXPECT_EQ(got, c.expected) << Describe(got);
    }
}

}  // namespace
