// Watched streams on App's side: the video and screen-audio handlers (opening with the stream keys,
// relaying to the player of the packet's stream, counting fragments, asking for missing ones), the
// loss reports, and the player processes (a fake vyn_video_player in a private folder) with their
// command line, reuse, datagrams, exits and the unwatch requests that follow.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>

#include "client/app/app.hpp"
#include "client/app/video_players.hpp"
#include "client/voice/video_fragment.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/fake_player.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace watched_streams_test {
namespace {

using zenth::test::read_file;
using zenth::test::wait_until;

// Two different 32-byte keys stand for the current and the previous stream key, so a packet sealed
// with one shows which key the app used to open it.
const std::vector<uint8_t> kKey(32, 0x5A);
const std::vector<uint8_t> kOldKey(32, 0x3C);

// The array starts uninitialised and fill sets all 16 bytes, so token_of(0xA1) is sixteen bytes of
// 0xA1. Tests tell streams apart by that one byte.
std::array<uint8_t, 16> token_of(uint8_t b) {
    std::array<uint8_t, 16> t;
    t.fill(b);
    return t;
}

// One sealed video datagram carrying `payload_length` bytes of fragment `index` of `count`.
std::vector<uint8_t> video_datagram(const std::array<uint8_t, 16>& token, uint32_t sequence, uint32_t frame,
                                    uint16_t index, uint16_t count, uint16_t payload_length = 100,
                                    const std::vector<uint8_t>& key = kKey) {
    std::vector<uint8_t> payload(payload_length);
    // A pattern that depends on frame, index and position, cut to a byte. Frame 3, index 1 starts
    // with 3 * 7 + 1 = 22, which the relay test looks for right after the two headers.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(frame * 7 + index + i);
    VideoFragmentHeader h{frame, index, count, payload_length, 0};
    std::vector<uint8_t> out(kMaxVideoDatagram);
    // The buffer starts at the largest datagram size and is cut to what sealing returned. Channel
    // 5 is the same channel RelayApp joins.
    out.resize(seal_video_fragment(key.data(), key.size(), token, 5, sequence, h, payload.data(), out.data(), out.size()));
    return out;
}

// Builds one sealed screen-audio packet of `length` bytes of 0x42. The header's length field is
// not set here; the relay test expects the player to see the opened length there. The buffer is
// roomier than needed and is trimmed to the sealed size.
std::vector<uint8_t> audio_datagram(const std::array<uint8_t, 16>& token, uint32_t sequence, size_t length,
                                    const std::vector<uint8_t>& key = kKey) {
    MediaPacketHeader h;
    h.token = token;
    h.channel_id = 5;
    h.sequence = sequence;
    h.kind = static_cast<uint8_t>(MediaPacketKind::ScreenAudio);
    std::vector<uint8_t> opus(length, 0x42);
    std::vector<uint8_t> out(28 + length + 28 + 8);
    out.resize(seal_media_datagram(h, key.data(), opus.data(), length, out.data(), out.size()));
    return out;
}

// Takes one queued datagram, or gives an empty vector. Tests also call it to prove that nothing
// was sent, so it must return when the queue is empty.
std::vector<uint8_t> receive_one(UDPSocket& s) {
    std::vector<uint8_t> b(2048);
    const int n = s.receive(b.data(), b.size(), 0);
    // A failed receive may return a negative count, which would turn into a huge size if it went
    // to resize unchecked.
    b.resize(n > 0 ? n : 0);
    return b;
}

// An App with the stream keys of a voice channel, a voice socket whose requests reach `server`,
// and players that are plain loopback sockets (no process), for the handlers alone.
struct RelayApp {
    TestApp t;
    UDPSocket voice_socket, server;
    std::map<uint32_t, UDPSocket> player_ends;  // what each player would receive

