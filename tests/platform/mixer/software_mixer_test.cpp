/*
 * Checks the software mixer against a stage that records settings instead of playing sound. A
 * write to either control goes to the stage as a complete setting of left, right and mute, and the
 * mixer keeps the new values only if the stage accepts them. Later tests add a panel and its
 * VolumeControl, whose steps reach the stage while the mixer's change messages come back through
 * the panel's loop. That loop has to be run before messages are counted.
 */
#include "platform/mixer/software_mixer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "platform/cdaudio/software_volume.h"
#include "platform/mixer/mixer_factory.h"
#include "support/mixer_fixture.h"

namespace {

// Stands in for the audio engine. It notes each attempted setting, even one it refuses, but
// changes current only for those it accepts. By default it cannot be read back, so the mixer
// starts from its own full volume.
struct RecordingStage final : SoftwareVolume {
    using Setting = std::tuple<std::uint32_t, std::uint32_t, bool>;
    std::vector<Setting> settings;
    bool refuse = false;
    bool readable = false;
    Setting current{65535, 65535, false};
    int SetSoftwareVolume(std::uint32_t left, std::uint32_t right, bool mute) override {
        // Noted before the refusal check, so settings counts attempts, not successes.
        settings.emplace_back(left, right, mute);
        if (refuse) return 0;
        current = {left, right, mute};
        return 1;
    }
    int GetSoftwareVolume(std::uint32_t* left, std::uint32_t* right, bool* mute) override {
        if (!readable) return 0;
        std::tie(*left, *right, *mute) = current;
        return 1;
    }
};

struct SoftwareMixerTest : ::testing::Test {
    RecordingStage stage;
    // The mixer keeps using the stage through this pointer, so stage has to be declared first.
    SoftwareMixer mixer{&stage};
    std::uint32_t values[MIXER_MAX_CHANNELS] = {};
    std::uint32_t channels = 0;

    // For writes that must succeed. Tests that expect a refusal call LvlKit_SetValue themselves.
    void Set(UINT type, std::uint32_t left, std::uint32_t right, std::uint32_t count) {
        const std::uint32_t v[MIXER_MAX_CHANNELS] = {left, right};
        ASSERT_EQ(mixer.LvlKit_SetValue(0, type, v, count), 1);
    }
};

TEST_F(SoftwareMixerTest, LooksLikeAStereoCardAtFullVolume) {
    std::uint32_t max = 0, min = 1, step = 0;
    ASSERT_EQ(mixer.LvlKit_GetValueInfo(0, MIXER_CONTROL_VOLUME, &max, &min, &step), 1);
    EXPECT_EQ(max, 65535u);
    EXPECT_EQ(min, 0u);
    ASSERT_EQ(mixer.LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values, &channels), 1);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(values[0], 65535u);
    EXPECT_EQ(values[1], 65535u);
    ASSERT_EQ(mixer.LvlKit_GetValue(0, MIXER_CONTROL_MUTE, values, &channels), 1);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(mixer.LvlKit_IsControlTypeAvailable(0, MIXER_CONTROL_VOLUME), 1);
    EXPECT_EQ(mixer.LvlKit_IsControlTypeAvailable(1, MIXER_CONTROL_VOLUME), 0);
    EXPECT_EQ(mixer.LvlKit_GetValue(1, MIXER_CONTROL_VOLUME, values, &channels), 0);
    EXPECT_EQ(mixer.LvlKit_GetValue(0, 2, values, &channels), 0);
}

TEST_F(SoftwareMixerTest, WritesReachTheStageWithTheOtherControlKept) {
    Set(MIXER_CONTROL_VOLUME, 32768, 8192, 2);
    Set(MIXER_CONTROL_MUTE, 1, 0, 1);
    Set(MIXER_CONTROL_VOLUME, 16384, 0, 1);      // one value sets both channels
    Set(MIXER_CONTROL_VOLUME, 70000, 65536, 2);  // beyond the range: clamped
    Set(MIXER_CONTROL_MUTE, 0, 0, 1);
    // Each entry holds both controls. The mute repeats 32768 and 8192, the single 16384 fills both
    // sides with the mute still on, 70000 and 65536 are both cut to 65535, and the last write
    // lifts only the mute.
    EXPECT_EQ(stage.settings, (std::vector<RecordingStage::Setting>{{32768, 8192, false},
                                                                    {32768, 8192, true},
                                                                    {16384, 16384, true},
                                                                    {65535, 65535, true},
                                                                    {65535, 65535, false}}));
    ASSERT_EQ(mixer.LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values, &channels), 1);
    EXPECT_EQ(values[0], 65535u);
}

TEST_F(SoftwareMixerTest, ARefusedStageKeepsTheOldValues) {
    Set(MIXER_CONTROL_VOLUME, 32768, 32768, 2);
    stage.refuse = true;
    const std::uint32_t v[MIXER_MAX_CHANNELS] = {0, 0};
    EXPECT_EQ(mixer.LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, v, 2), 0);
    EXPECT_EQ(mixer.LvlKit_SetValue(0, MIXER_CONTROL_MUTE, v + 1, 1), 0);
    ASSERT_EQ(mixer.LvlKit_GetValue(0, MIXER_CONTROL_VOLUME, values, &channels), 1);
    // The refused write of 0 left no trace: the mixer still reports what the stage last accepted.
    EXPECT_EQ(values[0], 32768u);
}

