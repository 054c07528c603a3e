// One remote speaker's jitter buffer: Opus packets ordered by sequence number and released one per
// 20 ms playout tick.
//
// Depth: playout of a talk spurt starts once `target_depth()` frames wait. The target follows the
// measured arrival jitter (RFC 3550 style estimate), from one frame up to kMaxDepth (200 ms). A
// frame whose turn comes but that has not arrived is rebuilt from the next packet's forward error
// correction when that packet is here, else concealed; after kMaxConcealed concealed frames in a
// row the speaker pauses until packets fill the buffer again, and the concealed numbers are given
// back so that a spurt after a pause (gated frames take no number) is not counted late.
//
// A spurt starts with the depth of its moment (two frames while the path is still unmeasured); when
// the target later falls, or a burst left more waiting than needed, the extra frames would stay as
// latency for the rest of the spurt. So the fewest frames waiting at a tick are watched over a
// second of playing, and when even those were more than the target, the oldest frame is skipped.
//
// The jitter estimate rises quickly and falls slowly, and takes in packets that came too late to
// play (they are the ones that show the path's delay).
//
// Late: a packet whose number was already played, or a duplicate of one that waits. A packet more
// than kRestartDistance behind the newest accepted one means the sender restarted its numbering:
// the buffer starts over with it.
//
// Not thread-safe: owned by the voice receive thread (under the session's decoder mutex).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zenth::client {

class VoiceJitterBuffer {
public:
    static constexpr int kSlots = 16;
    static constexpr int kMaxDepth = 10;        // frames (200 ms)
    static constexpr int kMaxConcealed = 3;
    static constexpr int kRestartDistance = 64;
    static constexpr int kMaxPacket = 4000;
    static constexpr int64_t kFrameNs = 20000000;
    // Playing ticks over which the fewest waiting frames are watched: when even the fewest stayed
    // above the target for this long, one frame is skipped (1 s).
    static constexpr int kLowWaterTicks = 50;

    VoiceJitterBuffer();

    enum class Insert { Stored, Late, Restarted, TooLarge };
    // `dropped` receives the number of waiting frames discarded to keep within kMaxDepth.
    Insert insert(uint32_t sequence, const uint8_t* packet, int length, int64_t arrival_ns, int& dropped);

    enum class Kind { Silent, Packet, Fec, Conceal };
    struct Frame {
        Kind kind = Kind::Silent;
        const uint8_t* data = nullptr;  // Packet: the packet; Fec: the next packet; valid until the next call
        int length = 0;
        uint32_t sequence = 0;
    };
    // The frame for this tick. `dropped` receives frames discarded because the buffer held more
    // than it needs (the device's clock runs slower than the sender's).
    Frame next(int& dropped);

    bool playing() const { return playing_; }
    int buffered() const { return count_; }
    int target_depth() const;
    double jitter_ms() const { return jitter_ns_ / 1e6; }
    uint32_t newest() const { return newest_; }

private:
    struct Slot {
        bool filled = false;
        uint32_t sequence = 0;
        int length = 0;
        std::vector<uint8_t> data;
    };
    Slot& slot(uint32_t sequence) { return slots_[sequence % kSlots]; }
    bool has(uint32_t sequence) const {
        const Slot& s = slots_[sequence % kSlots];
        return s.filled && s.sequence == sequence;
    }
    void clear();
    bool start_playing();
    void skip_next(int& dropped);  // drops the waiting frame `next_` unplayed
    void drop_oldest_until(uint32_t first_kept, int& dropped);
    uint32_t oldest() const;

    std::array<Slot, kSlots> slots_;
    int count_ = 0;
    bool have_newest_ = false;
    uint32_t newest_ = 0;
    bool have_next_ = false;
    uint32_t next_ = 0;  // next number to play; older ones are late
    bool playing_ = false;
    int concealed_run_ = 0;
    int waited_ticks_ = 0;  // ticks a too-short buffer has waited to start
    int low_water_ = 0;       // fewest frames waiting at a playing tick within the current watch
    int low_water_ticks_ = 0;  // playing ticks in the current watch
    std::vector<uint8_t> held_;  // a copy of the packet handed out by next()

    // Numbers recently played from a real packet (by number % 64), to tell duplicates from misses.
    std::array<uint32_t, 64> played_{};
    std::array<bool, 64> played_valid_{};

    bool have_transit_ = false;
    int64_t last_transit_ = 0;
    // Until arrivals have been measured the path is assumed to jitter by half a frame (a depth of
    // two frames); a steady path brings the estimate down within a second or two.
    static constexpr double kInitialJitterNs = 10000000.0;
    double jitter_ns_ = kInitialJitterNs;
};

}  // namespace zenth::client
