// Small CD images whose samples tell where they came from: the stereo frame at disc frame g
// holds g's low 16 bits on the left and its high bits on the right, so any frame heard can be
// traced back to its disc position. Data sectors are filled with 0x7F bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cdd/engine/audio_output.h"

struct FixtureTrack {
    bool audio = true;
    std::uint32_t sectors = 0;
};

// A fresh folder under the test's temporary folder.
std::string FixtureFolder(const std::string& name);
// Writes <folder>/<stem>.bin and <stem>.cue (one FILE) and returns the sheet's path.
std::string WriteCueImage(const std::string& folder, const std::string& stem,
                          const std::vector<FixtureTrack>& tracks);
// The bytes of `frames` frames starting at disc frame `first`, as the image holds them.
std::vector<std::uint8_t> PatternFrames(std::uint64_t first, std::uint64_t frames);
// Disc frame carried by the frame at `offset` bytes of a stream.
std::uint64_t FrameIndexAt(const std::vector<std::uint8_t>& bytes, std::size_t frame);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Polls `done` every millisecond for at most `limit`; true as soon as it holds. For conditions
// of other threads and processes, which no virtual clock drives.
template <class F>
bool Until(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
