/*
 * Checks the ALSA mixer against a running sound server, with pactl as an independent second view.
 * Tests set the sink with pactl and read it through the mixer, or write through the mixer and look
 * for the numbers in pactl's report. Some tests put a VolumeControl and a test panel on top, so
 * that a change travels from the server through the mixer to the panel's state and LCD. The server
 * is shared, so SetUp resets the sink before it opens a fresh mixer for each test.
 */
#include "platform/mixer/alsa_mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/mixer_factory.h"
#include "support/mixer_fixture.h"
#include "support/pulse_server.h"

namespace {

// One sound server for the suite; each test starts from full volume, not muted.
class AlsaMixerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PulseServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without a sound
        // server reports skipped tests, not failed ones.
        if (!server_->Failure().empty()) GTEST_SKIP() << "no sound server: " << server_->Failure();
        // One test moves the default sink, and the mixer opened below follows whichever sink is
        // the default, so this has to come before Open.
        Pactl("set-default-sink " + std::string(PulseServer::SINK));
        Pactl("set-sink-volume " + std::string(PulseServer::SINK) + " 65536");
        Pactl("set-sink-mute " + std::string(PulseServer::SINK) + " 0");
        mixer_ = AlsaMixer::Open(PulseServer::ALSA_NAME);
        ASSERT_NE(mixer_, nullptr);
    }

    // A failed assertion leaves only this helper. The test is marked as failed, but its body
    // carries on after the call.
    static void Pactl(const std::string& args) {
        bool ok = false;
        server_->Pactl(args, &ok);
        ASSERT_TRUE(ok) << "pactl " << args;
    }
    static std::string PactlOutput(const std::string& args) { return server_->Pactl(args); }

    // Runs the panel's loop until `done` holds or `limit` of real time has passed: the change
    // comes from another process and the mixer's own thread, outside virtual time.
    static bool PumpUntil(PanelParts& panel, const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The loop runs before the condition is tested, so done sees the effects of messages
            // that were already waiting.
            panel.desktop.RunPending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::uint32_t values_[MIXER_MAX_CHANNELS] = {};
    std::uint32_t channels_ = 0;
    std::unique_ptr<AlsaMixer> mixer_;
    static PulseServer* server_;
};

PulseServer* AlsaMixerTest::server_ = nullptr;

TEST_F(AlsaMixerTest, MasterShowsTheCardsRangeChannelsAndSwitch) {
    // min starts at 1 so that the expected 0 can only come from the call.
    std::uint32_t max = 0, min = 1, step = 0;
    ASSERT_EQ(mixer_->LvlKit_GetValueInfo(0, MIXER_CONTROL_VOLUME, &max, &min, &step), 1);
    EXPECT_EQ(min, 0u);
    EXPECT_EQ(max, 65536u);
    ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values_, &channels_), 1);
    EXPECT_EQ(channels_, 2u);
    EXPECT_EQ(values_[0], 65536u);
    // The switch reads as a single channel, with 0 for not muted, although the volume has two.
    ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_MUTE, values_, &channels_), 1);
    EXPECT_EQ(values_[0], 0u);
    EXPECT_EQ(channels_, 1u);
    EXPECT_EQ(mixer_->LvlKit_IsControlTypeAvailable(0, MIXER_CONTROL_VOLUME), 1);
    EXPECT_EQ(mixer_->LvlKit_GetValue(1, MIXER_CONTROL_VOLUME, values_, &channels_), 0);
}

TEST_F(AlsaMixerTest, WritesReachTheSoundServer) {
    // The sides differ so that swapped channels would be noticed.
    const std::uint32_t stereo[MIXER_MAX_CHANNELS] = {32768, 16384};
    ASSERT_EQ(mixer_->LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, stereo, 2), 1);
    const std::string seen = PactlOutput("get-sink-volume " + std::string(PulseServer::SINK));
    EXPECT_NE(seen.find("front-left: 32768"), std::string::npos) << seen;
    EXPECT_NE(seen.find("front-right: 16384"), std::string::npos) << seen;
    ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values_, &channels_), 1);
    EXPECT_EQ(values_[0], 32768u);
    EXPECT_EQ(values_[1], 16384u);

    // Only the first value counts, because the write passes a channel count of 1. It goes to both
    // channels, so the 0 beside it is not used.
    const std::uint32_t tooLoud[MIXER_MAX_CHANNELS] = {900000, 0};
    ASSERT_EQ(mixer_->LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, tooLoud, 1), 1);
    ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values_, &channels_), 1);
    EXPECT_EQ(values_[0], 65536u) << "clamped to the maximum, not ignored";
    EXPECT_EQ(values_[1], 65536u) << "one value sets both channels";

    const std::uint32_t muted[MIXER_MAX_CHANNELS] = {1, 0};
    ASSERT_EQ(mixer_->LvlKit_SetValue(0, MIXER_CONTROL_MUTE, muted, 1), 1);
    EXPECT_NE(PactlOutput("get-sink-mute " + std::string(PulseServer::SINK)).find("yes"),
              std::string::npos);
    ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_MUTE, values_, &channels_), 1);
    EXPECT_EQ(values_[0], 1u);
}

