// The video streamer's transport: fragments, sealing, pacing, send failures, the retransmission
// ring and its answers to requests; driven through send_encoded_frame and handle_nack with a
// recording sender, a recorded pacing sleep and a settable clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/voice/streamers.hpp"
#include "client/voice/video_fragment.hpp"

namespace zenth::client {
namespace video_transport_test {
namespace {

const std::array<uint8_t, 16> kStreamToken = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<uint8_t> kKey(32, 0x5A);
constexpr uint32_t kChannel = 7;

// One call of the sender, and the pacing sleeps in between.
struct Event {
    bool sleep = false;
    int64_t us = 0;
    std::vector<uint8_t> datagram;
};

struct Fixture {
    VideoStreamer streamer;
    std::vector<Event> events;
    // Per call (0-based): the errno to fail with, 0 = succeed.
    std::vector<int> fail_with;
    size_t calls = 0;
    int64_t clock_ns = 1000000000000;

    explicit Fixture(int fps = 15, const std::vector<uint8_t>& key = kKey) {
        streamer.fps = fps;
        streamer.stream_token = kStreamToken;
        streamer.channel_id = kChannel;
        streamer.udp_fd = 3;
        {
            std::lock_guard<std::mutex> lock(streamer.key_mutex);
            streamer.media_key = key;
        }
        streamer.send_datagram = [this](int, const uint8_t* data, size_t size, const sockaddr_in&) -> long {
            const size_t call = calls++;
            if (call < fail_with.size() && fail_with[call] != 0) {
                errno = fail_with[call];
                return -1;
            }
            events.push_back({false, 0, std::vector<uint8_t>(data, data + size)});
            return static_cast<long>(size);
        };
        streamer.sleep_us = [this](int64_t us) { events.push_back({true, us, {}}); };
        streamer.steady_ns = [this] { return clock_ns; };
    }

