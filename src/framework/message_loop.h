// The queue of posted work and window timers that drives every window of the process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "clock.h"
#include "win_types.h"

class MessageLoop {
public:
    using Task = std::function<void()>;

    explicit MessageLoop(Clock& clock) : clock_(clock) {}
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    Clock& GetClock() const { return clock_; }

    // Queues a task behind everything already queued. Any thread.
    void Post(Task task);

    // Window timers, keyed by owner and id; setting an existing timer restarts it with the new
    // period. GUI thread only.
    void SetTimer(const void* owner, UINT id, UINT periodMs, Task onTick);
    void KillTimer(const void* owner, UINT id);
    void KillTimers(const void* owner);
    bool HasTimer(const void* owner, UINT id) const;
    std::optional<UINT> TimerPeriod(const void* owner, UINT id) const;

    // Runs queued tasks (also those they queue) and then the timers that are due, until nothing
    // is left to do at the current time. Returns the number of tasks and ticks run. GUI thread.
    std::size_t RunPending();

    // Tests only (the clock must be a VirtualClock): lets `ms` of virtual time pass, running every
    // timer at its exact due time and all queued work in between.
    void RunFor(std::uint64_t ms);

    // When the next timer is due, in clock time; none without timers.
    std::optional<std::uint64_t> NextTimerDue() const;

    // The program's event loop hooks in here: called after a Post or a timer change, from the
    // thread that made it, so that it can schedule a RunPending on the GUI thread.
    void SetWakeHandler(std::function<void()> wake);

    void Quit(int code);
    bool QuitRequested() const;
    int ExitCode() const;

private:
    struct Timer {
        UINT periodMs = 0;
        std::uint64_t dueMs = 0;
        std::uint64_t serial = 0;  // keeps ticks of timers due at the same time in setting order
        std::shared_ptr<Task> onTick;
    };
    using TimerKey = std::pair<const void*, UINT>;

    bool RunOneTask();
    bool RunOneDueTimer();
    void Wake();

    Clock& clock_;
    mutable std::mutex mutex_;  // guards queue_, wake_, quit state
    std::deque<Task> queue_;
    std::function<void()> wake_;
    bool quit_ = false;
    int exitCode_ = 0;
    std::map<TimerKey, Timer> timers_;  // GUI thread only
    std::uint64_t nextSerial_ = 0;
};
