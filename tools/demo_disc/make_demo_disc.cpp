// Writes the demo disc: three short pieces of plucked-string music and one data track, as one
// raw BIN with its CUE sheet, so that a machine without a CD drive still has a mixed disc.
// Usage: make_demo_disc <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Synthesizes each piece in memory, appends it to the BIN as 16-bit stereo and adds a track with
// its start time to the CUE text, then writes the data sectors behind the music. main keeps a
// running sector count that supplies both the CUE times and the addresses inside the data sectors,
// so whatever goes into the BIN must be whole sectors of 2352 bytes. Render guarantees that for
// audio by padding with silence.
constexpr int RATE = 44100;
// Stereo frames in one sector: 44100 / 75 sectors a second = 588, and 588 frames of 4 bytes fill
// 2352 bytes.
constexpr int SECTOR_FRAMES = 588;
constexpr double PI = 3.14159265358979323846;

// Note 69 is 440 Hz and every 12 notes double it: 57 gives 220, 81 gives 880.
double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Piece {
    int seconds;
    int tonic;                             // MIDI note of the key
    double beatSec;                        // length of one arpeggio step
    std::vector<std::vector<int>> chords;  // scale-degree offsets from the tonic, one chord per bar
};

// A plucked string (Karplus-Strong): a burst of noise through a damped delay line.
class Pluck {
public:
    // The line holds about one period of the note, and its length sets the pitch: 440 Hz gives 100
    // + 1 = 101 samples. The added one also keeps it from being empty. The generator is shared by
    // all notes of a piece, so their order affects the sound.
    Pluck(double hz, std::mt19937& rng) : line_(std::size_t(RATE / hz) + 1) {
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        for (auto& v : line_) v = d(rng);
    }
    double Next() {
        double out = line_[at_];
        std::size_t next = (at_ + 1) % line_.size();
        // Averaging neighbours dulls the noise a little on each pass, and the factor 0.996 makes
        // the note die away.
        line_[at_] = 0.996 * 0.5 * (line_[at_] + line_[next]);
        at_ = next;
        return out;
    }

private:
    std::vector<double> line_;
    std::size_t at_ = 0;
};

// Appends interleaved left and right samples to `out`. Notes outlast their step, so everything is
// added into the two buffers and converted to integers only at the end.
void Render(const Piece& piece, std::uint32_t seed, std::vector<std::int16_t>* out) {
    const std::size_t frames = std::size_t(piece.seconds) * RATE;
    std::vector<double> left(frames), right(frames);
    std::mt19937 rng(seed);
    // A beatSec of 0.25 gives 11025 frames, so a bar of 8 steps lasts 2 seconds and four chords
    // repeat every 8.
    const std::size_t step = std::size_t(piece.beatSec * RATE);
    const std::size_t stepsPerBar = 8;
    const int pattern[8] = {0, 1, 2, 1, 3, 2, 1, 2};
    for (std::size_t s = 0; s * step < frames; ++s) {
        const auto& chord = piece.chords[(s / stepsPerBar) % piece.chords.size()];
        const int degree = pattern[s % stepsPerBar];
        // The modulo keeps the index inside chords of fewer than four notes. Pattern value 3 is
        // raised an octave: tonic 60 with offset 12 becomes note 84.
        const int midi =
            piece.tonic + chord[std::size_t(degree) % chord.size()] + (degree == 3 ? 12 : 0);
        Pluck pluck(NoteHz(midi), rng);
        // Moves successive notes around between 0.3 and 0.7; s * 5 modulo 8 visits all eight
        // places before repeating.
        const double pan = 0.3 + 0.4 * ((s * 5) % 8) / 7.0;
        const std::size_t start = s * step;
        // A note rings for at most two seconds and is cut at the end of the piece. The loop
        // condition keeps start below frames, so the subtraction cannot wrap.
        const std::size_t len = std::min<std::size_t>(RATE * 2, frames - start);
        for (std::size_t i = 0; i < len; ++i) {
            double v = pluck.Next() * 0.35;
            left[start + i] += v * (1.0 - pan);
            right[start + i] += v * pan;
        }
        // A soft bass note under every bar.
        if (s % stepsPerBar == 0) {
            const double hz = NoteHz(piece.tonic + chord[0] - 24);
            const std::size_t barLen = std::min<std::size_t>(step * stepsPerBar, frames - start);
            for (std::size_t i = 0; i < barLen; ++i) {
                double t = double(i) / RATE;
                // Rises over an eighth of a second, which avoids a click, then decays.
                double env = std::min(1.0, t * 8.0) * std::exp(-t * 0.8);
                double v =
                    0.12 * env * (std::sin(2 * PI * hz * t) + 0.3 * std::sin(4 * PI * hz * t));
                left[start + i] += v;
                right[start + i] += v;
            }
        }
    }
    // A short echo for some space, then fades at both ends.
    const std::size_t echo = std::size_t(0.23 * RATE);
    // Works forward in place, so the earlier samples it adds already contain their own echo: the
    // sound repeats every 0.23 s, crossing sides and dropping to a quarter each time.
    for (std::size_t i = echo; i < frames; ++i) {
        left[i] += 0.25 * right[i - echo];
        right[i] += 0.25 * left[i - echo];
    }
    for (std::size_t i = 0; i < frames; ++i) {
        double t = double(i) / RATE, rest = double(frames - i) / RATE;
        // Half a second of fade-in and two seconds of fade-out; at t = 0.25 the factor is 0.5.
        double fade = std::min({1.0, t / 0.5, rest / 2.0});
        // tanh stays within -1 and 1, so loud sums are rounded off and the result never leaves the
        // 16-bit range.
        auto clip = [](double v) { return std::int16_t(std::lround(std::tanh(v) * 30000.0)); };
        out->push_back(clip(left[i] * fade));
        out->push_back(clip(right[i] * fade));
    }
    while ((out->size() / 2) % SECTOR_FRAMES) out->push_back(0);
}

