// Screen shares on the test server, driven by raw clients and the test viewer: start (token, cap,
// only from the voice channel), the started and stopped broadcasts, watching, key-frame requests on
// demand, loss reports passed to the streamer, and the relay forwarding the owner's video and
// screen audio to watchers and a watcher's retransmission request to the owner.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/stream_viewer.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Builds the datagrams of a screen share by hand and checks how the server carries them from
// alice, who streams, to bob, who watches. Voice is joined before keys are read, because the join
// reply holds the token that opens a key broadcast; the key received last seals alice's fragments
// and audio and lets bob's viewer open them. Requests and announcements go through the raw
// clients, video and audio through UDP sockets and the relay. The stream token links the two: the
// start reply gives it, stream datagrams begin with it, and the viewer is told to follow it.
std::vector<uint8_t> open_key(const VoiceKeyBroadcast& k, const std::array<uint8_t, 16>& own_token) {
    return aead_open(derive_voice_transport_key(own_token.data()), k.sealed_key, voice_key_aad(k.channel_id, k.key_epoch));
}

// Copies the value in the host's byte order, so the fields come out little-endian on a
// little-endian machine, as the audio length in sealed() does on any machine.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A sealed video fragment or screen-audio datagram as a streamer sends it.
std::vector<uint8_t> sealed(const std::array<uint8_t, 16>& stream_token, uint32_t channel, uint32_t sequence, uint8_t kind,
                            const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain) {
    // The first 28 bytes are the clear header: token at 0, channel at 16, sequence at 20, audio
    // length at 24, kind at 26. The last 28 are room for what sealing adds, so 40 bytes of audio
    // start with a buffer of 96.
    std::vector<uint8_t> d(28 + plain.size() + 28);
    std::memcpy(d.data(), stream_token.data(), 16);
    put32(d.data() + 16, channel);
    put32(d.data() + 20, sequence);
    d[26] = kind;
    uint8_t aad[kMediaAadSize];
    // Token, channel, sequence and kind are authenticated along with the payload, so a receiver
    // must rebuild the same values from the header, or opening fails.
    build_media_aad(aad, stream_token.data(), channel, sequence, kind);
    const size_t n = aead_seal_into(key.data(), plain.data(), plain.size(), aad, sizeof aad, d.data() + 28, d.size() - 28);
    // Cuts the buffer to the bytes the sealing really wrote, so no unused tail is sent.
    d.resize(28 + n);
    // Only audio (kind 4) carries its sealed length in the header, low byte first. It is known
    // only after sealing and is not among the values given to build_media_aad.
    if (kind == 4) {
        d[24] = static_cast<uint8_t>(n);
        d[25] = static_cast<uint8_t>(n >> 8);
    }
    return d;
}

// Puts a 12-byte header before the payload: frame number at 0, index at 4, count at 6, payload
// length at 8, and two bytes left zero. Indexes start at 0, so the second of two fragments has
// index 1 and count 2; with 10 bytes of payload it is 22 bytes long. The length field has 16 bits,
// so a payload must stay below 65,536 bytes.
std::vector<uint8_t> fragment(uint32_t frame, uint16_t index, uint16_t count, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p(12 + payload.size(), 0);
    put32(p.data(), frame);
    std::memcpy(p.data() + 4, &index, 2);
    std::memcpy(p.data() + 6, &count, 2);
    const uint16_t length = static_cast<uint16_t>(payload.size());
    std::memcpy(p.data() + 8, &length, 2);
    std::memcpy(p.data() + 12, payload.data(), payload.size());
    return p;
}

struct Member {
    RawClient tcp;
    VoiceJoinResponse join;
    std::vector<uint8_t> key;
    // Reads frames until a key broadcast of the newest epoch for this member has been seen.
    void take_keys(std::chrono::milliseconds wait) {
        // The first wait is the caller's; after each key only 300 ms more are allowed, so the loop
        // ends once the broadcasts pause. Each key replaces the one before, and with no broadcast
        // at all the old key stays. The join reply must already be stored, since its voice token
        // opens the sealed key.
        while (auto f = tcp.wait_for(to_u16(MessageType::VoiceKeyBroadcast), wait)) {
            key = open_key(decoded<VoiceKeyBroadcast>(*f), join.voice_token);
            wait = 300ms;
        }
    }
};

