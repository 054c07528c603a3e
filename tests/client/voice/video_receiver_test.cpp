// The in-process stream receiver: fragment intake as a table with a settable clock (what is
// ignored, completion, the pending and ring limits, expiry), H.264 and VP8 streams made by ffmpeg's
// testsrc2, cut into fragments, decoded and shown in the receiver's window on a private Xvfb (the
// window's pixels against ffmpeg's own decoding), desktop-audio concealment, and the single cleanup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "client/voice/media_packet.hpp"
#include "client/voice/video_fragment.hpp"
#include "client/voice/video_receiver.hpp"
#include "shared/util/opus_codec.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/test_streams.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

#include <opus/opus.h>

namespace zenth::client::video_receiver_test {
namespace {

using zenth::test::wait_until;
using zenth::test::voice::run_command;

// A datagram as the relay hands it on: media header, opened fragment header, payload.
std::vector<uint8_t> fragment(uint32_t frame, uint16_t index, uint16_t count, uint16_t payload_length,
                              const uint8_t* payload = nullptr, int extra = 0) {
    std::vector<uint8_t> d(40 + payload_length + extra, 0);
    MediaPacketHeader media;
    media.kind = static_cast<uint8_t>(MediaPacketKind::VideoFragment);
    media.write(d.data());
    VideoFragmentHeader{frame, index, count, payload_length, 0}.write(d.data() + 28);
    for (size_t i = 0; i < payload_length; ++i) d[40 + i] = payload ? payload[i] : static_cast<uint8_t>(frame + index + i);
    return d;
}

// Every fragment of one encoded frame.
std::vector<std::vector<uint8_t>> cut(uint32_t frame, const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> out;
    const uint16_t count = static_cast<uint16_t>((data.size() + 1399) / 1400);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * 1400;
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(1400, data.size() - at));
        out.push_back(fragment(frame, i, count, n, data.data() + at));
    }
    return out;
}

// A receiver that accepts fragments without a window or decoder: nothing drains its ring, so the
// intake's decisions stay visible. The clock is the test's.
struct Intake {
    VideoReceiver r;
    int64_t now = 1'000'000'000;
    Intake() {
        r.steady_ns = [this] { return now; };
        r.running = true;
    }
    ~Intake() { r.running = false; }
    void feed(const std::vector<uint8_t>& d) { r.on_packet(d.data(), static_cast<int>(d.size())); }
    size_t pending() {
        std::lock_guard<std::mutex> lock(r.fragments_mutex);
        return r.pending_frames.size();
    }
    bool has_pending(uint32_t id) {
        std::lock_guard<std::mutex> lock(r.fragments_mutex);
        return r.pending_frames.count(id) != 0;
    }
};

