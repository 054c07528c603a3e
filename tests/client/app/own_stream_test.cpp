// The own screen share on App's side: the bitrate control's decisions as a table, and on a real
// voice session (SDL's dummy audio) with a private Xvfb: starting both streamers, the keys that
// follow, key-frame requests, rate changes, failures and the consistency step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "client/app/app.hpp"
#include "client/app/own_stream.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/support/client/xvfb.hpp"

namespace zenth::client::test {
namespace {

std::deque<LossReportEntry> reports(std::initializer_list<std::pair<uint8_t, uint16_t>> loss_and_complete) {
    std::deque<LossReportEntry> out;
    for (auto [loss, complete] : loss_and_complete) {
        LossReportEntry e;
        e.loss_percent = loss;
        e.complete_frames = complete;
        out.push_back(e);
    }
    return out;
}

TEST(OwnStreamBitrate, AdditiveIncreaseMultiplicativeDecrease) {
    struct Case {
        const char* name;
        std::deque<LossReportEntry> reports;
        int current, configured;
        uint32_t cap;
        int expected;  // 0 = unchanged
        unsigned median;
    };
    const Case cases[] = {
        {"0, 0, 5: median 0 with complete frames raises", reports({{5, 1}, {0, 1}, {0, 0}}), 1000, 1500, 0, 1100, 0},
        {"0, 3: median 3 cuts 1000 to 850", reports({{0, 4}, {3, 4}}), 1000, 1500, 0, 850, 3},
        {"230 falls to the floor of 200", reports({{3, 4}, {0, 4}}), 230, 1500, 0, 200, 3},
        {"236: 200.6 rounds down to 200", reports({{3, 4}, {0, 4}}), 236, 1500, 0, 200, 3},
        {"+100 at 2019", reports({{0, 1}}), 2019, 5000, 0, 2119, 0},
        {"+101 at 2020", reports({{0, 1}}), 2020, 5000, 0, 2121, 0},
        {"1450 rises to the configured 1500", reports({{0, 1}}), 1450, 1500, 0, 1500, 0},
        {"at the configured rate it stays", reports({{0, 1}}), 1500, 1500, 0, 0, 0},
        {"the server cap limits the rise", reports({{0, 1}}), 1000, 1500, 1050, 1050, 0},
        {"median 2 leaves the rate", reports({{2, 1}}), 1000, 1500, 0, 0, 2},
        {"median 1 leaves the rate", reports({{1, 1}, {0, 1}, {9, 1}}), 1000, 1500, 0, 0, 1},
        {"0 without complete frames leaves the rate", reports({{0, 0}, {0, 0}}), 1000, 1500, 0, 0, 0},
        {"no reports leave the rate", {}, 1000, 1500, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitrateDecision d = decide_bitrate(c.reports, c.current, c.configured, c.cap);
        EXPECT_EQ(d.new_kbps, c.expected);
        EXPECT_EQ(d.median, c.median);
        EXPECT_EQ(d.reduce, c.expected != 0 && c.expected < c.current);
    }
}

TEST(OwnStreamBitrate, MonitorSourceKeepsItsPosition) {
    CaptureSource s;
    s.type = 1;
    s.monitor_index = 2;
    s.monitor_output = "HDMI-1";
    s.monitor_x = 1920;
    s.monitor_y = 0;
    s.width = 1280;
    s.height = 1024;
    const ScreenCaptureConfig c = capture_config_from(s);
    EXPECT_EQ(c.source_mode, 1);
    EXPECT_EQ(c.monitor_index, 2);
    EXPECT_EQ(c.monitor_name, "HDMI-1");
    EXPECT_EQ(c.monitor_x, 1920);
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 1024);
}

// A logged-in App in a voice channel on a private X server, with a UDP endpoint standing in for the
// server's relay.
struct ShareApp {
    zenth::test::XvfbServer x{640, 480};
    TestApp t;
    UDPSocket relay;
    ShareApp() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("DISPLAY", x.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        relay.bind(0);
        App& a = t.app;
        a.config.server_host = "127.0.0.1";
        a.config.voice_mode = 0;
        a.config.stream_width = 320;
        a.config.stream_height = 240;
        a.config.stream_fps = 15;
        a.config.stream_bitrate_kbps = 1500;
        a.state.own_user_id = 1;
        a.state.voice_channel_id = 5;
        a.state.voice_udp_port = relay.local_port();
        a.state.voice_token.fill(0x21);
        a.state.voice_max_bitrate_kbps = 128;
        a.net->connected = true;  // frames stay in the queue, where the test reads them
    }
    ~ShareApp() {
        t.app.stop_all_streams();
        t.app.voice.stop();
    }
    void accept_share(uint32_t cap) {
        StartVideoStreamResponse r{true, {}, 0, "", cap};
        r.stream_token.fill(0x44);
        ByteWriter w;
        r.encode(w);
        t.app.state.handle_message(to_u16(MessageType::StartVideoStreamResponse), w.buffer.data(), w.buffer.size());
    }
    // The server's notice that the own share in channel 5 ended.
    void share_stopped_by_server() {
        VideoStreamStoppedBroadcast stopped{5, 1};
        ByteWriter w;
        stopped.encode(w);
        t.app.state.handle_message(to_u16(MessageType::VideoStreamStoppedBroadcast), w.buffer.data(), w.buffer.size());
    }
    // Datagrams of the own share (the stream token of accept_share) that reach the relay within
    // `ms` milliseconds; voice datagrams carry the voice token and are not counted.
    int share_datagrams(int ms) {
        int count = 0;
        uint8_t buffer[2048];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const int n = relay.receive(buffer, sizeof buffer, 20);
            if (n >= 16 && std::all_of(buffer, buffer + 16, [](uint8_t b) { return b == 0x44; })) ++count;
        }
        return count;
    }
    std::vector<StopVideoStreamRequest> stop_requests() {
        std::vector<StopVideoStreamRequest> out;
        for (const auto& s : t.take_sent()) {
            if (s.type == to_u16(MessageType::StopVideoStreamRequest)) out.push_back(TestApp::decode<StopVideoStreamRequest>(s));
        }
        return out;
    }
};

TEST(OwnStream, StartsBothStreamersAndFollowsKeysKeyFramesAndLoss) {
    ShareApp s;
    ASSERT_TRUE(s.x.ok());
    App& a = s.t.app;
    a.state.voice_keys[5] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xA1), {}};
    a.update_voice();
    ASSERT_TRUE(a.voice.running);
    s.accept_share(1200);
    a.update_streams();
    ASSERT_TRUE(a.video_streamer.running);
    EXPECT_EQ(a.video_streamer.kbps, 1200) << "the setting limited by the server cap";
    EXPECT_EQ(a.video_streamer.kbps_cap, 1200);
    EXPECT_EQ(a.video_streamer.encoder_name, "vp8 (libvpx)");
    EXPECT_TRUE(a.screen_audio_streamer.enabled);
    EXPECT_FALSE(a.state.own_stream_start_pending);
    {
        std::lock_guard<std::mutex> lock(a.video_streamer.key_mutex);
        EXPECT_TRUE(a.video_streamer.media_key.empty()) << "emptied at start";
    }
    // The next voice step copies the channel's key into both streamers.
    a.update_voice();
    {
        std::lock_guard<std::mutex> lock(a.video_streamer.key_mutex);
        EXPECT_EQ(a.video_streamer.media_key, std::vector<uint8_t>(32, 0xA1));
    }
    {
        std::lock_guard<std::mutex> lock(a.screen_audio_streamer.key_mutex);
        EXPECT_EQ(a.screen_audio_streamer.media_key, std::vector<uint8_t>(32, 0xA1));
    }

    // A key-frame request reaches the encoder once.
    const uint32_t forced = a.video_streamer.forced_key_frames.load();
    a.state.keyframe_requested = true;
    a.update_streams();
    EXPECT_FALSE(a.state.keyframe_requested);
    for (int i = 0; i < 300 && a.video_streamer.forced_key_frames.load() == forced; ++i) usleep(10000);
    EXPECT_EQ(a.video_streamer.forced_key_frames.load(), forced + 1);

    // Loss reports with a median of 10 %: 1200 -> 1020.
    for (uint8_t loss : {10, 12, 8}) {
        VideoStreamLossReportBroadcast r{2, loss, 3, 10, 0};
        ByteWriter w;
        r.encode(w);
        a.state.handle_message(to_u16(MessageType::VideoStreamLossReportBroadcast), w.buffer.data(), w.buffer.size());
    }
    testing::internal::CaptureStdout();
    a.update_streams();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[AIMD] Median loss 10% (n=3) \xE2\x86\x92 reduce bitrate 1200 \xE2\x86\x92 1020 kbps\n"), std::string::npos)
        << out;
    EXPECT_EQ(a.video_streamer.kbps, 1020);
    EXPECT_FALSE(a.state.stream_feedback);

    // The server ends the share: the next step stops both streamers without a request.
    s.t.take_sent();
    s.share_stopped_by_server();
    a.update_streams();
    EXPECT_FALSE(a.video_streamer.running);
    EXPECT_FALSE(a.screen_audio_streamer.enabled);
    EXPECT_TRUE(s.stop_requests().empty());
}

