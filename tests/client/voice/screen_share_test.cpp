// A real VideoStreamer sharing a private Xvfb through the test server's relay to the test viewer:
// the viewer's file decodes with ffprobe at the stream size with a key frame every three seconds
// of frames, a decoded frame matches the screen, frames complete through retransmission under 5 %
// video loss, and the viewer's 10 % loss, reported the way the client reports it and answered by
// the bitrate control, lowers the measured rate, for VP8 and libx264.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "client/app/own_stream.hpp"
#include "client/voice/streamers.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/stream_viewer.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

// Last: Xlib's macros (None, Bool...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using peer::RawClient;
using zenth::test::voice::run_command;

// Keeps a file in <build>/test-output for a person to look at.
void save_copy(const std::string& file, const std::string& name) {
    run_command("mkdir -p " + std::string(VYN_BINARY_DIR) + "/test-output && cp " + file + " " + std::string(VYN_BINARY_DIR) +
                "/test-output/" + name);
}

std::vector<uint8_t> open_key(const VoiceKeyBroadcast& k, const std::array<uint8_t, 16>& token) {
    return aead_open(derive_voice_transport_key(token.data()), k.sealed_key, voice_key_aad(k.channel_id, k.key_epoch));
}

// Random rectangles drawn on the root window while `moving` is set: content that costs an encoder
// as much as its rate allows.
class MovingPicture {
public:
    // `per_step` rectangles of 20 to 120 pixels every 30 ms.
    explicit MovingPicture(const std::string& display, int per_step = 60) : display_(display), per_step_(per_step) {
        thread_ = std::thread([this] { run(); });
    }
    ~MovingPicture() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> moving{true};

private:
    void run() {
        Display* d = XOpenDisplay(display_.c_str());
        if (!d) return;
        const Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        std::mt19937 rng(3);
        while (!stop_) {
            if (moving) {
                for (int i = 0; i < per_step_; ++i) {
                    XSetForeground(d, gc, rng() & 0xFFFFFF);
                    XFillRectangle(d, root, gc, static_cast<int>(rng() % 1280), static_cast<int>(rng() % 720), 20 + rng() % 100,
                                   20 + rng() % 100);
                }
                XSync(d, False);
            }
            std::this_thread::sleep_for(30ms);
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }
    std::string display_;
    int per_step_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Large blocks of colour: a still picture whose edges 4:2:0 chroma keeps.
void draw_blocks(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    const unsigned long colours[] = {0xCC3311, 0x22AA44, 0xEEDD22, 0x111111, 0xF0F0F0, 0x8833CC};
    for (int i = 0; i < 12; ++i) {
        XSetForeground(d, gc, colours[i % 6]);
        XFillRectangle(d, DefaultRootWindow(d), gc, (i % 4) * 320 + 32, (i / 4) * 240 + 32, 256, 176);
    }
    XSync(d, False);
    XFreeGC(d, gc);
    XCloseDisplay(d);
}

struct Member {
    RawClient tcp;
    VoiceJoinResponse join;
    std::vector<uint8_t> key;
    void take_keys(std::chrono::milliseconds wait) {
        while (auto f = tcp.wait_for(to_u16(MessageType::VoiceKeyBroadcast), wait)) {
            key = open_key(peer::decoded<VoiceKeyBroadcast>(*f), join.voice_token);
            wait = 300ms;
        }
    }
};

class ScreenShareTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        setenv("DISPLAY", x.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(peer::connect_and_log_in(alice.tcp, server.port(), "alice", "a"));
        ASSERT_TRUE(peer::connect_and_log_in(bob.tcp, server.port(), "bob", "b"));
        alice_id = *server.user_id("alice");
        for (const ChannelInfo& c : server.channels()) {
            if (c.kind == 1) voice_id = c.id;
        }
        for (Member* m : {&alice, &bob}) {
            m->join = peer::answer<VoiceJoinResponse>(m->tcp, MSG(VoiceJoinRequest), peer::payload_of(VoiceJoinRequest{voice_id}),
                                                      MSG(VoiceJoinResponse));
            ASSERT_TRUE(m->join.accepted);
        }
        alice.take_keys(2s);
        bob.take_keys(2s);
        ASSERT_EQ(alice.key.size(), 32u);
        relay_port = server.media_relay()->port();
        // Alice's voice socket, registered as the voice session registers it.
        ASSERT_TRUE(media.bind(0));
        const std::vector<uint8_t> registration = peer::relay_registration(alice.join.voice_token, voice_id);
        media.send_to(registration.data(), registration.size(), "127.0.0.1", relay_port);
        relay_address.sin_family = AF_INET;
        relay_address.sin_port = htons(relay_port);
        relay_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    void TearDown() override {
        streamer.stop();
        viewer.stop();
    }

    // Starts a share of `codec` as App does once the server has accepted it, and the viewer.
    void share(uint8_t codec, int kbps, int width = 1280, int height = 720) {
        const auto started = peer::answer<StartVideoStreamResponse>(
            alice.tcp, MSG(StartVideoStreamRequest), peer::payload_of(StartVideoStreamRequest{voice_id, 1280, 720, 15, true, codec}),
            MSG(StartVideoStreamResponse));
        ASSERT_TRUE(started.accepted);
        const auto watched = peer::answer<WatchVideoStreamResponse>(
            bob.tcp, MSG(WatchVideoStreamRequest), peer::payload_of(WatchVideoStreamRequest{alice_id}), MSG(WatchVideoStreamResponse));
        ASSERT_TRUE(watched.accepted);
        ASSERT_TRUE(viewer.start(relay_port, bob.join.voice_token, voice_id));
        viewer.set_key(bob.key);
        viewer.set_stream(watched.stream_token);
        uint64_t lo = 0, hi = 0;
        std::memcpy(&lo, started.stream_token.data(), 8);
        std::memcpy(&hi, started.stream_token.data() + 8, 8);
        ScreenCaptureConfig monitor;
        monitor.source_mode = 1;
        monitor.width = 1280;
        monitor.height = 720;
        // No preview program in that folder: these tests are about the stream's transport, and a
        // preview window would sit on the captured screen.
        streamer.preview_program_dir = dir.path().string();
        ASSERT_TRUE(streamer.start(media.fd(), relay_address, lo, hi, voice_id, monitor, width, height, 15, kbps, codec));
        std::lock_guard<std::mutex> lock(streamer.key_mutex);
        streamer.media_key = alice.key;
    }
    // Answers the streamer's retransmission requests as the voice receive thread does.
    void serve_requests_for(std::chrono::milliseconds how_long) {
        const auto until = std::chrono::steady_clock::now() + how_long;
        uint8_t buffer[2048];
        while (std::chrono::steady_clock::now() < until) {
            const int n = media.receive(buffer, sizeof buffer, 10);
            if (n >= 28 && (buffer[26] & 8)) streamer.handle_nack(buffer, n);
        }
    }
    // Serves requests until the condition holds (a loaded machine encodes slower than the clock).
    template <class Pred>
    void serve_until(Pred done, std::chrono::milliseconds limit = 60000ms) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) serve_requests_for(100ms);
    }
    size_t frames_now() { return viewer.frames().size(); }