    RelayApp() {
        App& a = t.app;
        voice_socket.bind(0);
        server.bind(0);
        // The app only borrows this descriptor; voice_socket still owns it. Requests the app sends
        // through it go to the address set below, which is the local `server` socket.
        a.voice.socket_fd = voice_socket.fd();
        a.voice.server_address.sin_family = AF_INET;
        a.voice.server_address.sin_port = htons(server.local_port());
        a.voice.server_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Differs from the stream tokens used in the tests, so a request carrying the stream's
        // token where the requester's own belongs would be noticed.
        a.voice.voice_token = token_of(0x77);
        a.voice.channel_id = 5;
        a.stream_key = kKey;
    }
    // Takes the borrowed descriptor away before the members are destroyed. voice_socket is
    // declared after t and so goes first, which would leave the app holding the number of a closed
    // descriptor.
    ~RelayApp() { t.app.voice.socket_fd = -1; }
    // Registers a player record with no process behind it. Two entries are needed: the record in
    // `players`, whose port is that of the test's receiving socket, and the token that ties the
    // streamer's packets to it.
    VideoPlayerProcess& add_player(uint32_t streamer, const std::array<uint8_t, 16>& token) {
        player_ends[streamer].bind(0);
        auto p = std::make_unique<VideoPlayerProcess>();
        p->user_id = streamer;
        p->port = player_ends[streamer].local_port();
        p->socket.bind(0);
        // Taken before the move. Moving the unique_ptr into the map does not move the object, so
        // the returned reference stays valid while the map keeps the entry.
        VideoPlayerProcess& ref = *p;
        t.app.players[streamer] = std::move(p);
        t.app.player_stream_tokens[streamer] = token;
        return ref;
    }
    void video(const std::vector<uint8_t>& d) { t.app.handle_video_packet(d.data(), static_cast<int>(d.size())); }
    void audio(const std::vector<uint8_t>& d) {
        t.app.handle_screen_audio_packet(d.data(), static_cast<int>(d.size()));
    }
};

// Feeds the fragments of one frame one at a time and looks at the server socket after each. Where
// a request is expected, it comes at the first arrival past half the fragment count: the 6th of
// 10, the 2nd of 3, the 151st of 300. It names the indices not seen so far, at most 100 of them.
TEST(WatchedStreamRelay, RequestsMissingFragmentsOncePerFrame) {
    struct Case {
        const char* name;
        uint16_t count;
        std::vector<uint16_t> arrivals;  // fragment indices in arrival order
        int request_after;               // arrival (1-based) after which the one request goes; 0 = none
        std::vector<uint16_t> named;
    };
    // Both ends are included, so range(6, 9) gives 6, 7, 8, 9. `to` must stay below 65535, or the
    // 16-bit counter would wrap and the loop would not end.
    auto range = [](uint16_t from, uint16_t to) {
        std::vector<uint16_t> v;
        for (uint16_t i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    const Case cases[] = {
        {"10 in order: at the 6th, naming 6 to 9", 10, range(0, 9), 6, range(6, 9)},
        {"2 fragments never ask", 2, {0, 1}, 0, {}},
        {"2 fragments, one missing, never ask", 2, {1}, 0, {}},
        {"3 fragments ask at the 2nd", 3, {0, 2, 1}, 2, {1}},
        {"300 fragments: the first 100 missing of 151..299", 300, range(0, 150), 151, range(151, 250)},
        {"repeats count as arrivals", 4, {0, 0, 0, 3}, 3, {1, 2, 3}},
        {"out of order, every unseen one is named", 10, {9, 0, 4, 2, 7, 5}, 6, {1, 3, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh app for each case, because all cases use frame 42 and the record of an earlier
        // request would otherwise carry over.
        RelayApp r;
        r.add_player(9, token_of(0xA1));
        int requests = 0;
        uint32_t sequence = 100;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            r.video(video_datagram(token_of(0xA1), sequence++, 42, c.arrivals[i], c.count));
            // Polled after each single fragment, so i + 1 is the arrival that caused the request.
            // Reading only at the end would lose that.
            const std::vector<uint8_t> got = receive_one(r.server);
            if (got.empty()) continue;
            ++requests;
            EXPECT_EQ(static_cast<int>(i + 1), c.request_after);
            NackPacket nack;
            ASSERT_TRUE(NackPacket::parse(got.data(), got.size(), nack));
            // 50 fixed bytes and two for each named index: the first case names 6 to 9 and gives
            // 58 bytes, the 300-fragment case names 100 and gives 250.
            EXPECT_EQ(got.size(), 50 + 2 * c.named.size());
            EXPECT_EQ(nack.header.token, token_of(0x77)) << "the requester's own voice token";
            EXPECT_EQ(nack.header.channel_id, 5u);
            EXPECT_EQ(nack.header.kind, 8);
            EXPECT_EQ(nack.header.length, 0);
            EXPECT_EQ(nack.stream_token, token_of(0xA1));
            EXPECT_EQ(nack.frame_number, 42u);
            EXPECT_EQ(nack.indices, c.named);
        }
        // Arrivals after the request must not cause another. In the first case four more fragments
        // follow the 6th.
        EXPECT_EQ(requests, c.request_after == 0 ? 0 : 1);
    }
}

// The request sequence is one counter for the whole app, not one per player or frame. Both streams
// use frame number 1, so this also shows that the once-per-frame record is kept apart for each
// player.
TEST(WatchedStreamRelay, RequestSequenceGrowsAcrossFramesAndPlayers) {
    RelayApp r;
    r.add_player(9, token_of(0xA1));
    r.add_player(10, token_of(0xB2));
    std::vector<uint32_t> sequences;
    uint32_t s = 0;
    for (auto [token, frame] : {std::pair{token_of(0xA1), 1u}, {token_of(0xB2), 1u}, {token_of(0xA1), 2u}}) {
        // With 5 fragments the third arrival is the first past half, so each round yields one
        // request naming 3 and 4: 50 + 2 * 2 = 54 bytes.
        for (uint16_t i : {0, 1, 2}) r.video(video_datagram(token, s++, frame, i, 5));
        const std::vector<uint8_t> got = receive_one(r.server);
        ASSERT_EQ(got.size(), 54u);
        sequences.push_back(MediaPacketHeader::read(got.data()).sequence);
    }
    EXPECT_EQ(sequences, (std::vector<uint32_t>{0, 1, 2}));
}

// Follows packets from the handlers to the player sockets. Accepted packets are read back at once,
// which leaves the queues empty, so the checks at the end cover the whole batch of packets to be
// dropped.
TEST(WatchedStreamRelay, RelaysOpenedPacketsToTheirStreamsPlayerAndDropsTheRest) {
    RelayApp r;
    r.add_player(9, token_of(0xA1));
    r.add_player(10, token_of(0xB2));
    App& a = r.t.app;

    // A fragment goes to its stream's player only: the header unchanged, then the plaintext.
    const std::vector<uint8_t> d = video_datagram(token_of(0xB2), 7, 3, 1, 2, 1400);
    // 28 bytes of media header, 12 of fragment header, 1400 of payload and 28 added by sealing.
    // The player gets the same without the last 28, which is 1440 bytes.
    ASSERT_EQ(d.size(), 1468u);
    r.video(d);
    std::vector<uint8_t> got = receive_one(r.player_ends[10]);
    ASSERT_EQ(got.size(), 28u + 12 + 1400);
    EXPECT_TRUE(std::equal(d.begin(), d.begin() + 28, got.begin()));
    const VideoFragmentHeader fh = VideoFragmentHeader::read(got.data() + 28);
    EXPECT_EQ(fh.frame_number, 3u);
    EXPECT_EQ(fh.fragment_index, 1);
    EXPECT_EQ(fh.fragment_count, 2);
    EXPECT_EQ(fh.payload_length, 1400);
    EXPECT_EQ(got[40], static_cast<uint8_t>(3 * 7 + 1));
    EXPECT_TRUE(receive_one(r.player_ends[9]).empty());

    // The previous key still opens while the current one is set.
    a.previous_stream_key = kOldKey;
    r.video(video_datagram(token_of(0xA1), 8, 3, 0, 1, 10, kOldKey));
    EXPECT_EQ(receive_one(r.player_ends[9]).size(), 28u + 12 + 10);

    // Screen audio: the header's length becomes the opened length.
    const std::vector<uint8_t> au = audio_datagram(token_of(0xA1), 33, 120);
    r.audio(au);
    got = receive_one(r.player_ends[9]);
    ASSERT_EQ(got.size(), 28u + 120);
    const MediaPacketHeader ah = MediaPacketHeader::read(got.data());
    EXPECT_EQ(ah.length, 120);
    EXPECT_EQ(ah.sequence, 33u);
    EXPECT_EQ(ah.kind, 4);
    EXPECT_EQ(ah.token, token_of(0xA1));
    EXPECT_EQ(got[28], 0x42);

    // Dropped: a stream nobody watches, a broken seal, bare headers, an empty audio packet, and
    // everything once the current key is gone (even with a previous key).
    r.video(video_datagram(token_of(0xC3), 9, 3, 0, 1));
    // The token is left intact, so the packet still matches a watched stream and is dropped
    // because it does not open, not because its stream is unknown.
    std::vector<uint8_t> broken = video_datagram(token_of(0xA1), 10, 3, 0, 1);
    broken[20] ^= 1;  // the sequence is bound into the seal
    r.video(broken);
    std::vector<uint8_t> bare(d.begin(), d.begin() + 28);
    r.video(bare);
    std::vector<uint8_t> bare_audio(au.begin(), au.begin() + 28);
    r.audio(bare_audio);
    // Sealed correctly but with nothing inside: the seal opens, and the empty result must still
    // not be passed on.
    r.audio(audio_datagram(token_of(0xA1), 34, 0));
    // One byte short of a media header, so the handler has to check the size before it reads the
    // header.
    r.video(std::vector<uint8_t>(d.begin(), d.begin() + 27));
    // The previous key is still set from above. Packets sealed with it were relayed while a
    // current key existed and must now be dropped.
    a.stream_key.clear();
    r.video(video_datagram(token_of(0xA1), 11, 3, 0, 1, 10, kOldKey));
    r.audio(audio_datagram(token_of(0xA1), 35, 50, kOldKey));
    r.audio(audio_datagram(token_of(0xA1), 36, 50));
    EXPECT_TRUE(receive_one(r.player_ends[9]).empty());
    EXPECT_TRUE(receive_one(r.player_ends[10]).empty());
    // None of the dropped packets may lead to a request for missing fragments either.
    EXPECT_TRUE(receive_one(r.server).empty());
}

// Counts fragments straight on a player record, without sockets or keys, and takes the report.
// Loss compares fragments received with the sum of the frames' fragment counts: 16 of 20 gives 20
// %. A late fragment of frame 4 after a whole frame 5 gives 5 of 8, and 37.5 is cut to 37.
TEST(WatchedStreamRelay, LossOfAPeriod) {
    struct Frame {
        uint32_t number;
        uint16_t count;
        std::vector<uint16_t> arrivals;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        bool report;
        uint8_t loss;
        uint16_t complete, incomplete;
    };
    const Case cases[] = {
        {"nothing counted: no report", {}, false, 0, 0, 0},
        {"one whole frame", {{1, 3, {0, 1, 2}}}, true, 0, 1, 0},
        {"10 + 10 with 4 missing: 20 %", {{1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {2, 10, {0, 1, 2, 3, 4, 5}}}, true, 20, 1, 1},
        {"repeats beyond the count report 0, not a wrapped 100", {{1, 2, {0, 1, 1, 1}}}, true, 0, 0, 1},
        {"a late fragment of an older frame counts as a frame", {{5, 4, {0, 1, 2, 3}}, {4, 4, {3}}}, true, 37, 1, 1},
        {"frame 0 at the start is not counted (no frame yet)", {{0, 2, {0, 1}}}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlayerProcess p;
        for (const Frame& f : c.frames)
            for (uint16_t i : f.arrivals) p.count_fragment(f.number, i, f.count);
        const std::optional<PlayerLossReport> r = p.take_loss_report();
        ASSERT_EQ(r.has_value(), c.report);
        // Cases without a report end here, since there is nothing further to compare.
        if (!r) continue;
        EXPECT_EQ(r->loss_percent, c.loss);
        EXPECT_EQ(r->complete_frames, c.complete);
        EXPECT_EQ(r->incomplete_frames, c.incomplete);
        EXPECT_FALSE(p.take_loss_report().has_value()) << "a new period starts empty";
    }
    // The arguments are expected, then received. Nothing expected gives 0 rather than a division
    // by zero, fractions are cut (1 of 3 missing is 33), and more received than expected gives 0.
    EXPECT_EQ(fragment_loss_percent(0, 0), 0);
    EXPECT_EQ(fragment_loss_percent(10, 0), 100);
    EXPECT_EQ(fragment_loss_percent(3, 2), 33);
    EXPECT_EQ(fragment_loss_percent(2, 7), 0);
}

// ---- player processes ----

// A logged-in App whose players are the fake program, with its settings in a private folder.
struct PlayerApp {
    // Both folders are declared before the app, so they are removed only after it has been
    // destroyed.
    FakePlayerDir fake;
    zenth::test::TempDir data;
    TestApp t;
    App& a = t.app;

    PlayerApp() {
        a.player_dir = fake.dir();
        a.config.settings_path = data.file("vyn_settings.ini");
        a.net->connected = true;
        a.stream_key = kKey;
        // Players listen on ports counted from here; free ones, so parallel tests do not meet.
        a.next_player_port = free_port_pair();
    }
    // Ends the player processes while the app and the fake program's folder still exist, also when
    // a failed assertion leaves a test early.
    ~PlayerApp() { a.stop_all_streams(); }

    // Lets the system choose a port and tries to bind the one above it, starting over until both
    // work. The two sockets close on return, which frees the ports for the players. The limit of
    // 65000 leaves room to count upwards.
    static uint16_t free_port_pair() {
        for (;;) {
            UDPSocket s;
            s.bind(0);
            const uint16_t p = s.local_port();
            UDPSocket next;
            if (p < 65000 && next.bind(static_cast<uint16_t>(p + 1))) return p;
        }
    }
    // Encodes the broadcast and passes it through the state's message handler, so decoding is
    // exercised too. The 1280 by 720 announced here is not what the player is started with; that
    // size comes from the watch response.
    void stream_started(uint32_t user, const std::string& name, uint8_t token_byte, bool audio, uint8_t codec) {
        VideoStreamStartedBroadcast b{5, user, name, token_of(token_byte), 1280, 720, audio, codec};
        ByteWriter w;
        b.encode(w);
        a.state.handle_message(to_u16(MessageType::VideoStreamStartedBroadcast), w.buffer.data(), w.buffer.size());
    }
    // Delivers the server's acceptance. The tests call update_streams afterwards, and that step
    // starts the player or reuses a running one.
    void watch_accepted(uint32_t user, uint16_t width, uint16_t height) {
        WatchVideoStreamResponse r;
        r.accepted = true;
        r.user_id = user;
        r.width = width;
        r.height = height;
        ByteWriter w;
        r.encode(w);
        a.state.handle_message(to_u16(MessageType::WatchVideoStreamResponse), w.buffer.data(), w.buffer.size());
    }
    VideoPlayerProcess* player(uint32_t user) {
        auto it = a.players.find(user);
        return it == a.players.end() ? nullptr : it->second.get();
    }
    // Takes everything sent so far and keeps only the unwatch requests in their order. Other
    // messages are used up by this call, so a test that needs them must read them first.
    std::vector<uint32_t> unwatches() {
        std::vector<uint32_t> out;
        for (const auto& s : t.take_sent())
            if (s.type == to_u16(MessageType::UnwatchVideoStreamRequest))
                out.push_back(TestApp::decode<UnwatchVideoStreamRequest>(s).user_id);
        return out;
    }
    // Runs the stream step until the condition holds (players answer from their own process).
    template <class Pred>
    bool step_until(Pred pred) {
        // The step runs again on each poll because the app handles the players' datagrams and
        // exits inside it; waiting alone would change nothing.
        return wait_until([&] {
            a.update_streams();
            return pred();
        });
    }
};

TEST(WatchedStreamPlayers, StartWithTheExactCommandLine) {
    EXPECT_EQ(App().next_player_port, 50001) << "the first player's port";
    PlayerApp p;
    const uint16_t first = p.a.next_player_port;
    p.stream_started(7, "alice", 0xA1, true, 1);
    p.a.config.stream_audio["alice"] = StreamAudioSetting{true, 0.75f};
    // The width is above the limit and comes out as 3840, while the height of 2000 is passed on as
    // it is, so each side is limited by itself and the picture is not scaled.
    p.watch_accepted(7, 4000, 2000);
    p.a.update_streams();
    ASSERT_NE(p.player(7), nullptr);
    const std::string parent = std::to_string(p.player(7)->socket.local_port());
    EXPECT_EQ(p.fake.args(first),
              (std::vector<std::string>{"--port", std::to_string(first), "--parent-port", parent, "--streamer-id", "7",
                                        "--width", "3840", "--height", "2000", "--username", "alice", "--has-audio",
                                        "--codec", "1", "--audio-volume", "0.750000", "--audio-muted"}));
    EXPECT_TRUE(p.a.state.auto_rewatch_users.contains(7));

    // A streamer the state does not know: a made-up name, codec 0, no sound flags.
    p.watch_accepted(12, 640, 360);
    p.a.update_streams();
    ASSERT_NE(p.player(12), nullptr);
    const std::string parent12 = std::to_string(p.player(12)->socket.local_port());
    EXPECT_EQ(p.fake.args(first + 1),
              (std::vector<std::string>{"--port", std::to_string(first + 1), "--parent-port", parent12, "--streamer-id",
                                        "12", "--width", "640", "--height", "360", "--username", "User 12", "--codec",
                                        "0"}));
    EXPECT_EQ(p.a.player_stream_tokens.at(12), token_of(0));

    // No size: no player, and the port is not used up.
    p.watch_accepted(13, 0, 720);
    p.a.update_streams();
    EXPECT_EQ(p.player(13), nullptr);
    // Two players were started, so the counter stands two above the first port; the acceptance
    // without a width took none.
    EXPECT_EQ(p.a.next_player_port, first + 2);
}

TEST(WatchedStreamPlayers, ARefusedStartShowsAToastAndKeepsNoRecord) {
    PlayerApp p;
    // With the program gone the start itself fails. The port is used up all the same, unlike for
    // an acceptance without a size, which is turned down before a port is taken.
    std::filesystem::remove(p.fake.program());
    const uint16_t first = p.a.next_player_port;
    p.watch_accepted(7, 640, 360);
    p.a.update_streams();
    EXPECT_EQ(p.player(7), nullptr);
    ASSERT_FALSE(p.a.state.toasts.empty());
    EXPECT_EQ(p.a.state.toasts.back().text, "Could not launch video player");
    EXPECT_EQ(p.a.next_player_port, first + 1) << "a refused start still takes its port";
    EXPECT_FALSE(p.a.state.auto_rewatch_users.contains(7));
}

TEST(WatchedStreamPlayers, RelayedFragmentsReachTheRunningPlayerAndLossIsReportedEveryTwoSeconds) {
    PlayerApp p;
    const uint16_t port = p.a.next_player_port;
    p.stream_started(7, "alice", 0xA1, false, 0);
    p.watch_accepted(7, 640, 360);
    p.a.update_streams();
    // Seven options with a value each make 14. A stream with sound would add the lone --has-audio
    // flag.
    ASSERT_EQ(p.fake.args(port).size(), 14u) << "the player is up";
    // Discards what starting the watch sent, so that the checks below see loss reports alone.
    p.t.take_sent();

    // Frame 1 whole, frame 2 with 2 of 4 fragments.
    uint32_t sequence = 0;
    std::vector<std::vector<uint8_t>> sent;
    for (uint16_t i = 0; i < 4; ++i) sent.push_back(video_datagram(token_of(0xA1), sequence++, 1, i, 4));
    for (uint16_t i : {0, 1}) sent.push_back(video_datagram(token_of(0xA1), sequence++, 2, i, 4));
    for (const auto& d : sent) p.a.handle_video_packet(d.data(), static_cast<int>(d.size()));
    // The player is a separate process that records datagrams in its own time, so the test has to
    // wait for all six.
    ASSERT_TRUE(wait_until([&] { return p.fake.datagrams(port).size() == sent.size(); }));
    const auto got = p.fake.datagrams(port);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 28u + 12 + 100);
        EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].begin() + 28, got[i].begin()));
    }

    p.a.update_streams();  // the loss-report clock starts at its first pass
    // The test clock is moved by hand: 1999 ms is just short of the two-second period and must
    // send nothing, and 2 ms more passes it.
    p.t.advance(1999);
    p.a.update_streams();
    EXPECT_TRUE(p.t.take_sent().empty());
    p.t.advance(2);
    p.a.update_streams();
    auto frames = p.t.take_sent();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].type, to_u16(MessageType::VideoStreamLossReportBroadcast));
    const auto report = TestApp::decode<VideoStreamLossReportBroadcast>(frames[0]);
    EXPECT_EQ(report.user_id, 7u);
    EXPECT_EQ(report.loss_percent, 25);  // 6 of 8
    EXPECT_EQ(report.complete_frames, 1);
    EXPECT_EQ(report.incomplete_frames, 1);
    // Nothing counted in the next period: no report.
    p.t.advance(2001);
    p.a.update_streams();
    EXPECT_TRUE(p.t.take_sent().empty());
}