TEST(OwnStream, FailedStartShowsOneToastAndSendsOneStop) {
    ShareApp s;
    ASSERT_TRUE(s.x.ok());
    App& a = s.t.app;
    a.update_voice();
    ASSERT_TRUE(a.voice.running);
    setenv("WAYLAND_DISPLAY", "wayland-1", 1);  // the grabber refuses
    s.accept_share(0);
    a.update_streams();
    a.update_streams();
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(a.video_streamer.running);
    EXPECT_FALSE(a.screen_audio_streamer.enabled);
    EXPECT_FALSE(a.state.own_stream_active);
    EXPECT_EQ(a.state.own_stream_token, SessionToken{});
    ASSERT_EQ(a.state.toasts.size(), 1u);
    EXPECT_EQ(a.state.toasts[0].text, "Screen capture failed. Try a different source.");
    const auto stops = s.stop_requests();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].voice_channel_id, 5u);
}

TEST(OwnStream, AcceptedWithoutVoiceThenLeavingSendsTheStopWithChannelZero) {
    ShareApp s;
    App& a = s.t.app;
    testing::internal::CaptureStderr();
    s.accept_share(0);
    a.update_streams();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[App] Cannot start streaming: voice not active\n"), std::string::npos);
    EXPECT_FALSE(a.video_streamer.running);
    EXPECT_TRUE(a.state.own_stream_active) << "kept until the consistency step or the server ends it";
    a.update_streams();
    EXPECT_TRUE(s.stop_requests().empty());
    a.state.voice_channel_id = 0;
    a.update_streams();
    const auto stops = s.stop_requests();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].voice_channel_id, 0u);
    EXPECT_FALSE(a.state.own_stream_active);
    // Key-frame requests and loss reports without a stream are consumed.
    a.state.keyframe_requested = true;
    a.state.stream_feedback = true;
    a.update_streams();
    EXPECT_FALSE(a.state.keyframe_requested);
    EXPECT_FALSE(a.state.stream_feedback);
}