    std::vector<std::vector<uint8_t>> sent() const {
        std::vector<std::vector<uint8_t>> out;
        for (const Event& e : events) {
            if (!e.sleep) out.push_back(e.datagram);
        }
        return out;
    }
    std::vector<int64_t> sleeps() const {
        std::vector<int64_t> out;
        for (const Event& e : events) {
            if (e.sleep) out.push_back(e.us);
        }
        return out;
    }
};

std::vector<uint8_t> frame_of(size_t size) {
    std::vector<uint8_t> f(size);
    for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 7 + i / 1400);
    return f;
}

struct Opened {
    MediaPacketHeader header;
    VideoFragmentHeader fragment;
    std::vector<uint8_t> payload;
};

Opened open_fragment(const std::vector<uint8_t>& datagram) {
    Opened o;
    uint8_t plain[kVideoFragmentHeaderSize + kVideoFragmentPayload];
    const int64_t n = open_video_fragment(datagram.data(), datagram.size(), kKey.data(), plain, sizeof plain);
    EXPECT_GE(n, static_cast<int64_t>(kVideoFragmentHeaderSize));
    if (n < static_cast<int64_t>(kVideoFragmentHeaderSize)) return o;
    o.header = MediaPacketHeader::read(datagram.data());
    o.fragment = VideoFragmentHeader::read(plain);
    o.payload.assign(plain + kVideoFragmentHeaderSize, plain + n);
    return o;
}

std::vector<uint8_t> nack(uint32_t frame, const std::vector<uint16_t>& indices,
                          const std::array<uint8_t, 16>& token = kStreamToken) {
    NackPacket p;
    p.header.token = {0xEE};
    p.header.channel_id = kChannel;
    p.stream_token = token;
    p.frame_number = frame;
    p.indices = indices;
    return p.encode();
}

TEST(VideoFragments, CutsFramesIntoSealedFragments) {
    struct Case {
        size_t size;
        std::vector<uint16_t> payloads;
    };
    const Case cases[] = {
        {1400, {1400}},
        {1401, {1400, 1}},
        {1, {1}},
        {4200, {1400, 1400, 1400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Fixture f;
        const auto frame = frame_of(c.size);
        f.streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
        const auto sent = f.sent();
        ASSERT_EQ(sent.size(), c.payloads.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].size(), c.payloads[i] + kVideoDatagramOverhead);
            const Opened o = open_fragment(sent[i]);
            EXPECT_EQ(o.header.token, kStreamToken);
            EXPECT_EQ(o.header.channel_id, kChannel);
            EXPECT_EQ(o.header.sequence, i);
            EXPECT_EQ(o.header.length, 0);
            EXPECT_EQ(o.header.kind, 2);
            EXPECT_EQ(o.fragment.frame_number, 0u);
            EXPECT_EQ(o.fragment.fragment_index, i);
            EXPECT_EQ(o.fragment.fragment_count, c.payloads.size());
            EXPECT_EQ(o.fragment.payload_length, c.payloads[i]);
            joined.insert(joined.end(), o.payload.begin(), o.payload.end());
        }
        EXPECT_EQ(joined, frame);
        EXPECT_EQ(f.streamer.frame_number, 1u);
        EXPECT_EQ(f.streamer.sequence, c.payloads.size());
    }
}

TEST(VideoFragments, SealBindsTheHeader) {
    Fixture f;
    const auto frame = frame_of(100);
    f.streamer.send_encoded_frame(frame.data(), 100);
    auto datagram = f.sent().at(0);
    uint8_t plain[1500];
    for (int byte : {0, 16, 20, 26}) {
        auto changed = datagram;
        changed[byte] ^= 1;
        EXPECT_LT(open_video_fragment(changed.data(), changed.size(), kKey.data(), plain, sizeof plain), 0) << byte;
    }
    // The length field is not covered.
    auto length_changed = datagram;
    length_changed[24] = 9;
    EXPECT_GT(open_video_fragment(length_changed.data(), length_changed.size(), kKey.data(), plain, sizeof plain), 0);
}

TEST(VideoFragments, EmptyFramesAndMissingKeys) {
    // A frame of 0 bytes sends nothing but still takes a frame number and a ring slot.
    Fixture f;
    f.streamer.send_encoded_frame(nullptr, 0);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.streamer.frame_number, 1u);
    EXPECT_EQ(f.streamer.ring_counter, 1u);
    EXPECT_TRUE(f.streamer.retransmit_ring[0].datagrams.empty());

    // A 16-byte key: nothing sent, sequence numbers used up one per fragment.
    Fixture short_key(15, std::vector<uint8_t>(16, 1));
    const auto frame = frame_of(3000);
    short_key.streamer.send_encoded_frame(frame.data(), 3000);
    EXPECT_TRUE(short_key.events.empty());
    EXPECT_EQ(short_key.streamer.sequence, 3u);
    EXPECT_EQ(short_key.streamer.frame_number, 1u);