TEST_F(SoftwareMixerTest, StartsFromTheVolumeTheStageAlreadyHas) {
    PanelParts panel;
    stage.readable = true;
    // With steps of 8192, 24576 is level 3. The right value lies beyond 65535 and is cut to it,
    // which shows as the top level, 8.
    stage.current = {24576, 90000, true};  // left playing on by an earlier panel
    VolumeControl volume(panel.state, panel.settings, panel.lcd, mixer, panel.window);
    ASSERT_EQ(volume.InitMixer(), 1);
    EXPECT_EQ(panel.state.volumeLeft, 3u);
    EXPECT_EQ(panel.state.volumeRight, 8u) << "clamped to the range";
    EXPECT_TRUE(panel.state.muteOn);
    // InitMixer may read the stage but must not write to it, or starting a panel would alter the
    // sound already playing.
    EXPECT_TRUE(stage.settings.empty()) << "starting changes nothing that is heard";
}

TEST_F(SoftwareMixerTest, WithoutAStageItCannotStart) {
    SoftwareMixer none(nullptr);
    EXPECT_EQ(none.LvlKit_Init(nullptr, WM_MIXER_CHANGE), 0);
    const std::uint32_t v[MIXER_MAX_CHANNELS] = {1, 1};
    EXPECT_EQ(none.LvlKit_SetValue(0, MIXER_CONTROL_MUTE, v, 1), 0);
}

TEST_F(SoftwareMixerTest, EachWriteIsReportedToThePanelUntilDeInit) {
    PanelParts panel;
    HWND hwnd = panel.window.GetSafeHwnd();
    // Reports begin only with Init, which ties them to this window and message.
    ASSERT_EQ(mixer.LvlKit_Init(hwnd, WM_MIXER_CHANGE), 1);
    Set(MIXER_CONTROL_MUTE, 1, 0, 1);
    panel.desktop.RunPending();
    EXPECT_EQ(panel.window.mixerChanges, 1);

    stage.refuse = true;
    const std::uint32_t v[MIXER_MAX_CHANNELS] = {0, 0};
    mixer.LvlKit_SetValue(0, MIXER_CONTROL_MUTE, v, 1);
    panel.desktop.RunPending();
    EXPECT_EQ(panel.window.mixerChanges, 1) << "a refused write changed nothing";

    // Only the window given to Init can end the reports. The refused call leaves them running.
    EXPECT_EQ(mixer.LvlKit_DeInit(nullptr), 0);
    EXPECT_EQ(mixer.LvlKit_DeInit(hwnd), 1);
    stage.refuse = false;
    // The write itself still succeeds after DeInit, and only the message to the panel is gone.
    Set(MIXER_CONTROL_MUTE, 0, 0, 1);
    panel.desktop.RunPending();
    EXPECT_EQ(panel.window.mixerChanges, 1);
}

TEST_F(SoftwareMixerTest, ThePanelsStepsAndMuteDriveTheStage) {
    PanelParts panel;
    VolumeControl volume(panel.state, panel.settings, panel.lcd, mixer, panel.window);
    panel.window.volume = &volume;
    ASSERT_EQ(volume.InitMixer(), 1);
    EXPECT_EQ(panel.state.volumeLeft, 8u);
    EXPECT_EQ(panel.state.volumeRight, 8u);

    volume.VolumeDown();
    volume.VolumeDown();
    volume.ToggleMute();
    panel.desktop.RunPending();  // the echoes of the writes re-read the same values
    // From level 8 the steps write 7 * 8192 = 57344 and 6 * 8192 = 49152 to both sides, and the
    // mute repeats the last level. The three writes give the three messages counted below.
    EXPECT_EQ(stage.settings,
              (std::vector<RecordingStage::Setting>{
                  {57344, 57344, false}, {49152, 49152, false}, {49152, 49152, true}}));
    EXPECT_EQ(panel.window.mixerChanges, 3);
    EXPECT_EQ(panel.state.volumeLeft, 6u);
    EXPECT_TRUE(panel.state.muteOn);
    // The mixer is a fixture member and outlives this panel, so it must stop reporting to the
    // panel's window first.
    volume.DeInit();
}

TEST(MixerFactory, FallsBackToTheSoftwareStageWithoutACardMixer) {
    RecordingStage stage;
    // A device name that cannot be opened rules out the card mixer even on a machine that has one.
    setenv("SPINDLE_MIXER", "spindle_no_such_mixer_device", 1);
    auto mixer = CreateMixer(&stage);
    unsetenv("SPINDLE_MIXER");
    ASSERT_NE(dynamic_cast<SoftwareMixer*>(mixer.get()), nullptr);
    PanelParts panel;
    EXPECT_EQ(mixer->LvlKit_Init(panel.window.GetSafeHwnd(), WM_MIXER_CHANGE), 1);
    const std::uint32_t v[MIXER_MAX_CHANNELS] = {100, 200};
    EXPECT_EQ(mixer->LvlKit_SetValue(0, MIXER_CONTROL_VOLUME, v, 2), 1);
    // Exactly one setting: starting the mixer wrote nothing to the stage.
    EXPECT_EQ(stage.settings.size(), 1u);
    // The panel is declared after the mixer and is destroyed before it, so the reports are ended
    // while its window still exists.
    mixer->LvlKit_DeInit(panel.window.GetSafeHwnd());
}

}  // namespace