    zenth::test::XvfbServer x{1280, 720};
    peer::TestServer server{peer::voice_server({peer::TestUser("alice", "a"), peer::TestUser("bob", "b")}, 1)};
    Member alice, bob;
    uint32_t alice_id = 0, voice_id = 0;
    uint16_t relay_port = 0;
    UDPSocket media;
    sockaddr_in relay_address{};
    VideoStreamer streamer;
    peer::StreamViewer viewer;
    zenth::test::TempDir dir;
};

TEST_F(ScreenShareTest, Vp8DecodesWithKeyFramesEveryFortyFiveAndMatchesTheScreen) {
    if (!zenth::test::voice::have_tool("ffprobe -version") || !zenth::test::voice::have_tool("compare -version")) GTEST_SKIP();
    ASSERT_EQ(run_command("xsetroot -display " + x.display() + " -solid '#335577'").status, 0);
    std::optional<MovingPicture> picture(x.display());
    share(0, 1500);
    serve_until([&] { return frames_now() >= 95; });
    ASSERT_GE(frames_now(), 95u);
    // A still screen with some structure for the comparison.
    picture->moving = false;
    picture.reset();
    ASSERT_EQ(run_command("xsetroot -display " + x.display() + " -solid '#2255aa'").status, 0);
    draw_blocks(x.display());
    serve_requests_for(2500ms);
    const std::string shot = dir.file("screen.png");
    ASSERT_EQ(run_command("import -display " + x.display() + " -window root " + shot).status, 0);
    serve_requests_for(500ms);
    streamer.stop();
    const std::string ivf = dir.file("stream.ivf");
    ASSERT_TRUE(viewer.write_ivf(ivf, 1280, 720, 15));

    auto r = run_command("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " + ivf);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("vp8,1280,720"), std::string::npos) << r.output;
    r = run_command("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " + ivf);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int> keys;
    int index = 0;
    for (size_t at = 0; at < r.output.size(); ++index) {
        if (r.output[at] == '1') keys.push_back(index);
        at = r.output.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    ASSERT_GE(index, 95);
    ASSERT_GE(keys.size(), 3u) << r.output;
    EXPECT_EQ(keys[0], 0);
    EXPECT_EQ(keys[1], 45);
    EXPECT_EQ(keys[2], 90);

    // The last decoded frame against the screen.
    const std::string frame = dir.file("last.png");
    r = run_command("ffmpeg -v error -i " + ivf + " -vf 'select=eq(n\\," + std::to_string(index - 1) +
                    ")' -vsync 0 -frames:v 1 -y " + frame);
    ASSERT_EQ(r.status, 0) << r.output;
    save_copy(frame, "screen_share_decoded_frame.png");
    save_copy(shot, "screen_share_screen.png");
    r = run_command("compare -metric RMSE " + frame + " " + shot + " null:");
    const auto open = r.output.find('(');
    ASSERT_NE(open, std::string::npos) << r.output;
    const double rmse = std::atof(r.output.c_str() + open + 1);
    EXPECT_LT(rmse, 0.06) << r.output;
}