TEST(VideoReceiverIntake, IgnoresMalformedFragments) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
    };
    std::vector<uint8_t> short_one = fragment(1, 0, 2, 10);
    short_one.resize(39);
    std::vector<uint8_t> claims_more = fragment(1, 0, 2, 10);
    VideoFragmentHeader{1, 0, 2, 11, 0}.write(claims_more.data() + 28);
    const Case cases[] = {
        {"39 bytes", short_one},
        {"payload length 0", fragment(1, 0, 2, 0, nullptr, 5)},
        {"payload length 1401", fragment(1, 0, 2, 1401)},
        {"payload longer than the datagram", claims_more},
        {"fragment count 0", fragment(1, 0, 0, 10)},
        {"fragment count 1001", fragment(1, 0, 1001, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intake in;
        in.feed(c.datagram);
        EXPECT_EQ(in.pending(), 0u);
        EXPECT_EQ(in.r.frames_completed, 0u);
    }
    // The limits themselves are accepted.
    Intake in;
    in.feed(fragment(1, 0, 1000, 1400));
    EXPECT_EQ(in.pending(), 1u);
    // A fragment index beyond the frame's count, and a repeat, change nothing.
    in.feed(fragment(1, 1000, 1000, 1400));
    in.feed(fragment(1, 0, 1000, 1400));
    std::lock_guard<std::mutex> lock(in.r.fragments_mutex);
    EXPECT_EQ(in.r.pending_frames.at(1).received, 1);
}

TEST(VideoReceiverIntake, CompletesFramesOnceAndForgetsOlderOnes) {
    Intake in;
    in.feed(fragment(3, 0, 2, 100));  // never completes
    in.feed(fragment(6, 1, 3, 100));  // newer, stays pending
    const auto five = cut(5, std::vector<uint8_t>(1401, 0xAB));
    ASSERT_EQ(five.size(), 2u);
    in.feed(five[1]);
    in.feed(five[0]);
    EXPECT_EQ(in.r.frames_completed, 1u);
    EXPECT_EQ(in.r.last_completed_frame, 5u);
    EXPECT_FALSE(in.has_pending(3)) << "older pending frames are dropped";
    EXPECT_TRUE(in.has_pending(6));
    {
        std::lock_guard<std::mutex> lock(in.r.ring_mutex);
        ASSERT_EQ(in.r.ring_count, 1u);
        const std::vector<uint8_t>& f = in.r.frame_ring[in.r.ring_read];
        ASSERT_EQ(f.size(), 1401u) << "the fragments' lengths, in index order";
        EXPECT_EQ(f.front(), 0xAB);
        EXPECT_EQ(f.back(), 0xAB);
    }
    // Repeats of the completed frame and fragments of older frames start nothing.
    in.feed(five[0]);
    in.feed(fragment(4, 0, 1, 10));
    EXPECT_EQ(in.pending(), 1u);
    EXPECT_EQ(in.r.frames_completed, 1u);
    {
        std::lock_guard<std::mutex> lock(in.r.fragments_mutex);
        EXPECT_EQ(in.r.pending_bytes, 3u * 1400);
    }
}

TEST(VideoReceiverIntake, SeventhWaitingFrameReplacesTheOldest) {
    Intake in;
    for (uint32_t id = 1; id <= 7; ++id) in.feed(fragment(id, 0, 1, static_cast<uint16_t>(100 + id)));
    std::lock_guard<std::mutex> lock(in.r.ring_mutex);
    EXPECT_EQ(in.r.ring_count, 6u);
    EXPECT_EQ(in.r.ring_overwrites, 1u);
    EXPECT_EQ(in.r.frame_ring[in.r.ring_read].size(), 102u) << "frame 1 went, frame 2 is the oldest waiting";
}

TEST(VideoReceiverIntake, OverfullIntakeDropsTheOldestFrames) {
    {
        SCOPED_TRACE("more than 59 pending");
        Intake in;
        for (uint32_t id = 100; id < 160; ++id) {
            in.feed(fragment(id, 0, 2, 10));
            in.now += 1000;
        }
        EXPECT_EQ(in.pending(), 60u);
        in.feed(fragment(160, 0, 2, 10));
        EXPECT_EQ(in.pending(), 31u);
        for (uint32_t id = 130; id <= 160; ++id) EXPECT_TRUE(in.has_pending(id)) << id;
        EXPECT_FALSE(in.has_pending(129));
    }
    {
        SCOPED_TRACE("more than 30 pending holding over 50 MiB");
        Intake in;
        for (uint32_t id = 1; id <= 38; ++id) {
            in.feed(fragment(id, 0, 1000, 10));  // 1.4 MB reserved each
            in.now += 1000;
        }
        EXPECT_EQ(in.pending(), 38u);
        in.feed(fragment(39, 0, 1000, 10));
        EXPECT_EQ(in.pending(), 31u);
        EXPECT_FALSE(in.has_pending(8));
        EXPECT_TRUE(in.has_pending(9));
        std::lock_guard<std::mutex> lock(in.r.fragments_mutex);
        EXPECT_EQ(in.r.pending_bytes, 31u * 1000 * 1400);
    }
}

TEST(VideoReceiverIntake, FramesLeftIncompleteExpireAndAskForAKeyFrameOnce) {
    Intake in;
    for (uint16_t i = 0; i < 9; ++i) in.feed(fragment(1, i, 10, 50));
    in.feed(fragment(2, 0, 4, 50));
    in.now += 250'000'000;
    in.feed(fragment(3, 0, 4, 50));
    EXPECT_EQ(in.pending(), 3u) << "250 ms is not yet too old";
    EXPECT_FALSE(in.r.keyframe_needed);
    in.now += 1;
    testing::internal::CaptureStdout();
    in.feed(fragment(3, 1, 4, 50));
    in.now += 300'000'000;
    in.feed(fragment(4, 0, 2, 50));
    std::fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[VideoReceiver] Dropped frame 1: 9/10 fragments received (10.0% loss)"), std::string::npos) << log;
    EXPECT_NE(log.find("[VideoReceiver] Dropped frame 2: 1/4 fragments received (75.0% loss)"), std::string::npos);
    EXPECT_NE(log.find("[VideoReceiver] Dropped frame 3: 2/4"), std::string::npos);
    size_t requests = 0;
    for (size_t at = log.find("Requesting keyframe"); at != std::string::npos; at = log.find("Requesting keyframe", at + 1))
        ++requests;
    EXPECT_EQ(requests, 1u);
    EXPECT_TRUE(in.r.keyframe_needed);
    EXPECT_EQ(in.pending(), 1u);
}

// ---- decoding and showing ----

struct Codec {
    const char* name;
    uint8_t id;
    const char* file;
};

// One private X server for the suite, and SDL's video part opened on it once. It is never quit:
// quitting unloads the X libraries SDL loaded, and what they keep until exit would then show as
// leaks of unknown modules that no suppression can name.
class VideoReceiverStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x = new zenth::test::XvfbServer(1280, 800);
        setenv("DISPLAY", x->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        video = x->ok() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(x->ok());
        ASSERT_TRUE(video) << SDL_GetError();
        zenth::test::expect_sdl_video_driver_x11();
    }
    static zenth::test::XvfbServer* x;
    static bool video;
};
zenth::test::XvfbServer* VideoReceiverStreams::x = nullptr;
bool VideoReceiverStreams::video = false;

