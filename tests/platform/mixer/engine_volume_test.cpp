// The software stage end to end: the panel's steps and mute reach the samples the CD-audio
// engine writes to its output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cdd/engine/cd_engine.h"
#include "platform/cdaudio/software_volume.h"
#include "platform/mixer/software_mixer.h"
#include "support/fake_output.h"
#include "support/mixer_fixture.h"

namespace {

constexpr std::int16_t LEFT = 20000;
constexpr std::int16_t RIGHT = -12000;
constexpr std::uint32_t SECTORS = 75;

// One second of a constant left and right sample.
class ConstantDisc final : public DiscSource {
public:
    ConstantDisc() {
        toc_.tracks.push_back({true, 0, SECTORS});
        toc_.leadOutSector = SECTORS;
    }
    const DiscToc& Toc() const override { return toc_; }
    bool ReadSectors(std::uint32_t, std::uint32_t count, std::uint8_t* out) override {
        const std::int16_t frame[2] = {LEFT, RIGHT};
        for (std::size_t i = 0; i < std::size_t(count) * FRAMES_PER_SECTOR; ++i) {
            std::memcpy(out + i * sizeof frame, frame, sizeof frame);
        }
        return true;
    }
    bool Present() const override { return true; }

private:
    DiscToc toc_;
};

std::shared_ptr<FakeOutput::Shared> MakeCapture() {
    auto shared = std::make_shared<FakeOutput::Shared>();
    shared->hearAtOnce = true;
    return shared;
}

// What the CD-audio client does in the service, minus the connection.
struct EngineStage final : SoftwareVolume {
    CdEngine& engine;
    explicit EngineStage(CdEngine& e) : engine(e) {}
    int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) override {
        engine.SetVolume(left, right, mute);
        return 1;
    }
};

struct EngineVolumeTest : ::testing::Test {
    std::shared_ptr<FakeOutput::Shared> captured = MakeCapture();
    CdEngine engine{[this] { return std::make_unique<FakeOutput>(captured); }};
    EngineStage stage{engine};
    SoftwareMixer mixer{&stage};
    PanelParts panel;
    VolumeControl volume{panel.state, panel.settings, panel.lcd, mixer, panel.window};

    // Plays the disc from its start and returns what the engine wrote. The engine's worker runs
    // on its own thread in real time; the wait is bounded.
    std::vector<std::int16_t> PlayAndCapture() {
        {
            std::lock_guard lock(captured->mutex);
            captured->heard.clear();
        }
        EXPECT_TRUE(engine.Seek(0));
        EXPECT_TRUE(engine.Play());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard lock(captured->mutex);
                if (captured->heard.size() >= std::size_t(SECTORS) * FRAMES_PER_SECTOR * 4 ||
                    std::chrono::steady_clock::now() > deadline) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        engine.Stop();
        std::lock_guard lock(captured->mutex);
        std::vector<std::int16_t> samples(captured->heard.size() / 2);  // interleaved left, right
        if (!samples.empty())
            std::memcpy(samples.data(), captured->heard.data(), samples.size() * 2);
        return samples;
    }

    static void ExpectEveryFrame(const std::vector<std::int16_t>& samples, std::int16_t left,
                                 std::int16_t right) {
        ASSERT_FALSE(samples.empty());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            if (samples[i] != left || samples[i + 1] != right) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "first frame " << samples[0] << "," << samples[1];
    }
};

TEST_F(EngineVolumeTest, PanelStepsAndMuteScaleTheSamplesTheEngineWrites) {
    engine.Load(std::make_unique<ConstantDisc>());
    ASSERT_EQ(volume.InitMixer(), 1);
    ASSERT_EQ(panel.state.volumeLeft, 8u);

    volume.VolumeUp();  // the top level is unity gain
    ExpectEveryFrame(PlayAndCapture(), LEFT, RIGHT);

    for (int i = 0; i < 4; ++i) volume.VolumeDown();
    ASSERT_EQ(panel.state.volumeLeft, 4u);
    // Level 4 writes 32768 of 65535: about half.
    ExpectEveryFrame(PlayAndCapture(), LEFT * 32768 / 65535, RIGHT * 32768 / 65535);

    volume.ToggleMute();
    ExpectEveryFrame(PlayAndCapture(), 0, 0);

    volume.ToggleMute();
    volume.VolumeDown();  // level 3: 24576
    ExpectEveryFrame(PlayAndCapture(), LEFT * 24576 / 65535, RIGHT * 24576 / 65535);
}

}  // namespace