struct StreamPeer : ::testing::Test {
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b"), TestUser("carol", "c")};
        o.voice_channels = 1;
        // The tests use server.media_relay() without checking it, so the relay has to be switched
        // on here.
        o.voice_relay = true;
        o.stream_max_bitrate_kbps = 2500;
        return o;
    }()};
    Member alice, bob;
    uint32_t alice_id = 0, voice_id = 0;
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(connect_and_log_in(alice.tcp, server.port(), "alice", "a"));
        ASSERT_TRUE(connect_and_log_in(bob.tcp, server.port(), "bob", "b"));
        alice_id = *server.user_id("alice");
        for (const ChannelInfo& c : server.channels()) {
            // The server is given one voice channel, so a single channel of kind 1 is expected;
            // voice_id would stay 0 without one.
            if (c.kind == 1) voice_id = c.id;
        }
    }
    void join(Member& m) {
        // The whole reply is kept because its voice token is needed later, both to open keys and
        // to register with the relay.
        m.join = answer<VoiceJoinResponse>(m.tcp, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice_id}),
                                           MSG(VoiceJoinResponse));
        ASSERT_TRUE(m.join.accepted);
    }
    // Alice's media socket `sender` registered with the relay under her voice token, and bob's
    // viewer on the relay with his key, following `token`. Returns the relay's port (0: the viewer
    // did not start).
    uint16_t relay_alice_to_bob(UDPSocket& sender, StreamViewer& viewer, const std::array<uint8_t, 16>& token) {
        // Port 0 lets the system pick a free port. A failed bind gives the same result as a viewer
        // that did not start, so callers check for 0 before they send anything.
        if (!sender.bind(0)) return 0;
        const std::vector<uint8_t> registration = relay_registration(alice.join.voice_token, voice_id);
        const uint16_t relay_port = server.media_relay()->port();
        sender.send_to(registration.data(), registration.size(), "127.0.0.1", relay_port);
        if (!viewer.start(relay_port, bob.join.voice_token, voice_id)) return 0;
        // This is the key taken by bob.take_keys, so that must have run before this helper is
        // called.
        viewer.set_key(bob.key);
        viewer.set_stream(token);
        // Nothing here waits for a reply to the registration, so the pause gives the relay time to
        // take it in; a frame sent earlier could come from an address the relay does not know yet.
        std::this_thread::sleep_for(200ms);
        return relay_port;
    }
};

