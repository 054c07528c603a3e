// The video streamer's encoder side: which encoder a codec byte gets, the settings it opens with,
// rate changes reaching VP8 and libx264, forced key frames, and start/stop on a private Xvfb.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "client/voice/streamers.hpp"
#include "client/voice/video_fragment.hpp"
#include "tests/support/client/xvfb.hpp"

namespace zenth::client {
namespace {

// A streamer whose encoded frames are counted in bytes (the transport is not under test here).
struct EncoderFixture {
    VideoStreamer streamer;
    uint64_t bytes = 0;
    uint32_t datagrams = 0;

    EncoderFixture(int width, int height, int fps, int kbps) {
        streamer.width = width;
        streamer.height = height;
        streamer.fps = fps;
        streamer.kbps = kbps;
        std::lock_guard<std::mutex> lock(streamer.key_mutex);
        streamer.media_key.assign(32, 1);
        streamer.send_datagram = [this](int, const uint8_t*, size_t size, const sockaddr_in&) -> long {
            bytes += size;
            ++datagrams;
            return static_cast<long>(size);
        };
        streamer.sleep_us = [](int64_t) {};
    }
};

// A moving gradient with fine noise: every frame costs the encoder as much as the rate allows,
// yet the coarsest quantiser still fits a low rate (full-range noise would not).
void noisy_frame(std::vector<uint8_t>& bgra, int w, int h, std::mt19937& rng) {
    static int shift = 0;
    ++shift;
    bgra.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
            const uint32_t v = rng();
            p[0] = static_cast<uint8_t>(x + shift + (v & 31));
            p[1] = static_cast<uint8_t>(y * 2 + ((v >> 8) & 31));
            p[2] = static_cast<uint8_t>(x + y - shift + ((v >> 16) & 31));
            p[3] = 255;
        }
    }
}

TEST(VideoStreamerEncoder, CodecByteChoosesTheEncoderByOpening) {
    // Debian's FFmpeg names hardware H.264 encoders that cannot open without their devices.
    EXPECT_FALSE(VideoStreamer::probe_hardware_h264());
    EncoderFixture vp8(320, 240, 15, 500);
    ASSERT_TRUE(vp8.streamer.open_encoder(0));
    EXPECT_FALSE(vp8.streamer.h264);
    EXPECT_EQ(vp8.streamer.encoder_name, "vp8 (libvpx)");
    EXPECT_EQ(vp8.streamer.codec_context->codec_id, AV_CODEC_ID_VP8);

    EncoderFixture h264(320, 240, 15, 500);
    ASSERT_TRUE(h264.streamer.open_encoder(1));
    EXPECT_TRUE(h264.streamer.h264);
    EXPECT_EQ(h264.streamer.encoder_name, "libx264");
    EXPECT_EQ(h264.streamer.codec_context->codec_id, AV_CODEC_ID_H264);
}

TEST(VideoStreamerEncoder, OpensWithTheStreamSettings) {
    struct Case {
        int fps, kbps;
        int64_t bit_rate, buffer, max_rate;
        int gop;
    };
    const Case cases[] = {
        {30, 80000, 50000000, 50000000, 75000000, 90},
        {15, 1500, 1500000, 1500000, 2250000, 45},
        {0, 1000, 1000000, 1000000, 1500000, 1},
    };
    for (uint8_t codec : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "codec " << int(codec) << " fps " << c.fps);
            EncoderFixture f(320, 240, c.fps, c.kbps);
            ASSERT_TRUE(f.streamer.open_encoder(codec));
            const AVCodecContext* ctx = f.streamer.codec_context;
            EXPECT_EQ(ctx->bit_rate, c.bit_rate);
            EXPECT_EQ(ctx->rc_buffer_size, c.buffer);
            EXPECT_EQ(ctx->rc_max_rate, c.max_rate);
            EXPECT_EQ(ctx->gop_size, c.gop);
            EXPECT_EQ(ctx->max_b_frames, 0);
            EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
            EXPECT_EQ(ctx->width, 320);
            EXPECT_EQ(ctx->time_base.den, std::max(c.fps, 1));
        }
    }
}

TEST(VideoStreamerEncoder, SetBitrateLimits) {
    struct Case {
        int asked, cap, stored;
    };
    const Case cases[] = {{50, 0, 100}, {3000, 2000, 2000}, {3000, 0, 3000}, {150, 120, 120}};
    for (const Case& c : cases) {
        VideoStreamer s;
        s.kbps_cap = c.cap;
        s.set_bitrate(c.asked);
        EXPECT_EQ(s.kbps, c.stored) << c.asked << " cap " << c.cap;
        EXPECT_EQ(s.pending_kbps.load(), c.stored);
    }
}

TEST(VideoStreamerEncoder, OnlyTheLastRateBetweenFramesReachesTheEncoder) {
    EncoderFixture f(320, 240, 15, 1000);
    ASSERT_TRUE(f.streamer.open_encoder(1));
    std::vector<uint8_t> bgra(320 * 240 * 4, 80);
    ASSERT_TRUE(f.streamer.encode_frame(bgra.data(), 320, 240));
    f.streamer.set_bitrate(400);
    f.streamer.set_bitrate(700);
    ASSERT_TRUE(f.streamer.encode_frame(bgra.data(), 320, 240));
    EXPECT_EQ(f.streamer.rate_changes.load(), 1u);
    EXPECT_EQ(f.streamer.applied_kbps.load(), 700);
    EXPECT_EQ(f.streamer.codec_context->bit_rate, 700000);
    EXPECT_EQ(f.streamer.codec_context->rc_max_rate, 1050000);
}