TEST_F(AlsaMixerTest, MonoAndSurroundCardsShowAsOneOrTwoChannels) {
    struct Case {
        const char* sink;
        std::uint32_t channels;
        // The space after each number keeps 16384 from matching the start of a longer one such as
        // 163840.
        std::vector<std::string> expected;  // in the server's report of the sink's volume
    };
    const Case cases[] = {
        {PulseServer::MONO_SINK, 1, {"mono: 16384 "}},
        // Left-side channels take the left value, right-side ones the right, centre and woofer
        // the louder of the two.
        {PulseServer::SURROUND_SINK,
         2,
         {"front-left: 16384 ", "front-right: 32768 ", "rear-left: 16384 ", "rear-right: 32768 ",
          "front-center: 32768 ", "lfe: 32768 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink);
        Pactl("set-default-sink " + std::string(c.sink));
        // The mixer from SetUp was opened on the earlier default sink, so each case opens its own
        // after the switch.
        auto mixer = AlsaMixer::Open(PulseServer::ALSA_NAME);
        ASSERT_NE(mixer, nullptr);
        ASSERT_EQ(mixer->LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values_, &channels_), 1);
        EXPECT_EQ(channels_, c.channels);
        const std::uint32_t written[MIXER_MAX_CHANNELS] = {16384, 32768};
        // The count just read is passed back, so the mono sink takes only 16384 and the surround
        // sink takes both values.
        ASSERT_EQ(mixer->LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, written, channels_), 1);
        const std::string seen = PactlOutput("get-sink-volume " + std::string(c.sink));
        for (const auto& part : c.expected) {
            EXPECT_NE(seen.find(part), std::string::npos) << part << " in " << seen;
        }
    }
}

TEST_F(AlsaMixerTest, AChangeMadeElsewhereReachesThePanelAndItsLcd) {
    PanelParts panel;
    // Declared after panel because it works on the panel's parts and so has to be destroyed before
    // them.
    VolumeControl volume(panel.state, panel.settings, panel.lcd, *mixer_, panel.window);
    panel.window.volume = &volume;
    ASSERT_EQ(volume.InitMixer(), 1);
    // The range of 65536 is divided into 8 levels of 8192, so full volume is level 8.
    ASSERT_EQ(volume.volumeStep, 8192u);
    ASSERT_EQ(panel.state.volumeLeft, 8u);

    // Two values set left and right apart: 32768 / 8192 = 4 and 8192 / 8192 = 1, the levels
    // awaited below.
    Pactl("set-sink-volume " + std::string(PulseServer::SINK) + " 32768 8192");
    EXPECT_TRUE(PumpUntil(
        panel, [&] { return panel.state.volumeLeft == 4 && panel.state.volumeRight == 1; }))
        << "levels " << panel.state.volumeLeft << "," << panel.state.volumeRight;
    // One change on the server may be reported more than once, so only a lower bound is checked.
    EXPECT_GE(panel.window.mixerChanges, 1);
    ASSERT_GE(panel.lcd.invalidatedRects.size(), 2u);
    EXPECT_EQ(panel.lcd.invalidatedRects.back(), VOLUME_RECT);

    Pactl("set-sink-mute " + std::string(PulseServer::SINK) + " 1");
    EXPECT_TRUE(PumpUntil(panel, [&] { return panel.state.muteOn != 0; }));

    // The panel's own step lands on the server from the levels it shows.
    volume.VolumeUp();
    // Each side moves up by one from its own level and the balance is kept: 4 to 5 is 5 * 8192 =
    // 40960, 1 to 2 is 16384.
    EXPECT_EQ(panel.state.volumeLeft, 5u);
    EXPECT_EQ(panel.state.volumeRight, 2u);
    const std::string seen = PactlOutput("get-sink-volume " + std::string(PulseServer::SINK));
    EXPECT_NE(seen.find("front-left: 40960"), std::string::npos) << seen;
    EXPECT_NE(seen.find("front-right: 16384"), std::string::npos) << seen;
    // The mixer belongs to the fixture and outlives the panel, so its reports must be stopped
    // before the panel goes out of scope.
    volume.DeInit();
}