TEST_F(ScreenShareTest, H264DecodesWithFfprobe) {
    if (!zenth::test::voice::have_tool("ffprobe -version")) GTEST_SKIP();
    MovingPicture picture(x.display());
    share(1, 1500);
    EXPECT_EQ(streamer.encoder_name, "libx264");
    serve_requests_for(4000ms);
    streamer.stop();
    const std::string h264 = dir.file("stream.h264");
    ASSERT_TRUE(viewer.write_annexb(h264));
    auto r = run_command("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + h264);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("h264,1280,720,"), std::string::npos) << r.output;
    EXPECT_GE(std::atoi(r.output.c_str() + r.output.rfind(',') + 1), 40) << r.output;
}

TEST_F(ScreenShareTest, FramesCompleteThroughRetransmissionUnderFivePercentLoss) {
    MovingPicture picture(x.display());
    peer::MediaImpairment loss;
    loss.video_loss = 0.05;
    server.media_relay()->set_impairment(loss);
    share(0, 1500);
    serve_until([&] { return streamer.frames_encoded.load() >= 100; });
    serve_requests_for(500ms);  // the last frames' repairs
    const auto frames = viewer.frames();
    const uint32_t sent = streamer.frames_encoded.load();
    ASSERT_GT(sent, 90u);
    size_t repaired = 0;
    for (const auto& f : frames) repaired += f.repaired;
    EXPECT_GT(server.media_relay()->counters().video_lost, 20u);
    EXPECT_GT(streamer.datagrams_resent.load(), 10u);
    EXPECT_GT(repaired, 5u);
    // Frames still on their way at the end are not counted against it.
    EXPECT_GE(frames.size() + 3, static_cast<size_t>(sent * 0.98)) << frames.size() << " of " << sent;
}

TEST_F(ScreenShareTest, ViewerLossLowersTheRateForVp8AndX264) {
    for (uint8_t codec : {0, 1}) {
        SCOPED_TRACE(codec == 0 ? "VP8" : "libx264");
        if (codec == 1) {
            streamer.stop();
            viewer.stop();
            alice.tcp.send(MSG(StopVideoStreamRequest), peer::payload_of(StopVideoStreamRequest{voice_id}));
            std::this_thread::sleep_for(300ms);
        }
        MovingPicture picture(x.display(), 12);
        // A smaller stream than the screen: the scaled picture stays within what both encoders
        // can squeeze into the lowered rate.
        share(codec, 800, 640, 360);
        viewer.set_retransmission(false);
        // Bytes per encoded frame as the viewer receives them: a loaded machine may encode fewer
        // frames a second than asked, which must not count as a change of rate.
        auto measure = [&](std::chrono::milliseconds how_long) {
            const uint64_t bytes = viewer.video_bytes();
            const uint32_t frames = streamer.frames_encoded.load();
            serve_requests_for(how_long);
            return double(viewer.video_bytes() - bytes) / std::max<uint32_t>(1, streamer.frames_encoded.load() - frames);
        };
        serve_requests_for(3000ms);
        const double high = measure(4000ms);
        // 10 % of the fragments dropped at the viewer; every 2 s its report goes through the
        // server to the streamer's side, where the bitrate control answers it.
        viewer.set_drop(0.10);
        viewer.take_loss_window();
        std::deque<LossReportEntry> kept;
        for (int period = 0; period < 5; ++period) {
            serve_requests_for(2000ms);
            const peer::ViewerLossWindow w = viewer.take_loss_window();
            bob.tcp.send(MSG(VideoStreamLossReportBroadcast),
                         peer::payload_of(VideoStreamLossReportBroadcast{alice_id, w.loss_percent(), w.incomplete_frames,
                                                                         w.complete_frames, 0}));
            const auto report = peer::next_of<VideoStreamLossReportBroadcast>(alice.tcp, MSG(VideoStreamLossReportBroadcast));
            EXPECT_GE(report.loss_percent, 5) << w.dropped << " of " << w.expected << " in " << w.complete_frames << " + "
                                              << w.incomplete_frames << " frames";
            LossReportEntry e;
            e.loss_percent = report.loss_percent;
            e.complete_frames = report.complete_frames;
            kept.push_back(e);
            const BitrateDecision d = decide_bitrate(kept, streamer.kbps, 800, 0);
            ASSERT_TRUE(d.reduce);
            streamer.set_bitrate(d.new_kbps);
        }
        EXPECT_LT(streamer.kbps, 400);
        viewer.set_drop(0);
        serve_requests_for(1000ms);
        const double low = measure(4000ms);
        EXPECT_LT(low, high * 0.7) << "bytes per frame before " << high << " after " << low << ", applied " << streamer.applied_kbps.load() << " in " << streamer.rate_changes.load() << " changes";
    }
}

}  // namespace
}  // namespace zenth::client