// A lower rate must reach the encoder itself: libvpx ignores FFmpeg's bit_rate once open, so the
// streamer reopens VP8; libx264 takes it from FFmpeg.
TEST(VideoStreamerEncoder, RateChangesReachVp8AndX264) {
    for (uint8_t codec : {0, 1}) {
        SCOPED_TRACE(codec == 0 ? "VP8" : "libx264");
        // 60 fps: a key-frame interval of 180 frames, so no natural key frame falls in the run.
        EncoderFixture f(320, 240, 60, 3000);
        ASSERT_TRUE(f.streamer.open_encoder(codec));
        std::mt19937 rng(5);
        std::vector<uint8_t> bgra;
        auto run = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                noisy_frame(bgra, 320, 240, rng);
                ASSERT_TRUE(f.streamer.encode_frame(bgra.data(), 320, 240));
            }
        };
        run(20);  // past the first key frame and the rate control's start
        f.bytes = 0;
        run(30);
        const uint64_t high = f.bytes;
        const uint32_t keys_before = f.streamer.key_frames_sent.load();
        f.streamer.set_bitrate(300);
        run(40);  // let the rate control settle
        f.bytes = 0;
        run(30);
        const uint64_t low = f.bytes;
        EXPECT_LT(low * 3, high) << "high " << high << " low " << low;
        EXPECT_GT(high, 30u * 6250 / 2) << "the high rate was used";
        // 300 kbit/s at 60 fps is 625 bytes a frame; allow the encoder its overshoot.
        EXPECT_LT(low, 30u * 625 * 2);
        // VP8 is reopened at the new rate (one key frame); libx264 changes it in place.
        EXPECT_EQ(f.streamer.key_frames_sent.load(), keys_before + (codec == 0 ? 1 : 0));
        EXPECT_EQ(f.streamer.rate_changes.load(), 1u);
    }
}

TEST(VideoStreamerEncoder, ForcedKeyFrameMarksExactlyOneFrame) {
    for (uint8_t codec : {0, 1}) {
        SCOPED_TRACE(codec == 0 ? "VP8" : "libx264");
        EncoderFixture f(320, 240, 15, 1000);
        ASSERT_TRUE(f.streamer.open_encoder(codec));
        std::vector<uint8_t> bgra(320 * 240 * 4, 40);
        for (int i = 0; i < 10; ++i) {
            bgra[i * 4] = static_cast<uint8_t>(i);
            if (i == 5) f.streamer.force_keyframe = true;
            ASSERT_TRUE(f.streamer.encode_frame(bgra.data(), 320, 240));
        }
        EXPECT_EQ(f.streamer.forced_key_frames.load(), 1u);
        EXPECT_EQ(f.streamer.key_frames_sent.load(), 2u) << "the first frame and the forced one";
        EXPECT_EQ(f.streamer.frames_encoded.load(), 10u);
    }
}

// start and stop against a private X server: the stream thread grabs, encodes and sends on the
// given socket; a failed start leaves nothing behind.
TEST(VideoStreamerStart, StartsStopsAndFailsCleanly) {
    zenth::test::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok());
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    int sent = 0;
    std::mutex m;
    VideoStreamer s;
    s.send_datagram = [&](int, const uint8_t*, size_t size, const sockaddr_in&) -> long {
        std::lock_guard<std::mutex> lock(m);
        ++sent;
        return static_cast<long>(size);
    };
    {
        std::lock_guard<std::mutex> lock(s.key_mutex);
        s.media_key.assign(32, 3);
    }
    sockaddr_in to{};
    ScreenCaptureConfig source;
    ASSERT_TRUE(s.start(5, to, 0x0102030405060708ull, 0x1112131415161718ull, 9, source, 320, 240, 30, 800, 0));
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.stream_token[0], 0x08);
    EXPECT_EQ(s.stream_token[8], 0x18);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.frames_encoded.load() < 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(s.frames_encoded.load(), 10u);
    // A second start stops the first and begins again at frame 0.
    ASSERT_TRUE(s.start(5, to, 1, 2, 9, source, 320, 240, 30, 800, 1));
    EXPECT_EQ(s.encoder_name, "libx264");
    s.stop();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.udp_fd.load(), -1);
    EXPECT_EQ(s.capture, nullptr);
    EXPECT_EQ(s.codec_context, nullptr);
    s.stop();  // idle: nothing happens
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_GT(sent, 0);
    }
    {
        std::lock_guard<std::mutex> lock(s.key_mutex);
        EXPECT_EQ(s.media_key.size(), 32u) << "keys outlive a stop";
    }

    // A window that does not exist: the grabber's init fails, nothing runs, no grabber is kept.
    ScreenCaptureConfig missing;
    missing.source_mode = 2;
    missing.window_id = 0x7FFFFFF;
    EXPECT_FALSE(s.start(5, to, 1, 2, 9, missing, 320, 240, 30, 800, 0));
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.capture, nullptr);

    // Under Wayland nothing is captured.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_FALSE(s.start(5, to, 1, 2, 9, source, 320, 240, 30, 800, 0));
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(s.running);
}

}  // namespace
}  // namespace zenth::client
