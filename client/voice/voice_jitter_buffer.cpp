#include "client/voice/voice_jitter_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zenth::client {

namespace {
int32_t distance(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
}  // namespace

VoiceJitterBuffer::VoiceJitterBuffer() : held_(kMaxPacket) {
    for (Slot& s : slots_) s.data.resize(kMaxPacket);
}

int VoiceJitterBuffer::target_depth() const {
    // Twice the mean deviation covers nearly all arrivals; one frame is the least.
    const int frames =
        1 + static_cast<int>(std::lround(2.0 * jitter_ns_ / static_cast<double>(kFrameNs)));
    return std::clamp(frames, 1, kMaxDepth);
}

void VoiceJitterBuffer::clear() {
    for (Slot& s : slots_) s.filled = false;
    played_valid_.fill(false);
    count_ = 0;
    playing_ = false;
    have_next_ = false;
    concealed_run_ = 0;
}

uint32_t VoiceJitterBuffer::oldest() const {
    bool found = false;
    uint32_t best = 0;
    for (const Slot& s : slots_) {
        if (!s.filled) continue;
        if (!found || distance(s.sequence, best) < 0) best = s.sequence;
        found = true;
    }
    return best;
}

void VoiceJitterBuffer::drop_oldest_until(uint32_t first_kept, int& dropped) {
    for (Slot& s : slots_) {
        if (s.filled && distance(s.sequence, first_kept) < 0) {
            s.filled = false;
            --count_;
            ++dropped;
        }
    }
    if (have_next_ && distance(next_, first_kept) < 0) next_ = first_kept;
}

VoiceJitterBuffer::Insert VoiceJitterBuffer::insert(uint32_t sequence, const uint8_t* packet, int length,
                                                    int64_t arrival_ns, int& dropped) {
    dropped = 0;
    if (length <= 0 || length > kMaxPacket) return Insert::TooLarge;
    Insert result = Insert::Stored;
    if (have_newest_ && distance(sequence, newest_) < -kRestartDistance) {
        clear();
        have_transit_ = false;
        have_newest_ = false;
        jitter_ns_ = kInitialJitterNs;
        result = Insert::Restarted;
    } else if (has(sequence) || (played_valid_[sequence % played_.size()] && played_[sequence % played_.size()] == sequence)) {
        return Insert::Late;  // a duplicate
    } else if (have_next_ && distance(next_, sequence) > kMaxDepth) {
        return Insert::Late;  // far behind: says nothing about the path's jitter
    }

    // A talk spurt after a pause starts a new timing reference: the pause is not jitter.
    if (!playing_ && count_ == 0) have_transit_ = false;

    // Jitter: mean deviation of the transit time (arrival minus the sender's frame clock).
    const int64_t transit = arrival_ns - static_cast<int64_t>(sequence) * kFrameNs;
    if (have_transit_) {
        const double d = std::fabs(static_cast<double>(transit - last_transit_));
        jitter_ns_ += (d - jitter_ns_) / (d > jitter_ns_ ? 4.0 : 16.0);
    }
    have_transit_ = true;
    last_transit_ = transit;

    // Arrived after its turn (it was concealed instead): counted in the jitter above, then dropped.
    if (have_next_ && distance(sequence, next_) < 0) return Insert::Late;

    if (!have_newest_ || distance(sequence, newest_) > 0) newest_ = sequence;
    have_newest_ = true;

    // Keep at most kMaxDepth frames from the oldest still wanted to the newest.
    const uint32_t floor = newest_ - (kMaxDepth - 1);
    if (distance(sequence, floor) < 0) return Insert::Late;  // would be dropped at once
    drop_oldest_until(floor, dropped);

    Slot& s = slot(sequence);
    if (s.filled) --count_;  // a stale number from before a jump
    s.filled = true;
    s.sequence = sequence;
    s.length = length;
    std::memcpy(s.data.data(), packet, static_cast<size_t>(length));
    ++count_;
    return result;
}

bool VoiceJitterBuffer::start_playing() {
    if (count_ == 0) {
        waited_ticks_ = 0;
        return false;
    }
    // Fewer frames than the target wait: give the rest of the spurt time to arrive, but no longer
    // than the target itself, so the tail of a spurt is never held back for good.
    if (count_ < target_depth() && ++waited_ticks_ < target_depth()) return false;
    waited_ticks_ = 0;
    low_water_ticks_ = 0;
    playing_ = true;
    concealed_run_ = 0;
    const uint32_t first = oldest();
    if (!have_next_ || distance(first, next_) > 0) next_ = first;
    have_next_ = true;
    return true;
}

void VoiceJitterBuffer::skip_next(int& dropped) {
    slot(next_).filled = false;
    --count_;
    ++next_;
    ++dropped;
}

VoiceJitterBuffer::Frame VoiceJitterBuffer::next(int& dropped) {
    dropped = 0;
    Frame f;
    if (!playing_ && !start_playing()) return f;
    // More waiting than the target needs (plus one frame of slack for bursts): skip the oldest so that latency
    // does not creep up when the playback device runs slower than the sender.
    if (count_ > target_depth() + 1 && has(next_)) skip_next(dropped);
    // Held more than needed for a whole watch: give one frame of it back.
    low_water_ = low_water_ticks_ == 0 ? count_ : std::min(low_water_, count_);
    if (++low_water_ticks_ >= kLowWaterTicks) {
        if (low_water_ > target_depth() && has(next_)) skip_next(dropped);
        low_water_ticks_ = 0;
    }
    f.sequence = next_;
    if (has(next_)) {
        Slot& s = slot(next_);
        std::memcpy(held_.data(), s.data.data(), static_cast<size_t>(s.length));
        f.kind = Kind::Packet;
        f.data = held_.data();
        f.length = s.length;
        s.filled = false;
        --count_;
        played_[next_ % played_.size()] = next_;
        played_valid_[next_ % played_.size()] = true;
        ++next_;
        concealed_run_ = 0;
        return f;
    }
    if (concealed_run_ >= kMaxConcealed) {
        // Give the concealed numbers back: they were never received, so a packet carrying one of
        // them (a spurt after a pause) still plays.
        next_ -= static_cast<uint32_t>(concealed_run_);
        concealed_run_ = 0;
        playing_ = false;
        // Packets that arrived after the gap may already be enough to go on at once.
        if (!start_playing() || !has(next_)) return f;
        return next(dropped);
    }
    if (has(next_ + 1)) {
        const Slot& s = slot(next_ + 1);
        std::memcpy(held_.data(), s.data.data(), static_cast<size_t>(s.length));
        f.kind = Kind::Fec;
        f.data = held_.data();
        f.length = s.length;
    } else {
        f.kind = Kind::Conceal;
    }
    ++next_;
    ++concealed_run_;
    return f;
}

}  // namespace zenth::client
