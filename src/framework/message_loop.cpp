/*
 * Runs queued tasks and due timers on the thread that calls it. The mutex guards the queue, the
 * wake handler and the quit state, but not the timers, so those must be used from one thread.
 * Tasks go first: RunPending turns to a timer only when the queue is empty, and looks at the queue
 * again after each tick. Post, SetTimer and Quit call the wake handler to announce the change.
 */
#include "message_loop.h"

#include <algorithm>
#include <cassert>
#include <memory>

void MessageLoop::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    // After the lock is released, since Wake locks the same mutex itself.
    Wake();
}

void MessageLoop::SetTimer(const void* owner, UINT id, UINT periodMs, Task onTick) {
    // An existing timer with this owner and id is overwritten, and its period starts again from
    // now.
    Timer& t = timers_[{owner, id}];
    t.periodMs = periodMs;
    t.dueMs = clock_.NowMs() + periodMs;
    t.serial = nextSerial_++;
    t.onTick = std::make_shared<Task>(std::move(onTick));
    Wake();
}

void MessageLoop::KillTimer(const void* owner, UINT id) {
    timers_.erase({owner, id});
}

void MessageLoop::KillTimers(const void* owner) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        it = it->first.first == owner ? timers_.erase(it) : std::next(it);
    }
}

bool MessageLoop::HasTimer(const void* owner, UINT id) const {
    return timers_.count({owner, id}) != 0;
}

std::optional<UINT> MessageLoop::TimerPeriod(const void* owner, UINT id) const {
    auto it = timers_.find({owner, id});
    if (it == timers_.end()) return std::nullopt;
    return it->second.periodMs;
}

bool MessageLoop::RunOneTask() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    // Runs without the lock, so the task can post further tasks or quit.
    task();
    return true;
}

bool MessageLoop::RunOneDueTimer() {
    const std::uint64_t now = clock_.NowMs();
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.dueMs > now) continue;
        // The earliest due time wins. On a tie the lower serial does, which is the timer set or
        // run longest ago.
        if (best == timers_.end() || it->second.dueMs < best->second.dueMs ||
            (it->second.dueMs == best->second.dueMs && it->second.serial < best->second.serial)) {
            best = it;
        }
    }
    if (best == timers_.end()) return false;
    // A late tick is delivered once, not once per missed period; the next one is a whole period
    // after this one.
    Timer& t = best->second;
    // With a period of 100 due at 1000 and reached at 1350, one tick runs and the next is due at
    // 1450. A period of 0 counts as 1; otherwise the timer would be due again at once, and
    // RunPending could spin on it while a virtual clock stands still.
    t.dueMs = now + std::max<UINT>(t.periodMs, 1);
    t.serial = nextSerial_++;
    auto onTick = t.onTick;  // the tick may kill or reset its own timer
    (*onTick)();
    return true;
}

std::size_t MessageLoop::RunPending() {
    std::size_t ran = 0;
    for (;;) {
        // Checked before each step, so a quit leaves the remaining tasks in the queue.
        if (QuitRequested()) return ran;
        if (RunOneTask()) {
            ++ran;
            continue;
        }
        if (RunOneDueTimer()) {
            ++ran;
            continue;
        }
        return ran;
    }
}

void MessageLoop::RunFor(std::uint64_t ms) {
    auto* virtualClock = dynamic_cast<VirtualClock*>(&clock_);
    assert(virtualClock && "RunFor needs a VirtualClock");
    const std::uint64_t end = clock_.NowMs() + ms;
    for (;;) {
        RunPending();
        if (QuitRequested()) return;
        // The clock jumps from one due time to the next. From 0 with a period of 40, RunFor(100)
        // ticks at 40 and 80, sees 120 beyond the end, and stops at 100. A quit leaves the clock
        // where it is.
        auto due = NextTimerDue();
        if (!due || *due > end) break;
        if (*due > clock_.NowMs()) virtualClock->Set(*due);
    }
    virtualClock->Set(end);
    RunPending();
}

// The result may already lie in the past; it is empty when no timer is set.
std::optional<std::uint64_t> MessageLoop::NextTimerDue() const {
    std::optional<std::uint64_t> due;
    for (const auto& [key, t] : timers_) {
        if (!due || t.dueMs < *due) due = t.dueMs;
    }
    return due;
}

void MessageLoop::SetWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void MessageLoop::Wake() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the handler can call back into the loop,
        // and replacing it meanwhile does not disturb the call.
        wake = wake_;
    }
    if (wake) wake();
}

void MessageLoop::Quit(int code) {
    {
        std::lock_guard lock(mutex_);
        // Flag and code change under one lock, so whoever sees the quit also finds its code.
        quit_ = true;
        exitCode_ = code;
    }
    Wake();
}

bool MessageLoop::QuitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

int MessageLoop::ExitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}
