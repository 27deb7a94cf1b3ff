// The hand-played output double.
#include "support/fake_output.h"

#include <algorithm>

// A frame is 4 bytes. Asked for 1000 frames with 588 queued, this moves 2352 bytes to heard and
// returns 588; the notification wakes a Write waiting for room.
std::uint32_t FakeOutput::Shared::Consume(std::uint32_t frames) {
    std::lock_guard lock(mutex);
    std::uint32_t n = std::min(frames, QueuedFrames());
    heard.insert(heard.end(), queued.begin(), queued.begin() + std::ptrdiff_t(n) * 4);
    heardTotal += n;
    queued.erase(queued.begin(), queued.begin() + std::ptrdiff_t(n) * 4);
    changed.notify_all();
    return n;
}

// The two log entries surround the wait, so a test can observe "preload " while loading is held
// up. After clearing holdPreload it must notify changed, or the wait runs its full five seconds.
void FakeOutput::Preload() {
    std::unique_lock lock(s_->mutex);
    s_->calls += "preload ";
    s_->changed.notify_all();
    s_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return !s_->holdPreload; });
    s_->calls += "loaded ";
}

bool FakeOutput::Open(std::string* error) {
    std::lock_guard lock(s_->mutex);
    s_->calls += "open ";
    if (s_->failOpen) {
        if (error) *error = "no device";
        return false;
    }
    if (!s_->open) {  // an output still open keeps what it holds
        ++s_->opens;
        ++s_->restarts;
    }
    s_->open = true;
    s_->changed.notify_all();
    return true;
}

void FakeOutput::Close() {
    std::lock_guard lock(s_->mutex);
    if (s_->open) {
        ++s_->closes;
        ++s_->restarts;
    }
    s_->open = false;
    s_->queued.clear();
    s_->changed.notify_all();
}

long FakeOutput::Write(const std::uint8_t* samples, std::uint32_t frames) {
    std::unique_lock lock(s_->mutex);
    s_->writerWaiting = true;
    s_->changed.notify_all();
    // Waiting releases the mutex only if the condition is false, so other threads see
    // writerWaiting set only while Write is really blocked.
    s_->changed.wait(lock, [&] {
        return s_->lost || s_->interrupted || s_->QueuedFrames() < s_->capacityFrames;
    });
    s_->writerWaiting = false;
    // Loss is tested first and leaves a pending interrupt in place.
    if (s_->lost) return -1;
    if (s_->interrupted) {
        // An interrupt is used up by one Write; set while nobody is writing, it makes the next one
        // return 0.
        s_->interrupted = false;
        return 0;
    }
    if (s_->hearAtOnce) {
        s_->heard.insert(s_->heard.end(), samples, samples + std::size_t(frames) * 4);
        s_->heardTotal += frames;
        s_->changed.notify_all();
        return long(frames);
    }
    // Writes may be partial: with 2352 frames of capacity and 2000 queued, 588 offered frames give
    // 352 taken.
    std::uint32_t n = std::min(frames, s_->capacityFrames - s_->QueuedFrames());
    s_->queued.insert(s_->queued.end(), samples, samples + std::size_t(n) * 4);
    s_->changed.notify_all();
    return long(n);
}

std::uint32_t FakeOutput::Delay() {
    std::lock_guard lock(s_->mutex);
    return s_->delayUnknown ? 0 : s_->QueuedFrames();
}

// Discards queued frames but, unlike Close, leaves the output open.
void FakeOutput::Drop() {
    std::lock_guard lock(s_->mutex);
    s_->queued.clear();
    ++s_->drops;
    ++s_->restarts;
    s_->changed.notify_all();
}

void FakeOutput::Interrupt() {
    std::lock_guard lock(s_->mutex);
    s_->interrupted = true;
    s_->changed.notify_all();
}