// A Mode 1 sector: sync, address, mode byte, then user data (EDC/ECC left zero; nothing here
// checks them).
void WriteDataSector(std::ofstream& bin, std::uint32_t lsn, const std::string& text) {
    unsigned char sector[2352] = {};
    for (int i = 1; i <= 10; ++i) sector[i] = 0xFF;
    // Two decimal digits in one byte, 59 becoming 0x59; v must be below 100.
    auto bcd = [](unsigned v) { return static_cast<unsigned char>((v / 10) << 4 | (v % 10)); };
    // Sector addresses in the header count from 150 sectors, or two seconds, before sector 0:
    // sector 6300 is written as 01:26:00.
    std::uint32_t msf = lsn + 150;
    sector[12] = bcd(msf / (75 * 60));
    sector[13] = bcd((msf / 75) % 60);
    sector[14] = bcd(msf % 75);
    sector[15] = 1;
    for (std::size_t i = 0; i < text.size() && i < 2048; ++i)
        sector[16 + i] = static_cast<unsigned char>(text[i]);
    bin.write(reinterpret_cast<const char*>(sector), sizeof sector);
}

// Gives a position within the BIN, without the 150 added in the sector header: 6300 becomes
// "01:24:00".
std::string Msf(std::uint32_t sectors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / (75 * 60), (sectors / 75) % 60,
                  sectors % 75);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_disc <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<Piece> pieces = {
        {28, 60, 0.22, {{0, 4, 7, 12}, {7, 11, 14, 19}, {9, 12, 16, 21}, {5, 9, 12, 17}}},
        {24, 57, 0.25, {{0, 3, 7, 12}, {5, 8, 12, 17}, {7, 10, 14, 19}, {3, 7, 10, 15}}},
        {32, 62, 0.19, {{0, 4, 7, 11}, {5, 9, 12, 16}, {2, 5, 9, 12}, {7, 11, 14, 17}}},
    };
    std::ofstream bin(folder / "demo.bin", std::ios::binary | std::ios::trunc);
    std::string cue = "REM Spindle demo disc\nFILE \"demo.bin\" BINARY\n";
    std::uint32_t sector = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::vector<std::int16_t> samples;
        // Fixed seeds, a different one for each piece, make repeated runs produce the same music.
        Render(pieces[i], 1234u + std::uint32_t(i), &samples);
        bin.write(reinterpret_cast<const char*>(samples.data()),
                  std::streamsize(samples.size() * 2));
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02zu AUDIO\n    INDEX 01 ", i + 1);
        cue += head + Msf(sector) + "\n";
        // Render left whole sectors, so the division is exact: 28 seconds are 2100 sectors and the
        // second track starts at 00:28:00.
        sector += std::uint32_t(samples.size() / 2 / SECTOR_FRAMES);
    }
    char head[64];
    std::snprintf(head, sizeof head, "  TRACK %02zu MODE1/2352\n    INDEX 01 ", pieces.size() + 1);
    cue += head + Msf(sector) + "\n";
    for (std::uint32_t i = 0; i < 300; ++i)
        WriteDataSector(bin, sector + i, "Spindle demo disc data track");
    std::ofstream(folder / "demo.cue", std::ios::trunc) << cue;
    // A failed write stays recorded in the stream, so one test here covers all writes to the BIN.
    return bin.good() ? 0 : 1;
}
