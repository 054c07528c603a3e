/*
 * Keeps a bounded, numbered record of received frames and lets test threads look at it or wait for
 * a frame to turn up. record() appends and evicts under mutex_, then signals changed_; the two
 * waiting calls sleep on it and test the same deque. Queries hand back copies, so a result stays
 * valid after its frame has been evicted.
 */
#include "tests/peer/frame_log.hpp"

#include <algorithm>

namespace zenth::peer {

void FrameLog::record(uint64_t connection_id, uint16_t type, uint16_t version, const std::vector<uint8_t>& payload) {
    {
        std::lock_guard lock(mutex_);
        RecordedFrame f;
        f.seq = next_seq_++;
        f.connection_id = connection_id;
        f.type = type;
        f.version = version;
        f.payload = payload;
        bytes_ += f.payload.size();
        frames_.push_back(std::move(f));
        // The byte limit never evicts the newest frame: with a limit of 100, a payload of 150
        // pushes out all older frames and then stays alone.
        while (frames_.size() > capacity_ || (bytes_ > byte_capacity_ && frames_.size() > 1)) {
            bytes_ -= frames_.front().payload.size();
            frames_.pop_front();
        }
    }
    // Signalled after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

std::vector<RecordedFrame> FrameLog::frames() const {
    std::lock_guard lock(mutex_);
    return {frames_.begin(), frames_.end()};
}

std::vector<RecordedFrame> FrameLog::frames_of_type(uint16_t type) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedFrame> out;
    for (const auto& f : frames_)
        if (f.type == type) out.push_back(f);
    return out;
}

std::vector<uint16_t> FrameLog::types() const {
    std::lock_guard lock(mutex_);
    std::vector<uint16_t> out;
    out.reserve(frames_.size());
    for (const auto& f : frames_) out.push_back(f.type);
    return out;
}

size_t FrameLog::count_of_type(uint16_t type) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(), [&](const auto& f) { return f.type == type; }));
}

uint64_t FrameLog::last_seq() const {
    std::lock_guard lock(mutex_);
    return next_seq_ - 1;
}

void FrameLog::clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    // next_seq_ is left alone, so an after_seq taken before clear() still works afterwards.
    bytes_ = 0;
}

std::optional<RecordedFrame> FrameLog::wait_for(uint16_t type, std::chrono::milliseconds timeout, uint64_t after_seq) const {
    std::unique_lock lock(mutex_);
    std::optional<RecordedFrame> found;
    // Runs with the mutex held, and once before any sleep, so a frame already recorded returns at
    // once.
    auto match = [&] {
        for (const auto& f : frames_) {
            if (f.seq > after_seq && f.type == type) {
                found = f;
                return true;
            }
        }
        return false;
    };
    changed_.wait_for(lock, timeout, match);
    return found;
}

bool FrameLog::wait_for_count(uint16_t type, size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Counts frames still held, so an evicted one no longer helps to reach n.
        return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(), [&](const auto& f) { return f.type == type; })) >= n;
    });
}

}  // namespace zenth::peer