TEST_F(StreamPeer, StartWatchRelayRequestsAndStop) {
    // Outside the voice channel a start is refused.
    auto refused = answer<StartVideoStreamResponse>(alice.tcp, MSG(StartVideoStreamRequest),
                                                    payload_of(StartVideoStreamRequest{voice_id, 1280, 720, 15, true, 0}),
                                                    MSG(StartVideoStreamResponse));
    EXPECT_FALSE(refused.accepted);

    join(alice);
    join(bob);
    // Keys are read only after both have joined, so that alice ends up with the last key sent,
    // which must be the one bob holds.
    alice.take_keys(2s);
    bob.take_keys(2s);
    ASSERT_EQ(alice.key.size(), 32u);
    ASSERT_EQ(alice.key, bob.key);

    const auto started = answer<StartVideoStreamResponse>(
        alice.tcp, MSG(StartVideoStreamRequest), payload_of(StartVideoStreamRequest{voice_id, 1280, 720, 15, true, 1}),
        MSG(StartVideoStreamResponse));
    ASSERT_TRUE(started.accepted);
    EXPECT_EQ(started.max_bitrate_kbps, 2500u);
    const auto announced = next_of<VideoStreamStartedBroadcast>(bob.tcp, MSG(VideoStreamStartedBroadcast));
    EXPECT_EQ(announced.user_id, alice_id);
    EXPECT_EQ(announced.username, "alice");
    EXPECT_EQ(announced.stream_token, started.stream_token);
    EXPECT_EQ(announced.width, 1280);
    EXPECT_TRUE(announced.has_audio);
    // The request's last value was 1, which differs from the 0 used by the other tests, so a codec
    // that was dropped on the way would show here.
    EXPECT_EQ(announced.codec, 1);

    const auto watched = answer<WatchVideoStreamResponse>(bob.tcp, MSG(WatchVideoStreamRequest),
                                                          payload_of(WatchVideoStreamRequest{alice_id}),
                                                          MSG(WatchVideoStreamResponse));
    ASSERT_TRUE(watched.accepted);
    EXPECT_EQ(watched.stream_token, started.stream_token);
    EXPECT_EQ(watched.codec, 1);
    EXPECT_EQ(watched.height, 720);

    // Alice's media socket, registered under her voice token.
    UDPSocket sender;
    StreamViewer viewer;
    const uint16_t relay_port = relay_alice_to_bob(sender, viewer, started.stream_token);
    ASSERT_NE(relay_port, 0);

    // Frame 0 in two fragments, of which the second is held back: the viewer asks for it, the
    // request reaches alice's socket, and the resent fragment completes the frame.
    const std::vector<uint8_t> a(1400, 0xA1), b(10, 0xB2);
    const auto f0 = sealed(started.stream_token, voice_id, 0, 2, alice.key, fragment(0, 0, 2, a));
    const auto f1 = sealed(started.stream_token, voice_id, 1, 2, alice.key, fragment(0, 1, 2, b));
    sender.send_to(f0.data(), f0.size(), "127.0.0.1", relay_port);
    uint8_t buffer[2048];
    int n = sender.receive(buffer, sizeof buffer, 3000);
    // The smallest request is 52 bytes: the 28-byte header, 16 bytes of stream token, 4 bytes not
    // checked here, a 2-byte count and one 2-byte index. The test reads the body directly, without
    // a key.
    ASSERT_GE(n, 52) << "a retransmission request reaches the owner";
    EXPECT_EQ(buffer[26], 8);
    EXPECT_EQ(0, std::memcmp(buffer, bob.join.voice_token.data(), 16)) << "under the requester's voice token";
    EXPECT_EQ(0, std::memcmp(buffer + 28, started.stream_token.data(), 16));
    uint16_t count = 0, index = 0;
    std::memcpy(&count, buffer + 48, 2);
    std::memcpy(&index, buffer + 50, 2);
    EXPECT_EQ(count, 1);
    // Index 1 is the fragment held back; the one that arrived must not be asked for again.
    EXPECT_EQ(index, 1);
    sender.send_to(f1.data(), f1.size(), "127.0.0.1", relay_port);
    // Polls for up to 2 s, 100 rounds of 20 ms, and stops as soon as the frame is there. The size
    // check after it catches a timeout.
    for (int i = 0; i < 100 && viewer.frames().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(viewer.frames().size(), 1u);
    std::vector<uint8_t> whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    EXPECT_EQ(viewer.frames()[0].data, whole);

    // Screen audio goes to the watcher too.
    const auto audio = sealed(started.stream_token, voice_id, 0, 4, alice.key, std::vector<uint8_t>(40, 0x77));
    sender.send_to(audio.data(), audio.size(), "127.0.0.1", relay_port);
    for (int i = 0; i < 100 && viewer.audio().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(viewer.audio().size(), 1u);
    EXPECT_EQ(viewer.audio()[0], std::vector<uint8_t>(40, 0x77));

    // Stream datagrams from anyone but the owner are not forwarded.
    UDPSocket stranger;
    ASSERT_TRUE(stranger.bind(0));
    // Read before sending, so that the check can ask for exactly one more refusal. The datagram is
    // the very one just accepted from alice, with a valid token and seal, so only the socket it
    // comes from can make the difference.
    const uint64_t refused_before = server.media_relay()->counters().stream_refused;
    stranger.send_to(audio.data(), audio.size(), "127.0.0.1", relay_port);
    for (int i = 0; i < 100 && server.media_relay()->counters().stream_refused == refused_before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.media_relay()->counters().stream_refused, refused_before + 1);

    // Key frames on demand, and bob's loss report, reach alice.
    ASSERT_TRUE(server.request_keyframe("alice"));
    // Bob is logged in and in voice but shares nothing, so there is no streamer to ask.
    EXPECT_FALSE(server.request_keyframe("bob"));
    next_of<KeyframeRequestedBroadcast>(alice.tcp, MSG(KeyframeRequestedBroadcast));
    // The first field names the streamer the report is about, which tells the server whom to pass
    // it to.
    bob.tcp.send(MSG(VideoStreamLossReportBroadcast), payload_of(VideoStreamLossReportBroadcast{alice_id, 12, 3, 40, 0}));
    const auto report = next_of<VideoStreamLossReportBroadcast>(alice.tcp, MSG(VideoStreamLossReportBroadcast));
    EXPECT_EQ(report.loss_percent, 12);
    EXPECT_EQ(report.complete_frames, 40);

    // The stop is announced and the relay forgets the stream.
    alice.tcp.send(MSG(StopVideoStreamRequest), payload_of(StopVideoStreamRequest{voice_id}));
    const auto stopped = next_of<VideoStreamStoppedBroadcast>(bob.tcp, MSG(VideoStreamStoppedBroadcast));
    EXPECT_EQ(stopped.user_id, alice_id);
    // Checked without polling, so the server must have dropped the stream by the time bob reads
    // the stop announcement.
    EXPECT_TRUE(server.voice_state().streams.empty());
    // A new sequence and new content, so the datagram cannot be mistaken for a repeat of the
    // earlier audio: if it were forwarded, it would be counted as a second packet.
    const auto later = sealed(started.stream_token, voice_id, 1, 4, alice.key, std::vector<uint8_t>(40, 0x78));
    sender.send_to(later.data(), later.size(), "127.0.0.1", relay_port);
    // There is no event to wait for when nothing should arrive, so the test waits a fixed time
    // before it counts.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(viewer.audio().size(), 1u);
    viewer.stop();
}

TEST_F(StreamPeer, LeavingVoiceEndsTheShare) {
    join(alice);
    answer<StartVideoStreamResponse>(alice.tcp, MSG(StartVideoStreamRequest),
                                     payload_of(StartVideoStreamRequest{voice_id, 640, 360, 30, false, 0}),
                                     MSG(StartVideoStreamResponse));
    // Bob has not joined voice yet and still gets the announcement. It also confirms the start,
    // whose reply is not checked above.
    next_of<VideoStreamStartedBroadcast>(bob.tcp, MSG(VideoStreamStartedBroadcast));
    // No stop request is sent; leaving the channel alone has to end the share and announce it.
    alice.tcp.send(MSG(VoiceLeaveRequest), payload_of(VoiceLeaveRequest{voice_id}));
    const auto stopped = next_of<VideoStreamStoppedBroadcast>(bob.tcp, MSG(VideoStreamStoppedBroadcast));
    EXPECT_EQ(stopped.user_id, alice_id);
    // Watching a stream that is gone is refused.
    join(bob);
    const auto refused = answer<WatchVideoStreamResponse>(bob.tcp, MSG(WatchVideoStreamRequest),
                                                          payload_of(WatchVideoStreamRequest{alice_id}),
                                                          MSG(WatchVideoStreamResponse));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.error, "Not streaming");
}

TEST_F(StreamPeer, UnwatchEndsTheRelayAndARestartedShareIsWatchedAnew) {
    join(alice);
    join(bob);
    alice.take_keys(2s);
    bob.take_keys(2s);
    // Also takes bob's start announcement off his connection, so that a later call reads the
    // announcement of its own share. The checks are EXPECT because the lambda returns the token.
    auto start = [&] {
        const auto started = answer<StartVideoStreamResponse>(
            alice.tcp, MSG(StartVideoStreamRequest), payload_of(StartVideoStreamRequest{voice_id, 800, 600, 15, false, 0}),
            MSG(StartVideoStreamResponse));
        EXPECT_TRUE(started.accepted);
        const auto announced = next_of<VideoStreamStartedBroadcast>(bob.tcp, MSG(VideoStreamStartedBroadcast));
        EXPECT_EQ(announced.stream_token, started.stream_token);
        return started.stream_token;
    };
    // Returns the token from the watch reply, so callers can compare it with the one alice got
    // from her start.
    auto watch = [&] {
        const auto w = answer<WatchVideoStreamResponse>(bob.tcp, MSG(WatchVideoStreamRequest),
                                                        payload_of(WatchVideoStreamRequest{alice_id}),
                                                        MSG(WatchVideoStreamResponse));
        EXPECT_TRUE(w.accepted);
        EXPECT_EQ(w.width, 800);
        EXPECT_EQ(w.height, 600);
        EXPECT_EQ(w.codec, 0);
        return w.stream_token;
    };
    const auto first = start();
    EXPECT_EQ(watch(), first);

    UDPSocket sender;
    StreamViewer viewer;
    const uint16_t relay_port = relay_alice_to_bob(sender, viewer, first);
    ASSERT_NE(relay_port, 0);

    // Sends a frame that is complete in one fragment (index 0 of 1), so it needs no
    // retransmission. The caller picks the sequence and frame number and has to raise them within
    // a share. The voice key stays the same across shares; only the token changes.
    auto send_frame = [&](const std::array<uint8_t, 16>& token, uint32_t sequence, uint32_t frame) {
        const auto d = sealed(token, voice_id, sequence, 2, alice.key, fragment(frame, 0, 1, std::vector<uint8_t>(50, 0x5C)));
        sender.send_to(d.data(), d.size(), "127.0.0.1", relay_port);
    };
    send_frame(first, 0, 0);
    for (int i = 0; i < 100 && viewer.frames().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(viewer.frames().size(), 1u);

    // After the unwatch nothing more is forwarded to bob.
    bob.tcp.send(MSG(UnwatchVideoStreamRequest), payload_of(UnwatchVideoStreamRequest{alice_id}));
    // The unwatch is sent without waiting for a reply, so the test polls the server's state before
    // it sends the next frame. The stream itself must still exist, as at() throws for a missing
    // entry.
    for (int i = 0; i < 100 && !server.voice_state().streams.at(alice_id).watchers.empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(server.voice_state().streams.at(alice_id).watchers.empty());
    send_frame(first, 1, 1);
    std::this_thread::sleep_for(300ms);
    // The count is still 1, from frame 0; frame 1 was sent while nobody watched.
    EXPECT_EQ(viewer.frames().size(), 1u);

    // Watched again, stopped and restarted: the new share has a new token and no watchers until
    // bob asks again (which a client does by itself for a streamer it was watching).
    EXPECT_EQ(watch(), first);
    alice.tcp.send(MSG(StopVideoStreamRequest), payload_of(StopVideoStreamRequest{voice_id}));
    next_of<VideoStreamStoppedBroadcast>(bob.tcp, MSG(VideoStreamStoppedBroadcast));
    const auto second = start();
    EXPECT_NE(second, first);
    // The viewer follows the new token before bob watches, so the next check tests the relay: a
    // frame that got through would be counted and not passed over as belonging to another stream.
    viewer.set_stream(second);
    send_frame(second, 0, 5);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(viewer.frames().size(), 1u) << "not watched yet";
    EXPECT_EQ(watch(), second);
    send_frame(second, 1, 6);
    for (int i = 0; i < 100 && viewer.frames().size() < 2; ++i) std::this_thread::sleep_for(20ms);
    // The two are frame 0 of the first share and frame 6 of the second. Frame 5 was sent before
    // bob watched again and is not delivered later.
    EXPECT_EQ(viewer.frames().size(), 2u);
    viewer.stop();
}

}  // namespace
}  // namespace zenth::peer