TEST_F(AlsaMixerTest, AVolumeAboveTheMaximumShowsAboveTheTopLevelAndStepsDownFromThere) {
    const std::string sink = PulseServer::SINK;
    Pactl("set-sink-volume " + sink + " 98304");  // 150%, as a sound server allows
    // The server's news reaches the mixer's control on its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        ASSERT_EQ(mixer_->LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values_, &channels_), 1);
        // Running out of time only ends the wait. The checks after the loop then fail and show the
        // value last read.
        if (values_[0] == 98304u || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(values_[0], 98304u) << "read as it is, not as the maximum";
    EXPECT_EQ(values_[1], 98304u);

    PanelParts panel;
    VolumeControl volume(panel.state, panel.settings, panel.lcd, *mixer_, panel.window);
    panel.window.volume = &volume;
    ASSERT_EQ(volume.InitMixer(), 1);
    ASSERT_EQ(volume.volumeStep, 8192u);
    // The step still comes from the normal maximum, so 98304 / 8192 gives level 12, above the
    // usual top of 8.
    EXPECT_EQ(panel.state.volumeLeft, 12u);
    EXPECT_EQ(panel.state.volumeRight, 12u);
    volume.VolumeDown();
    EXPECT_EQ(panel.state.volumeLeft, 11u);
    std::string seen = PactlOutput("get-sink-volume " + sink);
    // Stepping down goes from 12 to 11, and 11 * 8192 = 90112 is written: the level is not pulled
    // back to 8 first.
    EXPECT_NE(seen.find("front-left: 90112 "), std::string::npos) << seen;
    EXPECT_NE(seen.find("front-right: 90112 "), std::string::npos) << seen;

    // Nothing goes beyond what the server held: the control's reading may lag a write.
    const std::uint32_t louder[MIXER_MAX_CHANNELS] = {900000, 900000};
    ASSERT_EQ(mixer_->LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, louder, 2), 1);
    seen = PactlOutput("get-sink-volume " + sink);
    for (const char* channel : {"front-left: ", "front-right: "}) {
        const auto at = seen.find(channel);
        ASSERT_NE(at, std::string::npos) << seen;
        // strtol stops at the first character that is not a digit, so it yields just the number
        // after the channel's label.
        const long value = std::strtol(seen.c_str() + at + std::strlen(channel), nullptr, 10);
        EXPECT_GE(value, 90112) << seen;
        EXPECT_LE(value, 98304) << seen;
    }
    volume.VolumeUp();
    // From above the top, a step up lands on level 8 and does not go on to 12. The value written
    // for it is 65535, one less than 8 * 8192.
    EXPECT_EQ(panel.state.volumeLeft, 8u);
    seen = PactlOutput("get-sink-volume " + sink);
    EXPECT_NE(seen.find("front-left: 65535 "), std::string::npos) << seen;
    volume.DeInit();
}

TEST_F(AlsaMixerTest, NoMessageAfterDeInitAndNoHangWhenDestroyedListening) {
    PanelParts panel;
    HWND hwnd = panel.window.GetSafeHwnd();
    ASSERT_EQ(mixer_->LvlKit_Init(hwnd, WM_MIXER_CHANGE), 1);
    // The refusal leaves the mixer listening, which is why the next call with the right window
    // still succeeds.
    EXPECT_EQ(mixer_->LvlKit_DeInit(nullptr), 0) << "not the window it reports to";
    EXPECT_EQ(mixer_->LvlKit_DeInit(hwnd), 1);
    Pactl("set-sink-volume " + std::string(PulseServer::SINK) + " 1000");
    // That nothing arrives can only be shown by waiting, so this call is expected to use up its
    // whole half second.
    EXPECT_FALSE(PumpUntil(
        panel, [&] { return panel.window.mixerChanges > 0; }, std::chrono::milliseconds(500)));

    // Started again, then dropped while its thread waits for events.
    ASSERT_EQ(mixer_->LvlKit_Init(hwnd, WM_MIXER_CHANGE), 1);
    // Starting again while already started succeeds as well.
    ASSERT_EQ(mixer_->LvlKit_Init(hwnd, WM_MIXER_CHANGE), 1);
    Pactl("set-sink-volume " + std::string(PulseServer::SINK) + " 2000");
    // The counter was still 0 until here, so any count proves that the restarted thread is
    // delivering.
    EXPECT_TRUE(PumpUntil(panel, [&] { return panel.window.mixerChanges > 0; }));
    // Destroying the mixer without DeInit has to end its thread. If it did not, the test would
    // hang here.
    mixer_.reset();
}

TEST_F(AlsaMixerTest, TheFactoryPicksTheCardMixerWhenMasterIsThere) {
    // The variable names the device for the factory to open. It is removed right after the call,
    // so that later tests in the process do not inherit it.
    setenv("SPINDLE_MIXER", PulseServer::ALSA_NAME, 1);
    // No software stage is passed, so the card mixer is the only useful result.
    auto mixer = CreateMixer(nullptr);
    unsetenv("SPINDLE_MIXER");
    EXPECT_NE(dynamic_cast<AlsaMixer*>(mixer.get()), nullptr);
}

}  // namespace
