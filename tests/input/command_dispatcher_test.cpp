/*
 * Checks how command names resolve to codes and how button messages become player operations. The
 * fixture routes the test panel's WM_USER messages to OnButtonCommand and its auto-repeat timer to
 * OnAutoRepeatTimer, so a press, simulated time and a release reach the dispatcher as they would
 * in a window. The recording player appends the operations it is asked for to a shared log, which
 * the tests compare in order. Some tests call ExecuteCommand directly to look at one decision; the
 * others send press, release and execute in that order, because repeating and the dropping of the
 * click after it depend on the whole sequence.
 */
#include "input/command_dispatcher.h"

#include <gtest/gtest.h>

#include "core/command_strings.h"
#include "core/timer_ids.h"
#include "support/headless_desktop.h"
#include "support/recording_player.h"
#include "support/test_panel.h"

namespace {

// Only the case of a name may differ. A space before or after it, or just its first word, makes it
// unknown, and unknown names resolve to 0.
TEST(LookupCommandTest, NamesResolveCaseInsensitivelyToTheirCodes) {
    const struct {
        const char* name;
        CommandCode code;
    } cases[] = {
        {"Power Off", 1000},
        {"Key0", 1100},
        {"key5", 1105},
        {"KEY9", 1109},
        {"Enter", 1120},
        {"Volume Increment/Decrement", 1318},
        {"Volume Increment", 1319},
        {"volume decrement", 1320},
        {"Toggle Mute", 1321},
        {"play", 1002},
        {"Play", 1002},
        {"PLAY", 1002},
        {"STOP", 1003},
        {"Pause", 1004},
        {"Seek Forward/Backward", 1005},
        {"REPEAT", 1007},
        {"Seek Backward", 1009},
        {"Seek Forward", 1010},
        {"NEXT", 1011},
        {"PREV", 1012},
        {"SINGLE", 1014},
        {"EJECT", 1015},
        {"PLAY/PAUSE", 1016},
        {"PLAY/STOP", 1017},
        {"STOP/EJECT", 1018},
        {"MINI", 1020},
        // Not commands: a string of the table outside the command list, near misses, nothing.
        {"NEXT/PREV", 0},
        {"", 0},
        {"PLAY ", 0},
        {" PLAY", 0},
        {"Key10", 0},
        {"Power", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupCommand(c.name), c.code) << '"' << c.name << '"';
    // A null name gives the same 0 as an unknown one, so callers need no check of their own.
    EXPECT_EQ(LookupCommand(nullptr), 0);
}

TEST(LookupCommandTest, TableKeepsItsOrderAndBothStopRows) {
    // The whole array is compared, so a moved, added or dropped row fails the test. Code 1003
    // stands in it twice, at indexes 17 and 29, and both rows must stay.
    const std::array<CommandCode, 32> expected{1000, 1100, 1101, 1102, 1103, 1104, 1105, 1106,
                                               1107, 1108, 1109, 1120, 1318, 1319, 1320, 1321,
                                               1002, 1003, 1004, 1005, 1007, 1009, 1010, 1011,
                                               1012, 1014, 1015, 1016, 1017, 1003, 1018, 1020};
    EXPECT_EQ(commandTable, expected);
}

// The members are built in the order they are declared, and the later ones are handed the earlier
// ones: the desktop has to come before the window, and the state and log before the player. Keep
// that order when adding members.
struct DispatcherTest : ::testing::Test {
    HeadlessDesktop desktop;
    TestPanel window{desktop};
    PlayerState state;
    CallLog log;
    RecordingPlayer player{state, log, &desktop.Clock()};
    // The one recording player fills three roles of the dispatcher, so calls made through
    // different roles land in one log and their order can be checked.
    CommandDispatcher dispatcher{state, window, player, player, player};

    void SetUp() override {
        ASSERT_TRUE(window.Create("CTestPanel", "panel", 0, {0, 0, 100, 50}));
        // The dispatcher sets its timer on the window; this hands each tick back to it. Without
        // this line a held button would never repeat.
        window.timers[TIMER_AUTO_REPEAT] = [this] { dispatcher.OnAutoRepeatTimer(); };
        window.handlers[WM_USER] = [this](WPARAM w, LPARAM l) {
            return static_cast<LRESULT>(dispatcher.OnButtonCommand(w, l));
        };
        // With commands disabled every message is ignored, and with no tracks the play commands
        // stop after EnsureDiscOpen, so the tests start from an enabled panel with a disc.
        state.commandsEnabled = 1;
        state.trackCount = 5;
    }
    // Goes through the window rather than calling the dispatcher, and returns the dispatcher's own
    // answer.
    LRESULT Notify(CommandCode code, unsigned mode, unsigned side = 0) {
        return window.SendMessage(WM_USER, MakeButtonWParam(code, mode, side), 0);
    }
    // What the button library sends for one click: press, release, execute.
    void Click(CommandCode code, std::uint64_t heldMs = 0, unsigned side = 0) {
        // The order matters: the press may arm the repeat timer, time then lets it tick, the
        // release ends the repeating, and only the execute at the end runs the command or is
        // dropped.
        Notify(code, BUTTON_PRESS, side);
        desktop.RunFor(heldMs);
        Notify(code, BUTTON_RELEASE, side);
        Notify(code, BUTTON_EXECUTE, side);
    }
};

TEST_F(DispatcherTest, EachCommandRunsItsOperation) {
    // The side matters for 1318 alone: 1 steps up, 2 steps down, and others give 0. Codes that do
    // nothing still give 1, so the result does not tell whether an operation ran.
    const struct {
        CommandCode code;
        unsigned side;
        Calls calls;
        int result;
    } cases[] = {
        {1000, 0, {"PostClose"}, 1},
        {1318, 1, {"VolumeUp"}, 1},
        {1318, 2, {"VolumeDown"}, 1},
        {1319, 0, {"VolumeUp"}, 1},
        {1320, 0, {"VolumeDown"}, 1},
        {1321, 0, {"ToggleMute"}, 1},
        {1002, 0, {"EnsureDiscOpen", "PlayDisc"}, 1},
        {1003, 0, {"StopDisc"}, 1},
        {1004, 0, {"TogglePause"}, 1},
        {1007, 0, {"ToggleRepeat"}, 1},
        {1009, 0, {"SeekStep(backward)"}, 1},
        {1010, 0, {"SeekStep(forward)"}, 1},
        {1011, 0, {"StepTrack(next)"}, 1},
        {1012, 0, {"StepTrack(previous)"}, 1},
        {1014, 0, {"ToggleSingle"}, 1},
        {1015, 0, {"EjectDisc"}, 1},
        {1020, 0, {"MinimizePanel"}, 1},
        // Valid names that do nothing, and codes outside the table.
        {1100, 0, {}, 1},
        {1105, 0, {}, 1},
        {1120, 0, {}, 1},
        {1005, 0, {}, 1},
        {1019, 0, {}, 1},
        {4242, 0, {}, 1},
        {0, 0, {}, 1},
        // The two-sided volume button without a valid side is refused.
        {1318, 0, {}, 0},
        {1318, 3, {}, 0},
    };
    for (const auto& c : cases) {
        log.Clear();
        EXPECT_EQ(dispatcher.ExecuteCommand(MakeButtonWParam(c.code, BUTTON_EXECUTE, c.side)),
                  c.result)
            << c.code << " side " << c.side;
        EXPECT_EQ(log.calls, c.calls) << c.code << " side " << c.side;
    }
}

TEST_F(DispatcherTest, CombinedCommandsDecideByDiscAndStatus) {
    // With a disc, 1016 and 1017 differ only at status 2, where one toggles the pause and the
    // other stops; at other statuses both play. The status is cut to its low 16 bits first:
    // 0x50002 becomes 2. Code 1018 opens no disc: it stops when there are tracks and the status is
    // not 0, and ejects otherwise.
    const struct {
        CommandCode code;
        std::uint16_t tracks;
        std::uint32_t status;
        Calls calls;
    } cases[] = {
        {1016, 5, 2, {"EnsureDiscOpen", "TogglePause"}},
        {1016, 5, 1, {"EnsureDiscOpen", "PlayDisc"}},
        {1016, 5, 0, {"EnsureDiscOpen", "PlayDisc"}},
        {1016, 5, 0x50002, {"EnsureDiscOpen", "TogglePause"}},  // only the low 16 bits count
        {1016, 0, 2, {"EnsureDiscOpen"}},
        {1017, 5, 2, {"EnsureDiscOpen", "StopDisc"}},
        {1017, 5, 1, {"EnsureDiscOpen", "PlayDisc"}},
        {1017, 5, 0, {"EnsureDiscOpen", "PlayDisc"}},
        {1017, 0, 0, {"EnsureDiscOpen"}},
        {1018, 5, 2, {"StopDisc"}},
        {1018, 5, 1, {"StopDisc"}},
        {1018, 5, 3, {"StopDisc"}},
        {1018, 5, 0, {"EjectDisc"}},
        {1018, 0, 2, {"EjectDisc"}},
    };
    for (const auto& c : cases) {
        log.Clear();
        state.trackCount = c.tracks;
        player.status = c.status;
        // The bare code serves as the whole parameter, as these commands need no side.
        EXPECT_EQ(dispatcher.ExecuteCommand(c.code), 1) << c.code;
        EXPECT_EQ(log.calls, c.calls) << c.code << " tracks " << c.tracks << " status " << c.status;
    }
}

TEST_F(DispatcherTest, DiscOpenedByEnsureDiscOpenIsPlayed) {
    // The panel starts without tracks and the player has a disc of 3 to offer. PlayDisc follows
    // only if the track count is read after EnsureDiscOpen, not before.
    state.trackCount = 0;
    player.discTracks = 3;
    dispatcher.ExecuteCommand(1016);
    EXPECT_EQ(log.calls, (Calls{"EnsureDiscOpen", "PlayDisc"}));
}

// The flag is cleared at the end of a command that ran through. A failed eject and a volume button
// without a side both return 0 before that point, so the flag survives them; the valid volume step
// then clears it.
TEST_F(DispatcherTest, EarlyReturnsKeepAPendingSwallow) {
    player.ejectResult = 0;
    dispatcher.swallowNextClick = 1;
    state.autoRepeating = 1;  // so the request is not the one dropped
    EXPECT_EQ(dispatcher.ExecuteCommand(1015), 0);
    EXPECT_EQ(dispatcher.swallowNextClick, 1);
    EXPECT_EQ(dispatcher.ExecuteCommand(MakeButtonWParam(1318, 0, 0)), 0);
    EXPECT_EQ(dispatcher.swallowNextClick, 1);
    EXPECT_EQ(dispatcher.ExecuteCommand(MakeButtonWParam(1318, 0, 1)), 1);
    EXPECT_EQ(dispatcher.swallowNextClick, 0);
    EXPECT_EQ(log.calls, (Calls{"EjectDisc", "VolumeUp"}));
}

// When nothing is repeating, a set flag costs exactly one request: the first 1003 returns 0 and
// clears the flag, the second runs.
TEST_F(DispatcherTest, SwallowDropsOneRequestUnlessRepeating) {
    dispatcher.swallowNextClick = 1;
    EXPECT_EQ(dispatcher.ExecuteCommand(1003), 0);
    EXPECT_EQ(dispatcher.swallowNextClick, 0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(dispatcher.ExecuteCommand(1003), 1);
    EXPECT_EQ(log.calls, (Calls{"StopDisc"}));

    // A do-nothing command still consumes the flag when it runs.
    state.autoRepeating = 1;
    dispatcher.swallowNextClick = 1;
    EXPECT_EQ(dispatcher.ExecuteCommand(1105), 1);
    EXPECT_EQ(dispatcher.swallowNextClick, 0);
}

TEST_F(DispatcherTest, HeldSeekRepeatsAtFiveHundredThenEveryHundredMs) {
    const std::uint64_t start = desktop.Clock().NowMs();
    Notify(1010, BUTTON_PRESS);
    EXPECT_TRUE(log.calls.empty()) << "the press itself runs nothing";
    desktop.RunFor(1250);
    Notify(1010, BUTTON_RELEASE);
    Notify(1010, BUTTON_EXECUTE);

    std::vector<std::uint64_t> expected;
    // The first repeat comes 500 ms after the press and the rest 100 ms apart. A hold of 1250 ms
    // reaches 500, 600 and so on up to 1200, which makes 8 steps.
    for (std::uint64_t t = 500; t <= 1200; t += 100) expected.push_back(start + t);
    EXPECT_EQ(player.seekTimes, expected);
    // The release adds ResumeAfterSeek after the 8 steps. The execute that follows adds nothing,
    // or there would be a ninth step.
    Calls calls(8, "SeekStep(forward)");
    calls.push_back("ResumeAfterSeek");
    EXPECT_EQ(log.calls, calls) << "the click that ends the repeat is dropped";
    EXPECT_FALSE(window.HasTimer(TIMER_AUTO_REPEAT));
    EXPECT_EQ(state.autoRepeating, 0);
    EXPECT_EQ(dispatcher.swallowNextClick, 0);

    // Time passing after the release runs nothing more; the next click runs once.
    desktop.RunFor(1000);
    Click(1011);
    EXPECT_EQ(log.calls.back(), "StepTrack(next)");
    EXPECT_EQ(log.calls.size(), calls.size() + 1);
}

// 300 ms is less than the 500 ms before the first repeat, so the timer never ticks, nothing is
// marked for dropping and the click itself does the one step.
TEST_F(DispatcherTest, ShortHoldRunsOnceFromTheClick) {
    Click(1319, 300);
    EXPECT_EQ(log.calls, (Calls{"VolumeUp"}));
    EXPECT_FALSE(window.HasTimer(TIMER_AUTO_REPEAT));
    EXPECT_EQ(dispatcher.swallowNextClick, 0);
}

TEST_F(DispatcherTest, OnlyRepeatableCodesArmTheTimer) {
    // A two-sided volume press is stored as the one-sided code, 1318 with side 1 as 1319 and with
    // side 2 as 1320, so the timer need not remember the side.
    const struct {
        CommandCode code;
        unsigned side;
        int armed;
        CommandCode held;
    } cases[] = {
        {1009, 0, 1, 1009}, {1010, 0, 1, 1010}, {1319, 0, 1, 1319}, {1320, 0, 1, 1320},
        {1318, 1, 1, 1319}, {1318, 2, 1, 1320}, {1318, 0, 0, 0},    {1318, 7, 0, 0},
        {1011, 0, 0, 0},    {1002, 0, 0, 0},    {1321, 0, 0, 0},    {1005, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a code that arms nothing is seen to leave 0 and not the
        // code of the row before.
        dispatcher.heldCommand = 0;
        EXPECT_EQ(Notify(c.code, BUTTON_PRESS, c.side), c.armed) << c.code << " side " << c.side;
        EXPECT_EQ(window.HasTimer(TIMER_AUTO_REPEAT), c.armed != 0) << c.code;
        EXPECT_EQ(dispatcher.heldCommand, c.held) << c.code;
        // The release takes the timer away again; otherwise the next row would find it still set.
        Notify(c.code, BUTTON_RELEASE, c.side);
    }
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(DispatcherTest, TwoSidedVolumeRepeatsItsSide) {
    // 650 ms covers the ticks at 500 and 600, so two steps down, and the click that ends the hold
    // is dropped.
    Click(1318, 650, BUTTON_SIDE_DECREMENT);
    EXPECT_EQ(log.calls, (Calls{"VolumeDown", "VolumeDown"}));
    Click(1318, 0, 0);
    EXPECT_EQ(log.calls.size(), 2u) << "side 0 neither arms nor runs";
}

// However long it is held, a code that arms no timer leaves no flag behind, so its click is not
// dropped.
TEST_F(DispatcherTest, HeldNonRepeatingButtonRunsOnceOnTheClick) {
    Click(1321, 2000);
    EXPECT_EQ(log.calls, (Calls{"ToggleMute"}));
}

TEST_F(DispatcherTest, AfterARepeatTheNextClickOfAnyButtonIsDropped) {
    Notify(1320, BUTTON_PRESS);
    // 550 ms allows just the tick at 500. With no execute after the release, the flag stays set
    // and takes the next click, even one of another button.
    desktop.RunFor(550);
    Notify(1320, BUTTON_RELEASE);  // a release without the execute (released off the button)
    EXPECT_EQ(log.calls, (Calls{"VolumeDown"}));
    EXPECT_EQ(dispatcher.swallowNextClick, 1);
    Click(1003);
    EXPECT_EQ(log.calls, (Calls{"VolumeDown"}));
    Click(1003);
    EXPECT_EQ(log.calls, (Calls{"VolumeDown", "StopDisc"}));
}

// The press arms no timer either, so nothing can run later from a button that went down while
// commands were disabled.
TEST_F(DispatcherTest, DisabledCommandsIgnoreEveryMode) {
    state.commandsEnabled = 0;
    EXPECT_EQ(Notify(1010, BUTTON_PRESS), 0);
    EXPECT_FALSE(window.HasTimer(TIMER_AUTO_REPEAT));
    EXPECT_EQ(Notify(1010, BUTTON_RELEASE), 0);
    EXPECT_EQ(Notify(1003, BUTTON_EXECUTE), 0);
    desktop.RunFor(1000);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(DispatcherTest, UnknownModesAreIgnored) {
    EXPECT_EQ(Notify(1003, 3), 0);
    EXPECT_EQ(Notify(1003, 255), 0);
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace
