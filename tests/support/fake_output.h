// An output double with a queue the test plays out by hand: Write blocks while the queue is
// full, Consume moves frames from the queue to what has been "heard", Delay is the queue. With
// hearAtOnce it only captures: everything written is heard at once, nothing queues or blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cdd/engine/audio_output.h"

class FakeOutput final : public AudioOutput {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::uint8_t> queued;
        std::vector<std::uint8_t> heard;
        std::uint32_t capacityFrames = 2352;
        bool hearAtOnce = false;
        bool failOpen = false;
        bool holdPreload = false;  // Preload waits (bounded) until this is cleared
        // Delay reads 0, as a sound server's stream does before it has started to run.
        bool delayUnknown = false;
        std::string calls;  // "preload", "loaded" and "open", in order
        bool lost = false;
        bool open = false;
        bool interrupted = false;
        bool writerWaiting = false;  // the engine is blocked on a full queue, its books done
        int drops = 0;
        int restarts = 0;  // opens, drops and closes: what was queued before is gone
        int opens = 0;     // opens of a closed output
        int closes = 0;

        std::uint32_t QueuedFrames() const { return std::uint32_t(queued.size() / 4); }
        // The output's clock: time passes only as frames are heard (rounded up, so that turning
        // it back into frames gives the same count).
        std::uint64_t HeardMicros() {
            std::lock_guard lock(mutex);
            return (std::uint64_t(heardTotal) * 1000000 + 44099) / 44100;
        }
        std::uint64_t heardTotal = 0;
        // Plays out up to `frames` frames. Returns how many were there.
        std::uint32_t Consume(std::uint32_t frames);
        // Waits (bounded) until the writer has filled the queue or `pred` holds.
        template <class Pred>
        bool WaitFor(Pred pred) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(5), [&] { return pred(*this); });
        }
    };

    explicit FakeOutput(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
    bool Open(std::string* error) override;
    void Preload() override;
    void Close() override;
    long Write(const std::uint8_t* samples, std::uint32_t frames) override;
    std::uint32_t Delay() override;
    void Drop() override;
    void Interrupt() override;

private:
    std::shared_ptr<Shared> s_;
};
