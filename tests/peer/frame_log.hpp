// Every frame the test server received, in arrival order, so tests can assert on what a client sent.
// Safe to use from any thread; waiting is bounded by a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zenth::peer {

struct RecordedFrame {
    uint64_t seq = 0;            // 1, 2, 3... across all connections, never reused
    uint64_t connection_id = 0;  // the server's number for the connection it came on
    uint16_t type = 0;
    uint16_t version = 0;
    std::vector<uint8_t> payload;
};

class FrameLog {
public:
    // At most `capacity` frames and `byte_capacity` payload bytes are kept; older frames are dropped
    // first (their seq stays used).
    explicit FrameLog(size_t capacity = 20000, size_t byte_capacity = 256u * 1024u * 1024u)
        : capacity_(capacity), byte_capacity_(byte_capacity) {}

    void record(uint64_t connection_id, uint16_t type, uint16_t version, const std::vector<uint8_t>& payload);

    std::vector<RecordedFrame> frames() const;
    std::vector<RecordedFrame> frames_of_type(uint16_t type) const;
    // Types only, in order: the handiest form for order assertions.
    std::vector<uint16_t> types() const;
    size_t count_of_type(uint16_t type) const;
    // The seq of the newest frame (0 when none has arrived): pass it as `after_seq` to wait for
    // something sent after a given point.
    uint64_t last_seq() const;
    void clear();

    // The first frame of `type` with seq > after_seq, waiting up to `timeout` for it to arrive.
    std::optional<RecordedFrame> wait_for(uint16_t type, std::chrono::milliseconds timeout, uint64_t after_seq = 0) const;
    // Waits until at least `n` frames of `type` have been recorded; true when they have.
    bool wait_for_count(uint16_t type, size_t n, std::chrono::milliseconds timeout) const;

private:
    const size_t capacity_;
    const size_t byte_capacity_;
    size_t bytes_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<RecordedFrame> frames_;
    uint64_t next_seq_ = 1;
};

}  // namespace zenth::peer