    // No key at all: the frame is dropped whole and takes no number.
    Fixture no_key(15, {});
    no_key.streamer.send_encoded_frame(frame.data(), 3000);
    EXPECT_TRUE(no_key.events.empty());
    EXPECT_EQ(no_key.streamer.sequence, 0u);
    EXPECT_EQ(no_key.streamer.frame_number, 0u);
    EXPECT_EQ(no_key.streamer.ring_counter, 0u);
}

TEST(VideoFragments, PacesLargeFramesInGroupsOfEight) {
    struct Case {
        size_t size;
        int fps;
        std::vector<int64_t> sleeps;
        size_t first_sleep_after;  // datagrams sent before the first sleep
    };
    const Case cases[] = {
        {11200, 15, {}, 0},
        {11201, 15, {5000}, 8},
        {100 * 1400, 30, std::vector<int64_t>(12, 2222), 8},
        {400 * 1400, 30, std::vector<int64_t>(49, 544), 8},
        {2000 * 1400, 60, std::vector<int64_t>(249, 53), 8},
        {3000 * 1400, 60, std::vector<int64_t>(374, 50), 8},  // clamped up to 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Fixture f(c.fps);
        const auto frame = frame_of(c.size);
        f.streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
        EXPECT_EQ(f.sleeps(), c.sleeps);
        EXPECT_EQ(video_pacing_gap_us(c.size, c.fps), c.sleeps.empty() ? 0 : c.sleeps[0]);
        if (!c.sleeps.empty()) {
            EXPECT_FALSE(f.events[c.first_sleep_after - 1].sleep);
            EXPECT_TRUE(f.events[c.first_sleep_after].sleep);
            EXPECT_FALSE(f.events.back().sleep) << "no gap after the last group";
        }
    }
}

TEST(VideoFragments, SendFailures) {
    struct Case {
        const char* name;
        std::vector<int> fail_with;  // per send call
        size_t attempts;             // send calls made
        size_t delivered;
        bool keyframe_forced;
        std::vector<int64_t> sleeps;
    };
    const int E = ECONNREFUSED;
    const Case cases[] = {
        // 10 full fragments are a paced frame: one gap after fragment 7 at 15 fps.
        {"3 of 10 fail: the frame goes on", {E, 0, E, 0, E}, 10, 7, false, {5000}},
        {"4 of 10 fail: the rest is dropped", {E, E, E, E}, 4, 0, true, {}},
        {"a full buffer is retried once", {EAGAIN}, 11, 10, false, {100, 5000}},
        {"a second full buffer counts as a failure", {EAGAIN, EAGAIN}, 11, 9, false, {100, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.fail_with = c.fail_with;
        const auto frame = frame_of(10 * 1400);
        f.streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
        EXPECT_EQ(f.calls, c.attempts);
        EXPECT_EQ(f.sent().size(), c.delivered);
        EXPECT_EQ(f.streamer.force_keyframe.load(), c.keyframe_forced);
        EXPECT_EQ(f.sleeps(), c.sleeps);
        EXPECT_EQ(f.streamer.frame_number, 1u);
    }
}

TEST(VideoRetransmission, AnswersRequestsFromTheRing) {
    Fixture f;
    const auto frame = frame_of(10 * 1400);
    f.streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
    const auto original = f.sent();
    ASSERT_EQ(original.size(), 10u);
    f.events.clear();

    auto request = [&](const std::vector<uint8_t>& bytes) {
        f.events.clear();
        f.streamer.handle_nack(bytes.data(), static_cast<int>(bytes.size()));
        return f.sent();
    };

    // Fragment 5 comes back byte for byte; asked again within 50 ms it does not; after 50 ms it does.
    auto resent = request(nack(0, {5}));
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0], original[5]);
    f.clock_ns += 49000000;
    EXPECT_TRUE(request(nack(0, {5})).empty());
    f.clock_ns += 1000000;
    EXPECT_EQ(request(nack(0, {5})).size(), 1u);

    // Malformed and foreign requests are ignored.
    f.clock_ns += 100000000;
    auto short_request = nack(0, {1});
    short_request.resize(49);
    EXPECT_TRUE(request(short_request).empty());
    auto many = nack(0, std::vector<uint16_t>(501, 1));
    EXPECT_TRUE(request(many).empty());
    auto truncated = nack(0, {1, 2, 3});
    truncated.resize(55);
    EXPECT_TRUE(request(truncated).empty());
    EXPECT_TRUE(request(nack(0, {})).empty());
    std::array<uint8_t, 16> other = kStreamToken;
    other[15] ^= 1;
    EXPECT_TRUE(request(nack(0, {1}, other)).empty());
    EXPECT_TRUE(request(nack(0, {10, 11, 400})).empty()) << "indices beyond the frame";

    // An index asked twice in one request goes out once; 500 indices are accepted.
    resent = request(nack(0, {2, 2, 3}));
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(resent[0], original[2]);
    EXPECT_EQ(resent[1], original[3]);
    f.clock_ns += 60000000;
    std::vector<uint16_t> all(500);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i % 10);
    EXPECT_EQ(request(nack(0, all)).size(), 10u);

