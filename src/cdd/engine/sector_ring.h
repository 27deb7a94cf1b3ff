// The engine's read-ahead: audio sectors in playing order, each with its disc sector, in a ring
// of fixed size so that memory stays bounded however far ahead the drive gets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cdd/discs/disc_source.h"

class SectorRing {
public:
    // The sectors' memory is left as it comes (only filled slots are ever read), so that its
    // pages are touched as the drive fills them and not all at once while the service starts.
    explicit SectorRing(std::uint32_t capacity)
        : data_(new std::uint8_t[std::size_t(capacity) * SECTOR_BYTES]), sectors_(capacity) {}

    // Sectors are counted from the first one ever held: [tail, head) are held, play is the next
    // one for the output. Those before play stay as long as there is room, for seeks back.
    std::uint64_t Ahead() const { return head_ - play_; }
    bool Empty() const { return head_ == play_; }
    std::uint64_t Head() const { return head_; }
    std::uint64_t Play() const { return play_; }

    void Clear() { tail_ = play_ = head_; }
    // The slot for the next sector, which the caller fills; the oldest goes when it is full.
    std::uint8_t* Append(std::uint32_t sector) {
        if (head_ - tail_ == sectors_.size()) ++tail_;
        const std::size_t slot = Slot(head_++);
        sectors_[slot] = sector;
        return data_.get() + slot * SECTOR_BYTES;
    }
    // Forgets the sectors from `index` on (not yet played ones only).
    void TruncateAt(std::uint64_t index) {
        if (index < head_) head_ = index < play_ ? play_ : index;
    }
    // Moves the play point onto `sector`; false (and nothing moves) when it is not held.
    bool Seek(std::uint32_t sector) {
        std::uint64_t lo = tail_, hi = head_;
        while (lo < hi) {  // held sectors rise in playing order
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (sectors_[Slot(mid)] < sector)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == head_ || sectors_[Slot(lo)] != sector) return false;
        play_ = lo;
        return true;
    }
    std::uint32_t SectorAt(std::uint64_t index) const { return sectors_[Slot(index)]; }
    const std::uint8_t* DataAt(std::uint64_t index) const {
        return data_.get() + Slot(index) * SECTOR_BYTES;
    }
    void Advance(std::uint64_t count) { play_ += count; }

private:
    std::size_t Slot(std::uint64_t index) const { return std::size_t(index % sectors_.size()); }

    std::unique_ptr<std::uint8_t[]> data_;
    std::vector<std::uint32_t> sectors_;
    std::uint64_t tail_ = 0, play_ = 0, head_ = 0;
};
