#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/voice/voice_jitter_buffer.hpp"

namespace zenth::client {
namespace {

using Kind = VoiceJitterBuffer::Kind;
constexpr int64_t kMs = 1000000;

// Feeds packets (sequence, arrival ms) and runs ticks; the packet payload is its sequence number.
struct Harness {
    VoiceJitterBuffer jb;
    int dropped_total = 0;
    VoiceJitterBuffer::Insert put(uint32_t seq, int64_t at_ms) {
        uint8_t payload[4];
        std::memcpy(payload, &seq, 4);
        int dropped = 0;
        auto r = jb.insert(seq, payload, 4, at_ms * kMs, dropped);
        dropped_total += dropped;
        return r;
    }
    // "P5" packet 5, "F6" FEC from packet 6 for frame 5, "C" concealed, "-" nothing.
    std::string tick() {
        int dropped = 0;
        const auto f = jb.next(dropped);
        dropped_total += dropped;
        uint32_t carried = 0;
        if (f.data) std::memcpy(&carried, f.data, 4);
        switch (f.kind) {
            case Kind::Packet: return "P" + std::to_string(carried);
            case Kind::Fec: return "F" + std::to_string(carried);
            case Kind::Conceal: return "C";
            case Kind::Silent: return "-";
        }
        return "?";
    }
    std::string ticks(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + tick();
        return s;
    }
};

TEST(VoiceJitterBuffer, PlaysInOrderAndRebuildsOneLostFrameFromTheNext) {
    Harness h;
    EXPECT_EQ(h.tick(), "-") << "nothing before the first packet";
    h.put(0, 0);
    EXPECT_EQ(h.tick(), "-") << "two frames wait before the first plays (no arrivals measured yet)";
    h.put(1, 20);
    EXPECT_EQ(h.ticks(2), "P0 P1");
    h.put(3, 60);  // 2 is lost
    EXPECT_EQ(h.tick(), "F3");
    EXPECT_EQ(h.tick(), "P3");
    EXPECT_EQ(h.tick(), "C");
    EXPECT_EQ(h.dropped_total, 0);
}

TEST(VoiceJitterBuffer, ReordersLateButUsefulPacketsAndCountsOthersLate) {
    Harness h;
    h.put(10, 0);
    h.put(12, 40);
    h.put(11, 41);  // reordered, still before its turn
    EXPECT_EQ(h.ticks(3), "P10 P11 P12");
    EXPECT_EQ(h.put(11, 60), VoiceJitterBuffer::Insert::Late) << "already played";
    h.put(13, 60);
    EXPECT_EQ(h.put(13, 61), VoiceJitterBuffer::Insert::Late) << "a duplicate of a waiting packet";
    EXPECT_EQ(h.ticks(1), "P13");
}

TEST(VoiceJitterBuffer, ConcealsThreeFramesThenPausesAndGivesTheNumbersBack) {
    Harness h;
    h.put(0, 0);
    h.put(1, 20);
    EXPECT_EQ(h.ticks(6), "P0 P1 C C C -");
    EXPECT_FALSE(h.jb.playing());
    // The talker was only quiet (gated frames take no number): its next frame is number 2.
    EXPECT_EQ(h.put(2, 500), VoiceJitterBuffer::Insert::Stored);
    h.put(3, 520);
    EXPECT_EQ(h.ticks(3), "P2 P3 C");
    // A gap of ten: three concealed frames, then a pause; playing resumes once packets refill.
    Harness g;
    g.put(0, 0);
    g.put(1, 20);
    EXPECT_EQ(g.ticks(2), "P0 P1");
    g.put(11, 220);
    g.put(12, 240);
    EXPECT_EQ(g.ticks(5), "C C C P11 P12");
}

TEST(VoiceJitterBuffer, RestartedNumberingResetsTheSpeaker) {
    Harness h;
    for (uint32_t s = 500; s < 510; ++s) {
        h.put(s, (s - 500) * 20);
        h.tick();
    }
    EXPECT_EQ(h.put(480, 200), VoiceJitterBuffer::Insert::Late) << "within 64 frames: late";
    EXPECT_EQ(h.put(0, 220), VoiceJitterBuffer::Insert::Restarted);
    h.put(1, 240);
    EXPECT_EQ(h.ticks(2), "P0 P1");
    EXPECT_EQ(h.jb.newest(), 1u);
}

TEST(VoiceJitterBuffer, DepthFollowsJitterAndOverflowIsCounted) {
    Harness steady;
    for (uint32_t s = 0; s < 50; ++s) steady.put(s, s * 20);
    EXPECT_EQ(steady.jb.target_depth(), 1);
    EXPECT_EQ(steady.jb.buffered(), 10) << "at most 200 ms wait";
    EXPECT_EQ(steady.dropped_total, 40);

    Harness jittery;
    int64_t at = 0;
    for (uint32_t s = 0; s < 200; ++s) {
        at = s * 20 + ((s % 2) ? 30 : 0);  // every other packet 30 ms late
        jittery.put(s, at);
        jittery.tick();
    }
    EXPECT_GE(jittery.jb.target_depth(), 3);
    EXPECT_LE(jittery.jb.target_depth(), VoiceJitterBuffer::kMaxDepth);
    EXPECT_GT(jittery.jb.jitter_ms(), 10.0);

    // Oversized packets are refused.
    VoiceJitterBuffer jb;
    std::vector<uint8_t> big(VoiceJitterBuffer::kMaxPacket + 1);
    int dropped = 0;
    EXPECT_EQ(jb.insert(0, big.data(), int(big.size()), 0, dropped), VoiceJitterBuffer::Insert::TooLarge);
}

TEST(VoiceJitterBuffer, ExcessBeyondTheTargetIsSkipped) {
    // The sender runs ahead of the playout clock: the buffer does not grow without bound.
    Harness h;
    for (uint32_t s = 0; s < 6; ++s) h.put(s, s * 20);
    EXPECT_EQ(h.ticks(2), "P1 P3");
    EXPECT_EQ(h.dropped_total, 2);
    EXPECT_LE(h.jb.buffered(), h.jb.target_depth() + 1);
    // One frame of slack beyond the target is kept for bursts.
    EXPECT_EQ(h.ticks(1), "P4");
    EXPECT_EQ(h.dropped_total, 2);
}

TEST(VoiceJitterBuffer, DepthLeftOverFromTheStartIsGivenBackWithinASecond) {
    // A steady path: the spurt starts two frames deep (the path is still unmeasured), then one
    // packet arrives per tick. Without the watch the extra frame stays as 20 ms of latency for good.
    Harness h;
    h.put(0, 0);
    h.put(1, 20);
    EXPECT_EQ(h.tick(), "P0");
    uint32_t seq = 2;
    std::vector<int> waiting;
    for (int t = 0; t < 120; ++t, ++seq) {
        h.put(seq, 20 + seq * 20);
        waiting.push_back(h.jb.buffered());
        const std::string played = h.tick();
        ASSERT_EQ(played[0], 'P') << "tick " << t;
    }
    EXPECT_EQ(h.jb.target_depth(), 1);
    EXPECT_EQ(waiting.front(), 2);
    EXPECT_EQ(waiting.back(), 1) << "the extra frame is given back";
    EXPECT_EQ(h.dropped_total, 1) << "one frame, once";
    // Nothing more is skipped once the depth is the target.
    for (int t = 0; t < 120; ++t, ++seq) {
        h.put(seq, 20 + seq * 20);
        ASSERT_EQ(h.tick(), "P" + std::to_string(seq));
    }
    EXPECT_EQ(h.dropped_total, 1);
}

}  // namespace
}  // namespace zenth::client