TEST(WatchedStreamPlayers, ASecondAcceptanceReusesTheRunningPlayerWithTheNewToken) {
    PlayerApp p;
    const uint16_t port = p.a.next_player_port;
    p.stream_started(7, "alice", 0xA1, false, 0);
    p.watch_accepted(7, 640, 360);
    p.a.update_streams();
    ASSERT_FALSE(p.fake.args(port).empty());
    // Kept to prove below that the same process goes on running, not a new one under the same
    // record.
    const int pid = p.player(7)->process.pid();

    // The streamer restarts: a new token, the watch asked for again by the stream step.
    p.t.take_sent();
    p.stream_started(7, "alice", 0xA2, false, 0);
    // The first acceptance put user 7 among those to be watched again, so the new broadcast alone
    // raises this request. The next stream step turns it into a watch request to the server.
    EXPECT_EQ(p.a.state.auto_rewatch_user, 7u);
    p.a.update_streams();
    auto sent = p.t.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, to_u16(MessageType::WatchVideoStreamRequest));
    EXPECT_EQ(TestApp::decode<WatchVideoStreamRequest>(sent[0]).user_id, 7u);
    p.watch_accepted(7, 640, 360);
    p.a.update_streams();
    ASSERT_NE(p.player(7), nullptr);
    EXPECT_EQ(p.player(7)->process.pid(), pid);
    EXPECT_EQ(p.a.players.size(), 1u);
    EXPECT_EQ(p.a.next_player_port, port + 1);
    EXPECT_EQ(p.a.player_stream_tokens.at(7), token_of(0xA2));

    // Fragments of the new stream reach it; those of the old one no longer do.
    const auto fresh = video_datagram(token_of(0xA2), 1, 1, 0, 1);
    const auto stale = video_datagram(token_of(0xA1), 2, 1, 0, 1);
    // The stale fragment goes first, so once the fresh one has been recorded the stale one would
    // have had its chance as well.
    p.a.handle_video_packet(stale.data(), static_cast<int>(stale.size()));
    p.a.handle_video_packet(fresh.data(), static_cast<int>(fresh.size()));
    ASSERT_TRUE(wait_until([&] { return !p.fake.datagrams(port).empty(); }));
    // Gives a wrongly relayed extra datagram time to show up before the count of one is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto got = p.fake.datagrams(port);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 28, got[0].begin()));
}