TEST(OwnStream, AMoveToAnotherChannelStopsTheShareBeforeTheNextSessionStarts) {
    ShareApp s;
    ASSERT_TRUE(s.x.ok());
    App& a = s.t.app;
    a.state.voice_keys[5] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xA1), {}};
    a.state.voice_keys[6] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xB1), {}};
    a.update_voice();
    ASSERT_TRUE(a.voice.running);
    s.accept_share(0);
    a.update_streams();
    ASSERT_TRUE(a.video_streamer.running);
    ASSERT_TRUE(a.screen_audio_streamer.enabled);
    a.update_voice();  // the channel key reaches the streamers
    ASSERT_GT(s.share_datagrams(1000), 0) << "the share is sent to the relay";
    s.t.take_sent();

    // The answer to a join of channel 6: a new session with a new token (and, usually, the old
    // socket's number).
    a.state.voice_channel_id = 6;
    a.state.voice_token.fill(0x66);
    a.update_voice();
    ASSERT_TRUE(a.voice.running);
    ASSERT_EQ(a.voice.channel_id, 6u);
    EXPECT_FALSE(a.video_streamer.running);
    EXPECT_EQ(a.video_streamer.udp_fd.load(), -1);
    EXPECT_FALSE(a.screen_audio_streamer.enabled);
    {
        std::lock_guard<std::mutex> lock(a.screen_audio_streamer.key_mutex);
        EXPECT_EQ(a.screen_audio_streamer.udp_fd, -1);
    }
    s.share_datagrams(100);  // what was already on its way
    EXPECT_EQ(s.share_datagrams(500), 0) << "nothing of the old share on the new session";

    // The server ends the share as the user left its channel; no request of our own is sent.
    a.update_streams();
    EXPECT_TRUE(s.stop_requests().empty());
    s.share_stopped_by_server();
    a.update_streams();
    EXPECT_FALSE(a.state.own_stream_active);
    EXPECT_FALSE(a.video_streamer.running);
    EXPECT_TRUE(s.stop_requests().empty());
}

}  // namespace
}  // namespace zenth::client::test
