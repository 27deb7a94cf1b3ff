/*
 * Checks a message loop that runs posted tasks and owner-bound timers against a virtual clock.
 * RunPending empties the task queue, and RunFor advances the clock through the timers that fall
 * due. The log stores each entry with the virtual time, so order and timing are compared together
 * and exactly.
 */
#include "framework/message_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct LoopFixture : ::testing::Test {
    // Must stay above the loop, which is constructed with it.
    VirtualClock clock;
    MessageLoop loop{clock};
    std::vector<std::string> log;
    void Log(std::string what) { log.push_back(what + "@" + std::to_string(clock.NowMs())); }
};

// The count of 3 includes "c", which was posted while the queue was already running.
TEST_F(LoopFixture, PostedTasksRunInOrderAndTasksTheyPostRunAfter) {
    loop.Post([&] {
        Log("a");
        loop.Post([&] { Log("c"); });
    });
    loop.Post([&] { Log("b"); });
    EXPECT_EQ(loop.RunPending(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0", "c@0"}));
}

TEST_F(LoopFixture, TimersTickAtTheirExactDueTimesAndRestartWhenSetAgain) {
    int owner = 0;
    loop.SetTimer(&owner, 1, 500, [&] {
        Log("t");
        // Setting the same owner and id again replaces the timer, even from its own callback:
        // after 500 it ticks at 600 and 700, and the run ends at 750.
        loop.SetTimer(&owner, 1, 100, [&] { Log("r"); });
    });
    loop.RunFor(750);
    EXPECT_EQ(log, (std::vector<std::string>{"t@500", "r@600", "r@700"}));
    EXPECT_EQ(loop.TimerPeriod(&owner, 1), 100u);
}

// Timers are told apart by owner and id together, so both can use 7.
TEST_F(LoopFixture, KilledTimersStopAndOtherOwnersKeepTheirs) {
    int a = 0, b = 0;
    loop.SetTimer(&a, 7, 100, [&] { Log("a"); });
    loop.SetTimer(&b, 7, 150, [&] { Log("b"); });
    loop.RunFor(100);
    loop.KillTimers(&a);
    loop.RunFor(200);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "b@150", "b@300"}));
    EXPECT_FALSE(loop.HasTimer(&a, 7));
    EXPECT_TRUE(loop.HasTimer(&b, 7));
}

TEST_F(LoopFixture, TimerDueTogetherTickInTheOrderTheyWereSet) {
    int owner = 0;
    loop.SetTimer(&owner, 2, 100, [&] { Log("second"); });
    loop.SetTimer(&owner, 1, 100, [&] { Log("first-id"); });
    loop.RunFor(100);
    EXPECT_EQ(log, (std::vector<std::string>{"second@100", "first-id@100"}));
}

TEST_F(LoopFixture, PostsFromOtherThreadsAreTakenAndWakeTheLoop) {
    int wakes = 0;
    std::mutex m;
    loop.SetWakeHandler([&] {
        // The handler is called by the posting threads and needs the lock; ran changes only in
        // tasks run by this thread.
        std::lock_guard lock(m);
        ++wakes;
    });
    std::vector<std::thread> threads;
    int ran = 0;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) loop.Post([&] { ++ran; });
        });
    }
    for (auto& t : threads) t.join();
    loop.RunPending();
    EXPECT_EQ(ran, 400);
    EXPECT_EQ(wakes, 400);
}

// The second task is already queued when Quit runs, yet it must not start.
TEST_F(LoopFixture, QuitStopsRunningFurtherWork) {
    loop.Post([&] { loop.Quit(3); });
    loop.Post([&] { Log("never"); });
    loop.RunPending();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(loop.ExitCode(), 3);
}

}  // namespace
