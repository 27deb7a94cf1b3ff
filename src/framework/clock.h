// Time sources: the real monotonic clock in the program, a virtual one that tests advance.
#pragma once

#include <atomic>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back. Any thread.
    virtual std::uint64_t NowMs() const = 0;
};

class SteadyClock final : public Clock {
public:
    std::uint64_t NowMs() const override;
};

class VirtualClock final : public Clock {
public:
    std::uint64_t NowMs() const override { return now_.load(); }
    void Set(std::uint64_t ms) { now_.store(ms); }
    void Advance(std::uint64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<std::uint64_t> now_{0};
};