    // Three more frames push frame 0 out of the ring; frames 1 to 3 stay.
    f.clock_ns += 60000000;
    for (int i = 0; i < 3; ++i) f.streamer.send_encoded_frame(frame.data(), 1400);
    EXPECT_TRUE(request(nack(0, {0})).empty());
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(request(nack(k, {0})).size(), 1u) << k;
}

TEST(VideoRetransmission, ResendMapForgetsOldEntries) {
    Fixture f;
    const auto frame = frame_of(3 * 1400);
    f.streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
    auto ask = [&](std::vector<uint16_t> idx) {
        auto bytes = nack(0, idx);
        f.streamer.handle_nack(bytes.data(), static_cast<int>(bytes.size()));
    };
    ask({0, 1, 2});
    EXPECT_EQ(f.streamer.resend_times.size(), 3u);
    f.clock_ns += 150000000;
    ask({0});  // 150 ms: kept, resent (older than 50 ms)
    EXPECT_EQ(f.streamer.resend_times.size(), 3u);
    f.clock_ns += 60000000;
    ask({});  // 210 ms after 1 and 2: pruned; fragment 0 was refreshed 60 ms ago
    EXPECT_EQ(f.streamer.resend_times.size(), 1u);
}

// The ring is shared by the stream thread and the receive thread: frames go out while requests
// for the last frames arrive from another thread. ThreadSanitizer builds check the locking; every
// build checks that every resent datagram is one that was sent.
TEST(VideoRetransmission, RingUnderConcurrentRequests) {
    VideoStreamer streamer;
    streamer.fps = 1000;
    streamer.stream_token = kStreamToken;
    {
        std::lock_guard<std::mutex> lock(streamer.key_mutex);
        streamer.media_key = kKey;
    }
    std::mutex seen_mutex;
    std::vector<std::vector<uint8_t>> first_sent, resent;
    const std::thread::id sender_thread = std::this_thread::get_id();
    streamer.send_datagram = [&](int, const uint8_t* data, size_t size, const sockaddr_in&) -> long {
        std::lock_guard<std::mutex> lock(seen_mutex);
        (std::this_thread::get_id() == sender_thread ? first_sent : resent).emplace_back(data, data + size);
        return static_cast<long>(size);
    };
    streamer.sleep_us = [](int64_t) {};
    std::atomic<int64_t> clock{0};
    streamer.steady_ns = [&] { return clock.fetch_add(60000000); };
    std::atomic<uint32_t> newest{0};
    std::atomic<uint32_t> requests{0};
    std::thread requester([&] {
        uint32_t asked_since_frame = 0, last_seen = 0;
        while (newest.load() < 200) {
            const uint32_t k = newest.load();
            if (k != last_seen) asked_since_frame = 0, last_seen = k;
            // A few requests per frame race with the next frame's sending; more would only pile up
            // resent copies (without bound on a loaded machine, where the sender rarely runs).
            if (asked_since_frame >= 4) {
                std::this_thread::yield();
                continue;
            }
            auto bytes = nack(k > 0 ? k - 1 : 0, {0, 1, 2, 3});
            streamer.handle_nack(bytes.data(), static_cast<int>(bytes.size()));
            ++asked_since_frame;
            requests.fetch_add(1);
        }
    });
    const auto frame = frame_of(4 * 1400);
    for (uint32_t i = 0; i < 200; ++i) {
        streamer.send_encoded_frame(frame.data(), static_cast<int>(frame.size()));
        newest = i + 1;
        // Let at least one request in between two frames.
        const uint32_t before = requests.load();
        while (i + 1 < 200 && requests.load() == before) std::this_thread::yield();
    }
    requester.join();
    EXPECT_EQ(first_sent.size(), 800u);
    EXPECT_FALSE(resent.empty());
    const std::set<std::vector<uint8_t>> sent_once(first_sent.begin(), first_sent.end());
    for (const auto& d : resent) EXPECT_EQ(sent_once.count(d), 1u) << "a resent datagram that was never sent";
}

}  // namespace
}  // namespace video_transport_test
}  // namespace zenth::client