TEST_F(VideoReceiverStreams, DecodesFragmentedTestStreamsIntoItsWindow) {
    zenth::test::TempDir dir;

    const Codec codecs[] = {
        {"H.264", 1, "stream.h264"},
        {"VP8", 0, "stream.ivf"},
    };
    for (const Codec& c : codecs) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.file);
        ASSERT_TRUE(zenth::test::make_test_stream(file, c.id == 1, 320, 240, 12));
        const std::vector<std::vector<uint8_t>> frames = zenth::test::read_packets(file);
        ASSERT_EQ(frames.size(), 12u);
        // What ffmpeg itself decodes for the last frame, as BGRA.
        const std::string reference = dir.file(std::string(c.file) + ".bgra");
        ASSERT_EQ(run_command("ffmpeg -hide_banner -loglevel error -y -i " + file +
                              " -pix_fmt bgra -sws_flags bilinear -f rawvideo " + reference).status, 0);
        const std::string raw = zenth::test::read_file(reference);
        ASSERT_EQ(raw.size(), 12u * 320 * 240 * 4);

        VideoReceiver r;
        ASSERT_TRUE(r.start_window(320, 240, c.id));
        EXPECT_EQ(std::string(SDL_GetWindowTitle(r.window)), "Video Stream");
        size_t fragments = 0;
        for (uint32_t n = 0; n < frames.size(); ++n) {
            for (const auto& d : cut(n, frames[n])) {
                r.on_packet(d.data(), static_cast<int>(d.size()));
                ++fragments;
            }
            // One frame at a time, as a live stream arrives; the decoder keeps up.
            ASSERT_TRUE(wait_until([&] { return r.frames_decoded >= n + 1; }, std::chrono::seconds(20))) << n;
        }
        EXPECT_GT(fragments, frames.size()) << "key frames span several fragments";
        EXPECT_EQ(r.frames_completed, 12u);
        EXPECT_FALSE(r.keyframe_needed);
        ASSERT_TRUE(wait_until([&] { return r.pictures_converted > 0 && r.new_frame; }));
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard<std::mutex> lock(r.ring_mutex);
            return r.ring_count == 0;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.render();

        // The front buffer holds the last frame as ffmpeg decodes it.
        {
            std::lock_guard<std::mutex> lock(r.frame_mutex);
            ASSERT_EQ(r.front_buffer.size(), 320u * 240 * 4);
            const uint8_t* last = reinterpret_cast<const uint8_t*>(raw.data()) + 11u * 320 * 240 * 4;
            double diff = 0;
            for (size_t i = 0; i < r.front_buffer.size(); ++i) diff += std::abs(r.front_buffer[i] - last[i]);
            EXPECT_LT(diff / r.front_buffer.size(), 3.0);
        }
        // And the window shows it: the screen under the window against the same frame.
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(r.window, &wx, &wy);
        const uint8_t* last = reinterpret_cast<const uint8_t*>(raw.data()) + 11u * 320 * 240 * 4;
        ASSERT_TRUE(wait_until([&] {
            r.render();
            const zenth::test::Screenshot s = zenth::test::take_screenshot(x->display());
            if (s.empty() || wx + 320 > s.width || wy + 240 > s.height) return false;
            double diff = 0;
            for (int yy = 0; yy < 240; ++yy)
                for (int xx = 0; xx < 320; ++xx) {
                    const uint8_t* px = s.rgb.data() + (static_cast<size_t>(yy + wy) * s.width + xx + wx) * 3;
                    const uint8_t* ref = last + (static_cast<size_t>(yy) * 320 + xx) * 4;
                    diff += std::abs(px[0] - ref[2]) + std::abs(px[1] - ref[1]) + std::abs(px[2] - ref[0]);
                }
            if (diff / (320.0 * 240 * 3) < 4.0) {
                zenth::test::save_test_shot(s, std::string("video_receiver_") + (c.id ? "h264" : "vp8") + ".png");
                return true;
            }
            return false;
        }, std::chrono::seconds(10)));

        // The ended stream keeps its window with the overlay; a stop cleans up once.
        r.mark_stream_ended();
        r.render();
        r.stop();
        r.stop();
        EXPECT_EQ(r.cleanups, 1u);
        EXPECT_EQ(r.window, nullptr);
    }
}

