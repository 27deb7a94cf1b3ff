/*
 * Checks how VolumeControl turns mixer values into panel levels and back, and in which order it
 * calls the mixer. A typical test sets up the recording mixer, runs InitMixer, calls an operation
 * and then compares the recorded calls, the levels and mute flag in the player state, and the
 * rectangles invalidated on the LCD. InitMixer has to come first, because it sets the step that
 * the volume operations depend on. In the calls, control 0,0 is the volume and 0,1 the mute.
 */
#include "player/volume_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mixer_fixture.h"
#include "support/recording_mixer.h"

namespace {

using Calls = std::vector<std::string>;
using Rects = std::vector<Rect>;

// The members' order matters: volume is built from the panel and the mixer, so those are declared
// above it and outlive it. GoogleTest builds a new fixture for each test, so no level or failure
// flag carries over from one test to the next.
struct VolumeTest : ::testing::Test {
    PanelParts panel;
    PlayerState& state = panel.state;
    RecordingMixer mixer;
    VolumeControl volume{panel.state, panel.settings, panel.lcd, mixer, panel.window};

    // Initialises on the mixer as set up, then forgets what that took.
    void Init() {
        ASSERT_EQ(volume.InitMixer(), 1);
        mixer.calls.clear();
        panel.lcd.Clear();
    }
    // The levels are set after Init because InitMixer would overwrite them with those read from
    // the mixer. The mixer's own values stay as they were, so state and mixer may disagree until
    // the next write or read.
    void InitWithLevels(std::uint32_t left, std::uint32_t right) {
        Init();
        state.volumeLeft = left;
        state.volumeRight = right;
    }
    Calls VolumeWrites() const { return mixer.CallsStartingWith("LvlKit_SetValue(0,0"); }
};

TEST_F(VolumeTest, InitMixerStartsMessagesAndReadsMuteRangeAndVolumeInOrder) {
    mixer.mute = 1;
    mixer.volume = {65535, 32768};
    EXPECT_EQ(volume.InitMixer(), 1);
    EXPECT_EQ(mixer.calls, (Calls{"LvlKit_Init(1031)", "LvlKit_GetValue(0,1)",
                                  "LvlKit_IsControlTypeAvailable(0,0)", "LvlKit_GetValueInfo(0,0)",
                                  "LvlKit_GetValue(0,0)"}));
    EXPECT_EQ(mixer.window, panel.window.GetSafeHwnd());
    EXPECT_TRUE(state.muteOn);
    // The range holds 65535 - 0 + 1 = 65536 values, and an eighth of that is the step. 32768 then
    // reads as (32768 + 1) / 8192, rounded down to 4.
    EXPECT_EQ(volume.volumeStep, 8192u);
    EXPECT_EQ(state.volumeLeft, 8u);
    EXPECT_EQ(state.volumeRight, 4u);
    EXPECT_TRUE(panel.lcd.invalidatedRects.empty()) << "the first paint draws everything";
}

struct ReadCase {
    std::uint32_t min, max;
    std::uint32_t channels;
    std::uint32_t left, right;  // mixer values
    std::uint32_t step, levelLeft, levelRight;
};

TEST_F(VolumeTest, InitMixerTurnsMixerValuesIntoLevels) {
    // The expected step is (max - min + 1) / 8 and a level is (value - min + 1) / step, both
    // rounded down. For 100..8291 that is 8192 / 8 = 1024, and 4196 gives 4097 / 1024 = 4. The
    // added one puts 8191 at level 1 while 8190 is still 0.
    const ReadCase cases[] = {
        {0, 65535, 2, 65535, 32768, 8192, 8, 4},
        {0, 65535, 2, 8191, 8190, 8192, 1, 0},
        {0, 65535, 2, 0, 57343, 8192, 0, 7},
        {0, 65535, 1, 40960, 65535, 8192, 5, 0},  // mono: the right level is the panel's own
        {0, 15, 2, 15, 3, 2, 8, 2},
        {0, 9, 2, 9, 0, 1, 10, 1},  // a tiny range reads beyond the top level
        {0, 0, 2, 0, 0, 0, 0, 0},
        {0, 6, 2, 6, 6, 0, 0, 0},  // under 8 units: no levels at all
        {100, 8291, 2, 8291, 4196, 1024, 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " values " +
                     std::to_string(c.left) + "," + std::to_string(c.right));
        // New parts for each row, so that a level InitMixer leaves untouched shows as 0 and not as
        // the previous row's value. That matters for the mono and the zero-step rows.
        PanelParts parts;
        RecordingMixer m;
        m.min = c.min;
        m.max = c.max;
        m.volumeChannels = c.channels;
        m.volume = {c.left, c.right};
        VolumeControl v(parts.state, parts.settings, parts.lcd, m, parts.window);
        EXPECT_EQ(v.InitMixer(), 1);
        EXPECT_EQ(v.volumeStep, c.step);
        EXPECT_EQ(v.volumeChannels, c.channels);
        EXPECT_EQ(parts.state.volumeLeft, c.levelLeft);
        EXPECT_EQ(parts.state.volumeRight, c.levelRight);
    }
}

TEST_F(VolumeTest, InitMixerFailingAtAnyStepReturnsZero) {
    struct Case {
        const char* name;
        void (*breakIt)(RecordingMixer&);
        std::size_t callsMade;
        // 0 in the last row as well: the range was read by then, but the step isn't kept when the
        // volume read fails.
        std::uint32_t step;
    };
    const Case cases[] = {
        {"init", [](RecordingMixer& m) { m.failInit = true; }, 1, 0},
        {"mute read", [](RecordingMixer& m) { m.failGetMute = true; }, 2, 0},
        {"no volume control", [](RecordingMixer& m) { m.hasVolume = false; }, 3, 0},
        {"range", [](RecordingMixer& m) { m.failInfo = true; }, 4, 0},
        {"volume read", [](RecordingMixer& m) { m.failGetVolume = true; }, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelParts parts;
        RecordingMixer m;
        m.volume = {65535, 65535};
        c.breakIt(m);
        VolumeControl v(parts.state, parts.settings, parts.lcd, m, parts.window);
        EXPECT_EQ(v.InitMixer(), 0);
        EXPECT_EQ(m.calls.size(), c.callsMade);
        EXPECT_EQ(v.volumeStep, c.step);
        EXPECT_EQ(parts.state.volumeLeft, 0u);
        // With no step the volume keys do nothing; mute still tries its write.
        v.VolumeUp();
        v.VolumeDown();
        v.ToggleMute();
        EXPECT_TRUE(m.CallsStartingWith("LvlKit_SetValue(0,0").empty());
        EXPECT_EQ(m.CallsStartingWith("LvlKit_SetValue(0,1").size(), 1u);
    }
}

TEST_F(VolumeTest, StepsWriteTheValueOfTheNewLevelOfEachChannel) {
    struct Case {
        std::uint32_t left, right;
        bool up;
        const char* written;
        std::uint32_t newLeft, newRight;
    };
    // A level is written as level * 8192, except that 8 is written as the maximum 65535, since
    // 65536 would be out of range. The channels move separately and stop at 0 and 8: from 8,0 a
    // step up gives 8,1. A step at the end stop is still written and repainted.
    const Case cases[] = {
        {7, 3, true, "LvlKit_SetValue(0,0,[65535,32768],2)", 8, 4},
        {8, 8, true, "LvlKit_SetValue(0,0,[65535,65535],2)", 8, 8},
        {1, 2, false, "LvlKit_SetValue(0,0,[0,8192],2)", 0, 1},
        {0, 0, false, "LvlKit_SetValue(0,0,[0,0],2)", 0, 0},
        {0, 5, false, "LvlKit_SetValue(0,0,[0,32768],2)", 0, 4},
        {8, 0, true, "LvlKit_SetValue(0,0,[65535,8192],2)", 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.right) +
                     (c.up ? " up" : " down"));
        InitWithLevels(c.left, c.right);
        c.up ? volume.VolumeUp() : volume.VolumeDown();
        EXPECT_EQ(VolumeWrites(), (Calls{c.written}));
        EXPECT_EQ(state.volumeLeft, c.newLeft);
        EXPECT_EQ(state.volumeRight, c.newRight);
        EXPECT_EQ(panel.lcd.invalidatedRects, (Rects{VOLUME_RECT}));
    }
}

TEST_F(VolumeTest, MonoControlWritesOneValueAndTheRightLevelFollowsThePanelOnly) {
    mixer.volumeChannels = 1;
    mixer.volume = {57344, 0};  // level 7
    Init();
    // The right level was left at 0 by the mono read, and the step takes it to 1 although the
    // mixer gets one value.
    volume.VolumeUp();
    EXPECT_EQ(VolumeWrites(), (Calls{"LvlKit_SetValue(0,0,[65535],1)"}));
    EXPECT_EQ(state.volumeLeft, 8u);
    EXPECT_EQ(state.volumeRight, 1u);

    mixer.volume = {16384, 0};  // another program turns it down
    EXPECT_EQ(volume.OnMixerChange(0, 0), 1);
    EXPECT_EQ(state.volumeLeft, 2u);
    EXPECT_EQ(state.volumeRight, 1u);
}

TEST_F(VolumeTest, WithoutAStepTheVolumeOperationsDoNothing) {
    // The ranges hold 1, 1 and 7 values, and an eighth of each rounds down to a step of 0.
    for (auto [min, max] : {std::pair{0u, 0u}, std::pair{5u, 5u}, std::pair{0u, 6u}}) {
        SCOPED_TRACE(std::to_string(min) + ".." + std::to_string(max));
        mixer.min = min;
        mixer.max = max;
        InitWithLevels(3, 3);
        volume.VolumeUp();
        volume.VolumeDown();
        EXPECT_TRUE(mixer.calls.empty());
        EXPECT_EQ(state.volumeLeft, 3u);
        EXPECT_TRUE(panel.lcd.invalidatedRects.empty());
    }
}

TEST_F(VolumeTest, AFailedVolumeWriteLeavesLevelsAndLcdAlone) {
    InitWithLevels(4, 6);
    mixer.failSetVolume = true;
    volume.VolumeUp();
    volume.VolumeDown();
    EXPECT_EQ(VolumeWrites().size(), 2u);
    EXPECT_EQ(state.volumeLeft, 4u);
    EXPECT_EQ(state.volumeRight, 6u);
    // Up and down would cancel out in the levels, so the empty LCD list is what shows that neither
    // step was carried through.
    EXPECT_TRUE(panel.lcd.invalidatedRects.empty());
}

TEST_F(VolumeTest, ALevelReadsBackAsItselfOnAControlNotStartingAtZero) {
    mixer.min = 100;
    mixer.max = 8291;  // step 1024
    // Level 3 is 100 + 3072 = 3172, and it reads back as (3072 + 1) / 1024 = 3.
    mixer.volume = {100 + 3 * 1024, 100};
    Init();
    ASSERT_EQ(state.volumeLeft, 3u);
    // Stepping from the level just read back shows an error in either direction of the conversion:
    // a level that read one too low would stop the climb. Level 8 would be 100 + 8 * 1024 = 8292,
    // one past the maximum, so 8291 is written and reads as 8192 / 1024 = 8.
    for (std::uint32_t expected = 4; expected <= 8; ++expected) {
        volume.VolumeUp();
        // The mixer reports the panel's own write back, as a card's does.
        ASSERT_EQ(volume.OnMixerChange(0, 0), 1);
        EXPECT_EQ(state.volumeLeft, expected);
    }
    EXPECT_EQ(mixer.volume[0], 8291u) << "the top level is the maximum";
    for (int i = 0; i < 8; ++i) volume.VolumeDown();
    EXPECT_EQ(mixer.volume[0], 100u) << "level 0 is the minimum";
}

struct MuteCase {
    int setting;
    std::uint32_t mixerMute;
    Calls calls;
    bool muteAfter;
    Rects invalidated;
};

TEST_F(VolumeTest, AVolumeStepClearsMuteFirstOnlyWhenTheSettingAsks) {
    // With the setting on, the mute is read first and written when it was on; the volume write
    // follows. With it off the mute isn't even read, and the step changes the volume of a muted
    // mixer. Level 5 is written as 5 * 8192 = 40960.
    const MuteCase cases[] = {
        {1,
         1,
         {"LvlKit_GetValue(0,1)", "LvlKit_SetValue(0,1,[0],1)",
          "LvlKit_SetValue(0,0,[40960,40960],2)"},
         false,
         {MUTE_RECT, VOLUME_RECT}},
        {1,
         0,
         {"LvlKit_GetValue(0,1)", "LvlKit_SetValue(0,0,[40960,40960],2)"},
         false,
         {VOLUME_RECT}},
        {0, 1, {"LvlKit_SetValue(0,0,[40960,40960],2)"}, true, {VOLUME_RECT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("setting " + std::to_string(c.setting) + ", mixer mute " +
                     std::to_string(c.mixerMute));
        panel.settings.volumeClosesMute = c.setting;
        mixer.mute = c.mixerMute;
        InitWithLevels(4, 4);
        volume.VolumeUp();
        EXPECT_EQ(mixer.calls, c.calls);
        EXPECT_EQ(static_cast<bool>(state.muteOn), c.muteAfter);
        EXPECT_EQ(panel.lcd.invalidatedRects, c.invalidated);
        EXPECT_EQ(state.volumeLeft, 5u);
    }
}

TEST_F(VolumeTest, ClearingMuteReadsTheMixerNotTheCachedFlag) {
    panel.settings.volumeClosesMute = 1;
    InitWithLevels(4, 4);
    mixer.mute = 1;  // muted elsewhere, its message not handled yet
    volume.VolumeDown();
    EXPECT_EQ(mixer.CallsStartingWith("LvlKit_SetValue(0,1"),
              (Calls{"LvlKit_SetValue(0,1,[0],1)"}));
    EXPECT_EQ(mixer.mute, 0u);
    EXPECT_FALSE(state.muteOn);
}

TEST_F(VolumeTest, AFailureWhileClearingMuteEndsTheStep) {
    panel.settings.volumeClosesMute = 1;
    mixer.mute = 1;
    InitWithLevels(4, 4);

    mixer.failGetMute = true;
    volume.VolumeUp();
    EXPECT_TRUE(VolumeWrites().empty());
    EXPECT_EQ(state.volumeLeft, 4u);

    mixer.failGetMute = false;
    mixer.failSetMute = true;
    volume.VolumeUp();
    EXPECT_TRUE(VolumeWrites().empty());
    EXPECT_TRUE(state.muteOn);
    EXPECT_TRUE(panel.lcd.invalidatedRects.empty());

    // A mute cleared before a failed volume write stays cleared.
    mixer.failSetMute = false;
    mixer.failSetVolume = true;
    volume.VolumeUp();
    EXPECT_FALSE(state.muteOn);
    EXPECT_EQ(state.volumeLeft, 4u);
    // One repaint for the mute and none for the volume: the two parts are stored and repainted one
    // after the other, with no going back.
    EXPECT_EQ(panel.lcd.invalidatedRects, (Rects{MUTE_RECT}));
}

TEST_F(VolumeTest, ToggleMuteWritesTheOppositeOfTheCachedFlag) {
    Init();
    mixer.mute = 1;  // not read: the cached flag decides
    volume.ToggleMute();
    EXPECT_EQ(mixer.calls, (Calls{"LvlKit_SetValue(0,1,[1],1)"}));
    EXPECT_TRUE(state.muteOn);
    volume.ToggleMute();
    EXPECT_EQ(mixer.calls.back(), "LvlKit_SetValue(0,1,[0],1)");
    EXPECT_FALSE(state.muteOn);
    EXPECT_EQ(panel.lcd.invalidatedRects, (Rects{MUTE_RECT, MUTE_RECT}));

    mixer.failSetMute = true;
    volume.ToggleMute();
    EXPECT_FALSE(state.muteOn);
    EXPECT_EQ(panel.lcd.invalidatedRects.size(), 2u);
}

TEST_F(VolumeTest, MixerChangeRereadsBothAndInvalidatesBothEvenWhenNothingChanged) {
    mixer.volume = {65535, 65535};
    Init();
    EXPECT_EQ(volume.OnMixerChange(0, 0), 1);
    EXPECT_EQ(mixer.calls, (Calls{"LvlKit_GetValue(0,1)", "LvlKit_GetValue(0,0)"}));
    EXPECT_EQ(panel.lcd.invalidatedRects, (Rects{MUTE_RECT, VOLUME_RECT}));

    mixer.mute = 1;
    mixer.volume = {32768, 8191};
    EXPECT_EQ(volume.OnMixerChange(0, 0), 1);
    EXPECT_TRUE(state.muteOn);
    EXPECT_EQ(state.volumeLeft, 4u);
    EXPECT_EQ(state.volumeRight, 1u);
}

TEST_F(VolumeTest, MixerChangeWithAFailedReadReturnsZeroAndRepaintsNothing) {
    mixer.volume = {65535, 65535};
    Init();
    mixer.mute = 1;
    mixer.failGetVolume = true;
    // Reads are stored as they succeed, but repaints wait for both, so the mute flag changes here
    // without being redrawn.
    EXPECT_EQ(volume.OnMixerChange(0, 0), 0);
    EXPECT_TRUE(state.muteOn) << "the mute read before the failure stands";
    EXPECT_EQ(state.volumeLeft, 8u);
    EXPECT_TRUE(panel.lcd.invalidatedRects.empty());

    // Both reads would fail now. The last call recorded is the mute read, so the volume read isn't
    // tried after it.
    mixer.failGetMute = true;
    EXPECT_EQ(volume.OnMixerChange(0, 0), 0);
    EXPECT_EQ(mixer.calls.back(), "LvlKit_GetValue(0,1)");
}

TEST_F(VolumeTest, MixerChangeWithoutAStepKeepsLevelsButStillRepaints) {
    mixer.max = 0;
    Init();
    state.volumeLeft = 2;
    mixer.volume = {0, 0};
    EXPECT_EQ(volume.OnMixerChange(0, 0), 1);
    EXPECT_EQ(state.volumeLeft, 2u);
    EXPECT_EQ(panel.lcd.invalidatedRects, (Rects{MUTE_RECT, VOLUME_RECT}));
}

TEST_F(VolumeTest, DeInitStopsTheMessagesToThePanelWindow) {
    Init();
    volume.DeInit();
    EXPECT_EQ(mixer.calls, (Calls{"LvlKit_DeInit"}));
    EXPECT_FALSE(mixer.initialised) << "the window handed over must be the panel's";
}

}  // namespace

// A level asked for by the desktop is written as the step to it would write it, on both
// channels; the mute is left as it is, also at level 0.
TEST_F(VolumeTest, ALevelIsWrittenAsTheStepsWriteItAndLeavesTheMute) {
    // Starting from the unequal levels 5,3 shows that both channels go to the level asked for. 2
    // is written as 2 * 8192 = 16384, and 12 is cut to the top level 8 and written as the maximum.
    const struct {
        std::uint32_t level;
        const char* written;
        std::uint32_t stored;
    } cases[] = {
        {2, "LvlKit_SetValue(0,0,[16384,16384],2)", 2},
        {0, "LvlKit_SetValue(0,0,[0,0],2)", 0},
        {8, "LvlKit_SetValue(0,0,[65535,65535],2)", 8},
        {12, "LvlKit_SetValue(0,0,[65535,65535],2)", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        InitWithLevels(5, 3);
        // Set after the init, which would overwrite it with the mute read from the mixer.
        state.muteOn = 1;
        volume.SetVolumeLevel(c.level);
        EXPECT_EQ(VolumeWrites(), (Calls{c.written}));
        EXPECT_TRUE(mixer.CallsStartingWith("LvlKit_SetValue(0,1").empty());
        EXPECT_EQ(state.volumeLeft, c.stored);
        EXPECT_EQ(state.volumeRight, c.stored);
        EXPECT_EQ(state.muteOn, 1);
    }
}