TEST(WatchedStreamPlayers, PlayerRequestsExitsAndTheUsersStop) {
    PlayerApp p;
    const uint16_t first = p.a.next_player_port;
    p.stream_started(7, "alice", 0xA1, true, 0);
    p.stream_started(8, "bob", 0xB2, false, 0);
    p.stream_started(9, "carol", 0xC3, false, 0);
    for (uint32_t u : {7u, 8u, 9u}) {
        p.watch_accepted(u, 640, 360);
        // Stepping after each acceptance fixes the order of the ports: alice gets first, bob first
        // + 1 and carol first + 2. The commands below address the players by these ports.
        p.a.update_streams();
    }
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(p.fake.args(first + i).empty());
    p.t.take_sent();

    // "KFRQ" raises the key-frame flag; "AUDS" with a volume above 1 is stored as 1; other
    // datagrams are ignored.
    p.fake.command(first, "KFRQ");
    // The command makes the player send to its parent port, and the app reads that in a stream
    // step, hence step_until and not a plain wait.
    EXPECT_TRUE(p.step_until([&] { return p.a.state.keyframe_requested; }));
    p.fake.command(first, "AUDS 1 1.7");
    EXPECT_TRUE(p.step_until([&] { return p.a.config.stream_audio.count("alice") != 0; }));
    EXPECT_TRUE(p.a.config.stream_audio["alice"].muted);
    EXPECT_FLOAT_EQ(p.a.config.stream_audio["alice"].volume, 1.0f);
    p.fake.command(first + 1, "AUDS 0 nan");
    EXPECT_TRUE(p.step_until([&] { return p.a.config.stream_audio.count("bob") != 0; }));
    EXPECT_FLOAT_EQ(p.a.config.stream_audio["bob"].volume, 1.0f) << "a volume that is no number is not stored";
    EXPECT_FALSE(std::filesystem::exists(p.a.config.settings_path)) << "saved only when a player exits";

    // The user stops watching carol: the player ends, unwatch is sent, no automatic watching again.
    const int carol_pid = p.player(9)->process.pid();
    p.a.state.stop_watching_user_id = 9;
    p.a.update_streams();
    EXPECT_EQ(p.player(9), nullptr);
    // Signal 0 only asks whether the process exists. A child that ended but was not reaped would
    // still be found, so a failure here shows that the app waited for it.
    EXPECT_NE(::kill(carol_pid, 0), 0) << "ended and reaped";
    EXPECT_EQ(p.unwatches(), (std::vector<uint32_t>{9}));
    EXPECT_FALSE(p.a.state.auto_rewatch_users.contains(9));
    EXPECT_FALSE(std::filesystem::exists(p.a.config.settings_path));

    // Two players exit before the same frame: two unwatches, one save, a toast each.
    const int alice_pid = p.player(7)->process.pid();
    const int bob_pid = p.player(8)->process.pid();
    p.fake.command(first, "EXIT 0");
    p.fake.command(first + 1, "EXIT 3");
    // Both must have ended before the single step below, or their exits could fall into different
    // steps and the test would not cover two at once. The test only looks at /proc and does not
    // wait on the children, as reaping them is the app's part.
    ASSERT_TRUE(wait_until([&] {
        // Exited, not yet reaped: the stream step reaps them.
        auto exited = [](int pid) {
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            // The state letter follows the program name in parentheses, and Z marks a process that
            // has ended but was not reaped. An empty file means it is gone altogether.
            return stat.empty() || stat.find(") Z") != std::string::npos;
        };
        return exited(alice_pid) && exited(bob_pid);
    }));
    const size_t toasts = p.a.state.toasts.size();
    p.a.update_streams();
    EXPECT_TRUE(p.a.players.empty());
    auto unwatched = p.unwatches();
    // Sorted because the order in which the two players are dealt with does not matter here.
    std::sort(unwatched.begin(), unwatched.end());
    EXPECT_EQ(unwatched, (std::vector<uint32_t>{7, 8}));
    ASSERT_EQ(p.a.state.toasts.size(), toasts + 2);
    EXPECT_EQ(p.a.state.toasts.back().text, "Stream viewer closed");
    EXPECT_TRUE(p.a.state.auto_rewatch_users.empty());
    const std::string saved = read_file(p.a.config.settings_path);
    // Muted is 1 and the volume is 1, the limited form of the 1.7 the player sent.
    EXPECT_NE(saved.find("stream_audio_alice=1,1"), std::string::npos) << saved;
}