TEST_F(VideoReceiverStreams, DesktopAudioConcealsUpToThreeMissingBlocks) {
    VideoReceiver r;
    ASSERT_TRUE(r.start_watching(9, "alice", 320, 240, nullptr, 0));
    EXPECT_EQ(std::string(SDL_GetWindowTitle(r.window)), "Stream: alice");
    r.enable_screen_audio(true);
    ASSERT_TRUE(r.screen_audio_enabled);
    r.volume = 0.5f;

    OpusEncoderHandle encoder;
    ASSERT_TRUE(encoder.create(48000, 2, OPUS_APPLICATION_AUDIO));
    std::vector<int16_t> tone(960 * 2);
    for (int i = 0; i < 960; ++i) tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.1));
    auto packet = [&](uint32_t sequence) {
        std::vector<uint8_t> d(28 + 1500);
        const int n = encoder.encode(tone.data(), 960, d.data() + 28, 1500);
        d.resize(28 + n);
        MediaPacketHeader h;
        h.sequence = sequence;
        h.length = static_cast<uint16_t>(n);
        h.kind = static_cast<uint8_t>(MediaPacketKind::ScreenAudio);
        h.write(d.data());
        return d;
    };
    struct Step {
        uint32_t sequence;
        uint32_t concealed_after;
    };
    // 10, then 15: three blocks made up (not four); 1 after 15 conceals nothing; 16 after 1 would
    // be 14 missing, capped at 3.
    const Step steps[] = {{10, 0}, {15, 3}, {1, 3}, {16, 6}};
    uint32_t decoded = 0;
    for (const Step& s : steps) {
        const auto d = packet(s.sequence);
        r.on_screen_audio_packet(d.data(), static_cast<int>(d.size()));
        EXPECT_EQ(r.audio_blocks_concealed, s.concealed_after) << s.sequence;
        EXPECT_EQ(r.audio_blocks_decoded, ++decoded);
        EXPECT_EQ(r.last_audio_sequence, s.sequence);
    }
    // A header claiming more than the datagram holds, or nothing, is ignored.
    auto bad = packet(17);
    auto claim = [&](uint16_t length) {
        MediaPacketHeader h = MediaPacketHeader::read(bad.data());
        h.length = length;
        h.write(bad.data());
    };
    claim(static_cast<uint16_t>(bad.size() - 27));
    r.on_screen_audio_packet(bad.data(), static_cast<int>(bad.size()));
    claim(0);
    r.on_screen_audio_packet(bad.data(), static_cast<int>(bad.size()));
    EXPECT_EQ(r.audio_blocks_decoded, decoded);

    r.stop();
    EXPECT_FALSE(r.screen_audio_enabled);
    EXPECT_EQ(r.last_audio_sequence, 0u);
    r.stop();
    EXPECT_EQ(r.cleanups, 1u);
}

}  // namespace
}  // namespace zenth::client::video_receiver_test
