// Where the samples of a WAVE file are: 16-bit stereo PCM at 44.1 kHz, the only kind a CD holds.
#pragma once

#include <cstdint>
#include <string>

class ImageFile;

struct WaveData {
    std::uint64_t offset = 0;  // of the first sample byte in the file
    std::uint64_t bytes = 0;   // whole stereo frames only, never past the file's end
};

// False with *error set when the file is no such WAVE file.
bool FindWaveData(const ImageFile& file, WaveData* data, std::string* error);