TEST(WatchedStreamPlayers, AnExitedPlayerOfAnEndedStreamLeavesQuietlyAndStopAllEndsEveryPlayer) {
    PlayerApp p;
    const uint16_t first = p.a.next_player_port;
    p.stream_started(7, "alice", 0xA1, false, 0);
    p.watch_accepted(7, 640, 360);
    p.a.update_streams();
    p.watch_accepted(8, 640, 360);
    p.a.update_streams();
    ASSERT_FALSE(p.fake.args(first).empty());
    ASSERT_FALSE(p.fake.args(first + 1).empty());
    const int pid7 = p.player(7)->process.pid();

    // Streamer 8 is unknown to the state: its player's exit shows no toast but still unwatches.
    p.fake.command(first + 1, "EXIT 0");
    // Exits are noticed only in a stream step, so this count is still the one from before the
    // exit, even if the process has already ended.
    const size_t toasts = p.a.state.toasts.size();
    p.t.take_sent();
    ASSERT_TRUE(p.step_until([&] { return p.player(8) == nullptr; }));
    EXPECT_EQ(p.a.state.toasts.size(), toasts);
    EXPECT_EQ(p.unwatches(), (std::vector<uint32_t>{8}));

    // Everything at once: players ended, state emptied, no message.
    p.a.stop_all_streams();
    EXPECT_TRUE(p.a.players.empty());
    EXPECT_TRUE(p.a.player_stream_tokens.empty());
    EXPECT_TRUE(p.a.state.streams.empty());
    EXPECT_TRUE(p.a.state.auto_rewatch_users.empty());
    EXPECT_NE(::kill(pid7, 0), 0);
    // Stopping everything sends no unwatch requests, unlike the exit of a single player. The
    // fixture's destructor calls stop_all_streams again, this time with no players left.
    EXPECT_TRUE(p.t.take_sent().empty());
}

}  // namespace
}  // namespace watched_streams_test
}  // namespace zenth::client::test
