// The media player on clips ffmpeg makes at test time: what it opens (against ffprobe), its first
// frame (against ffmpeg's own RGBA), thumbnails (against identify), the sound it hands SDL's disk
// driver (against ffmpeg's s16le decode), pacing, pause, seek, volume and the end of a file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "client/media/media_player.hpp"
#include "client/media/texture_store.hpp"
#include "tests/client/media/media_clips.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/gl_context.hpp"

using namespace zenth::client;
using namespace zenth::client::test;
using zenth::test::TempDir;
using zenth::test::wait_until;
using namespace std::chrono_literals;

namespace {

// Plays until the player stops by itself, calling update() as the frame loop would.
bool play_to_end(MediaPlayer& p, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            p.update();
            return p.state() == MediaPlayer::Stopped;
        },
        limit);
}

// Restarts SDL's audio with another driver (the tests' default is dummy).
struct AudioDriver {
    explicit AudioDriver(const char* driver, const std::string& file = "") {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", driver, 1);
        // The disk driver writes the samples to this file, paced like a real device.
        if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~AudioDriver() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

double rms(const int16_t* s, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

double correlation(const int16_t* a, const int16_t* b, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// What opening the bytes and starting to play them printed on each stream.
struct OpenLog {
    bool opened = false;
    std::string out, err;
};
OpenLog open_logged(MediaPlayer& p, const std::vector<uint8_t>& bytes) {
    OpenLog log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log.opened = p.open(bytes.data(), bytes.size(), nullptr);
    p.play();  // opens the audio device when there is sound
    std::fflush(stdout);
    std::fflush(stderr);
    log.err = testing::internal::GetCapturedStderr();
    log.out = testing::internal::GetCapturedStdout();
    return log;
}

size_t first_sound(const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 200) return i & ~static_cast<size_t>(1);
    return s.size();
}

}  // namespace

TEST(MediaPlayer, OpensClipsAsFfprobeDescribesThem) {
    TempDir dir;
    struct Clip {
        const char* name;
        std::string args;
        bool video, audio;
    } clips[] = {
        {"h264_aac.mp4", picture(160, 120, 1) + " " + sine(1) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
         true, true},
        {"vp8_opus.webm", picture(176, 144, 1) + " " + sine(1) + " -c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus",
         true, true},
        {"h264_only.mp4", picture(96, 64, 1) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", true, false},
        {"tone.mp3", sine(1, 44100) + " -c:a libmp3lame", false, true},
        {"tone.flac", sine(1) + " -c:a flac", false, true},
        {"tone.ogg", sine(1) + " -c:a libopus", false, true},
    };
    for (const Clip& c : clips) {
        const std::vector<uint8_t> bytes = make_clip(dir, c.args, c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        MediaPlayer p;
        testing::internal::CaptureStdout();
        const bool opened = p.open(bytes.data(), bytes.size(), nullptr);
        std::fflush(stdout);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened) << c.name;
        EXPECT_EQ(p.state(), MediaPlayer::Stopped) << c.name;
        EXPECT_EQ(p.has_video(), c.video) << c.name;
        EXPECT_EQ(p.has_audio(), c.audio) << c.name;
        EXPECT_NEAR(p.duration(), probe_duration(dir.file(c.name)), 0.06) << c.name;
        if (c.video) {
            EXPECT_EQ(std::to_string(p.width()) + "x" + std::to_string(p.height()), probe_size(dir.file(c.name)))
                << c.name;
            EXPECT_NE(log.find("[MediaPlayer] Opened video"), std::string::npos) << log;
        } else {
            EXPECT_EQ(p.texture(), nullptr);
            EXPECT_NE(log.find("[MediaPlayer] Opened audio-only"), std::string::npos) << log;
        }
        p.close();
        EXPECT_EQ(p.state(), MediaPlayer::Closed);
        EXPECT_FALSE(p.has_video() || p.has_audio());
    }

    // Bytes that are no container: the open failure is logged, the state stays closed.
    const std::vector<uint8_t> junk(5000, 0x5a);
    MediaPlayer p;
    const OpenLog log = open_logged(p, junk);  // and play(), which does nothing on a closed player
    EXPECT_FALSE(log.opened);
    EXPECT_NE(log.err.find("[MediaPlayer] avformat_open_input failed:"), std::string::npos) << log.err;
    EXPECT_EQ(p.state(), MediaPlayer::Closed);
}

// Failures are logged on standard error, progress on standard output (a log reader that splits the
// two must not find a failure among the progress lines).
TEST(MediaPlayer, FailureLinesGoToStandardError) {
    TempDir dir;
    zenth::test::write_file(dir.file("words.srt"), "1\n00:00:00,000 --> 00:00:01,000\nno picture, no sound\n");
    const std::vector<uint8_t> junk(5000, 0x5a);
    const std::vector<uint8_t> subtitles_only = make_clip(dir, "-i '" + dir.file("words.srt") + "' -c:s srt", "words.mkv");
    ASSERT_FALSE(subtitles_only.empty());
    const std::vector<uint8_t> with_sound = make_clip(dir, sine(0.5) + " -c:a libopus", "tone.ogg");
    ASSERT_FALSE(with_sound.empty());
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        const char* audio_driver;
        bool opened;
        const char* failure;
    } cases[] = {
        {"no container", junk, "dummy", false, "[MediaPlayer] avformat_open_input failed: "},
        {"no picture or sound", subtitles_only, "dummy", false, "[MediaPlayer] No video or audio stream found\n"},
        {"no audio device", with_sound, "no-such-driver", true, "[MediaPlayer] SDL_OpenAudioDevice failed: "},
    };
    for (const Case& c : cases) {
        AudioDriver driver(c.audio_driver);
        MediaPlayer p;
        const OpenLog log = open_logged(p, c.bytes);
        EXPECT_EQ(log.opened, c.opened) << c.name;
        EXPECT_NE(log.err.find(c.failure), std::string::npos) << c.name << ": " << log.err;
        EXPECT_EQ(log.out.find("[MediaPlayer]") == std::string::npos, !c.opened) << c.name << ": " << log.out;
        EXPECT_EQ(log.out.find("failed"), std::string::npos) << c.name << ": " << log.out;
    }
}

TEST(MediaPlayer, FirstFramesAndThumbnails) {
    TempDir dir;
    struct Clip {
        const char* name;
        std::string args;
    } clips[] = {
        {"a.mp4", picture(160, 90, 0.2) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
        {"b.webm", picture(128, 72, 0.2) + " -c:v libvpx -deadline realtime -cpu-used 8"},
    };
    for (const Clip& c : clips) {
        const std::vector<uint8_t> bytes = make_clip(dir, c.args, c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(MediaPlayer::decode_first_frame(bytes.data(), bytes.size(), rgba, &w, &h)) << c.name;
        const std::vector<uint8_t> reference = reference_first_frame(dir.file(c.name), dir);
        ASSERT_EQ(rgba.size(), reference.size()) << c.name << " " << w << "x" << h;
        // The two conversions differ only in chroma filtering: mean difference of a few levels.
        double diff = 0;
        for (size_t i = 0; i < rgba.size(); ++i) diff += std::abs(int(rgba[i]) - int(reference[i]));
        EXPECT_LT(diff / rgba.size(), 6.0) << c.name;
    }

    // Thumbnails: at most 320 wide, and a small one keeps its size; ImageMagick reads them.
    struct Thumb {
        int w, h;
        const char* expect;
    } thumbs[] = {{1920, 1080, "320x180"}, {200, 100, "200x100"}};
    for (const Thumb& t : thumbs) {
        const std::string name = "t" + std::to_string(t.w) + ".mp4";
        const std::vector<uint8_t> bytes =
            make_clip(dir, picture(t.w, t.h, 0.04) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", name);
        ASSERT_FALSE(bytes.empty());
        const std::vector<uint8_t> jpeg = MediaPlayer::make_thumbnail_jpeg(bytes.data(), bytes.size(), 320, 70);
        ASSERT_FALSE(jpeg.empty()) << t.expect;
        write_bytes(dir.file(name + ".jpg"), jpeg);
        EXPECT_EQ(run_text("identify -format '%m %wx%h' '" + dir.file(name + ".jpg") + "'"), std::string("JPEG ") + t.expect);
    }
    const std::vector<uint8_t> tone = make_clip(dir, sine(0.2) + " -c:a flac", "tone.flac");
    std::vector<uint8_t> none;
    int w = 0, h = 0;
    EXPECT_TRUE(MediaPlayer::make_thumbnail_jpeg(tone.data(), tone.size(), 320, 70).empty());
    EXPECT_FALSE(MediaPlayer::decode_first_frame(tone.data(), tone.size(), none, &w, &h));
    EXPECT_FALSE(MediaPlayer::decode_first_frame(nullptr, 0, none, &w, &h));
    EXPECT_EQ(MediaPlayer::first_frame_texture(tone.data(), tone.size(), nullptr, &w, &h), nullptr);
}

TEST(MediaPlayer, DueFramesAndVolumeClamp) {
    MediaPlayer p;
    for (double t : {1.00, 1.04, 1.08}) p.push_frame_for_test(VideoFrame{std::vector<uint8_t>(4, 0), 1, 1, t});
    p.show_due_frames(1.05);  // the first is late and skipped, the second shown, the third waits
    EXPECT_EQ(p.queued_frames(), 1u);
    p.show_due_frames(1.07);
    EXPECT_EQ(p.queued_frames(), 1u);
    p.show_due_frames(1.08);
    EXPECT_EQ(p.queued_frames(), 0u);

    p.set_volume(1.5f);
    EXPECT_EQ(p.volume(), 1.0f);
    p.set_volume(-1.0f);
    EXPECT_EQ(p.volume(), 0.0f);
}

TEST(MediaPlayer, VideoWithoutAudioPausesSeeksAndEnds) {
    TempDir dir;
    const std::vector<uint8_t> bytes =
        make_clip(dir, picture(64, 48, 1.2) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", "v.mp4");
    ASSERT_FALSE(bytes.empty());
    MediaPlayer p;
    ASSERT_TRUE(p.open(bytes.data(), bytes.size(), nullptr));
    // Seeks are clamped to 0..duration.
    p.seek(-3);
    p.play();
    EXPECT_EQ(p.state(), MediaPlayer::Playing);
    p.play();  // while playing: nothing
    EXPECT_EQ(p.state(), MediaPlayer::Playing);
    ASSERT_TRUE(wait_until([&] {
        p.update();
        return p.position() > 0.2;
    }, 10s));
    p.pause();
    EXPECT_EQ(p.state(), MediaPlayer::Paused);
    const double held = p.position();
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(p.position(), held);
    p.toggle_pause();
    EXPECT_EQ(p.state(), MediaPlayer::Playing);
    EXPECT_GE(p.position(), held);
    EXPECT_LT(p.position(), held + 0.1) << "resuming continues where it paused";

    // Past the end: the seek goes to the duration, and the file ends.
    p.seek(99);
    ASSERT_TRUE(play_to_end(p, 10s));
    // Bounds held while decoding outran playback.
    EXPECT_LE(p.queued_frames(), MediaPlayer::MAX_QUEUED_FRAMES);
    // Play after the end starts again from the beginning.
    p.play();
    EXPECT_EQ(p.state(), MediaPlayer::Playing);
    EXPECT_LT(p.position(), 0.5);
    ASSERT_TRUE(play_to_end(p, 15s));
}

TEST(MediaPlayer, QueueAndRingStayBounded) {
    TempDir dir;
    const std::vector<uint8_t> bytes = make_clip(
        dir, picture(64, 48, 6, 30) + " " + sine(6) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "b.mp4");
    ASSERT_FALSE(bytes.empty());
    MediaPlayer p;
    ASSERT_TRUE(p.open(bytes.data(), bytes.size(), nullptr));
    p.play();
    // Nobody calls update(): decoding runs ahead until both bounds hold it back.
    ASSERT_TRUE(wait_until([&] { return p.queued_frames() >= MediaPlayer::MAX_QUEUED_FRAMES; }, 10s));
    for (int i = 0; i < 10; ++i) {
        EXPECT_LE(p.queued_frames(), MediaPlayer::MAX_QUEUED_FRAMES);
        EXPECT_LE(p.buffered_samples(), MediaPlayer::RING_SAMPLES);
        std::this_thread::sleep_for(20ms);
    }
    p.stop();
    EXPECT_EQ(p.state(), MediaPlayer::Stopped);
    EXPECT_EQ(p.queued_frames(), 0u);
}

TEST(MediaPlayer, LateAudioAndNoDevicePlayToTheEnd) {
    TempDir dir;
    // The sound starts 2 s after the picture: the frame queue fills long before any sample arrives.
    const std::vector<uint8_t> late = make_clip(
        dir,
        picture(64, 48, 3) + " -itsoffset 2 " + sine(1) + " -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
        "late.mp4");
    ASSERT_FALSE(late.empty());
    {
        MediaPlayer p;
        ASSERT_TRUE(p.open(late.data(), late.size(), nullptr));
        ASSERT_TRUE(p.has_audio());
        p.play();
        EXPECT_TRUE(play_to_end(p, 20s)) << "position stuck at " << p.position();
    }
    // No audio device at all: the wall clock paces a file with sound.
    AudioDriver none("no-such-driver");
    const std::vector<uint8_t> both = make_clip(
        dir, picture(64, 48, 1) + " " + sine(1) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "both.mp4");
    MediaPlayer p;
    ASSERT_TRUE(p.open(both.data(), both.size(), nullptr));
    p.play();
    EXPECT_TRUE(p.wall_clock_paced());
    ASSERT_TRUE(wait_until([&] {
        p.update();
        return p.position() > 0.3;
    }, 10s));
    EXPECT_TRUE(play_to_end(p, 20s));

    // Audio found unavailable at start (a driver that would open now changes nothing): no device,
    // SDL's audio part is not asked again, and the wall clock paces.
    AudioDriver dummy("dummy");
    zenth::test::AudioUnavailable no_audio;
    MediaPlayer silent;
    ASSERT_TRUE(silent.open(both.data(), both.size(), nullptr));
    silent.play();
    EXPECT_TRUE(silent.wall_clock_paced());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(play_to_end(silent, 20s));
}

TEST(MediaPlayer, SoundReachesTheDeviceAsFfmpegDecodesIt) {
    TempDir dir;
    // Noise in a lossless file: what SDL is handed must be ffmpeg's decode, sample for sample.
    const std::vector<uint8_t> clip = make_clip(
        dir, "-f lavfi -i anoisesrc=seed=7:amplitude=0.5:sample_rate=48000:duration=1.5 -ac 2 -c:a flac", "noise.flac");
    ASSERT_FALSE(clip.empty());
    const std::vector<int16_t> reference = reference_samples(dir.file("noise.flac"), dir);
    ASSERT_GT(reference.size(), 100000u);

    for (float volume : {1.0f, 0.5f}) {
        const std::string out = dir.file("out" + std::to_string(volume) + ".raw");
        AudioDriver disk("disk", out);
        {
            MediaPlayer p;
            ASSERT_TRUE(p.open(clip.data(), clip.size(), nullptr));
            p.set_volume(volume);
            p.play();
            ASSERT_TRUE(wait_until([&] { return p.position() > 0.2; }, 10s)) << "the audio clock advances";
            EXPECT_FALSE(p.wall_clock_paced());
            EXPECT_TRUE(play_to_end(p, 20s));
        }
        const std::vector<uint8_t> raw = bytes_of(out);
        std::vector<int16_t> got(raw.size() / 2);
        for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        const size_t a = first_sound(got), b = first_sound(reference);
        ASSERT_LT(a, got.size());
        const size_t n = std::min(got.size() - a, reference.size() - b);
        ASSERT_GT(n, reference.size() * 9 / 10) << "most of the sound was played";
        EXPECT_GT(correlation(got.data() + a, reference.data() + b, n), 0.99) << volume;
        EXPECT_NEAR(rms(got.data() + a, n) / rms(reference.data() + b, n), volume, 0.02) << volume;
    }
}

TEST(MediaPlayer, SeekingWhilePlaying) {
    TempDir dir;
    const std::vector<uint8_t> bytes = make_clip(
        dir, picture(64, 48, 4) + " " + sine(4) + " -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac", "s.mp4");
    ASSERT_FALSE(bytes.empty());
    MediaPlayer p;
    ASSERT_TRUE(p.open(bytes.data(), bytes.size(), nullptr));
    p.play();
    // Seeks land while SDL's callback reads the ring: the ring is reset with the device locked.
    for (int i = 0; i < 20; ++i) {
        p.seek((i % 4) * 0.8);
        p.update();
        std::this_thread::sleep_for(15ms);
        EXPECT_LE(p.buffered_samples(), MediaPlayer::RING_SAMPLES);
    }
    // A seek resets the ring only with the device locked: while the test holds SDL's lock (as the
    // callback does while it runs), the reset waits.
    ASSERT_TRUE(wait_until([&] {
        p.update();
        return p.position() > 0.3;
    }, 10s));
    ASSERT_NE(p.audio_device(), 0u);
    SDL_LockAudioDevice(p.audio_device());
    const double before = p.position();
    p.seek(0.0);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(p.position(), before) << "the ring was reset under the callback";
    SDL_UnlockAudioDevice(p.audio_device());
    ASSERT_TRUE(wait_until([&] { return p.position() < before; }, 10s));

    p.seek(2.0);
    ASSERT_TRUE(wait_until([&] {
        p.update();
        return p.position() >= 2.0;
    }, 10s));
    EXPECT_LT(p.position(), 3.5);
    p.seek(3.5);
    EXPECT_TRUE(play_to_end(p, 20s));
}

TEST(MediaPlayerGl, FramesBecomeTheTexture) {
    zenth::test::GlContext context;
    ASSERT_TRUE(context.ok());
    TempDir dir;
    const std::vector<uint8_t> bytes =
        make_clip(dir, picture(80, 60, 0.5) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", "g.mp4");
    TextureStore store;
    MediaPlayer p;
    ASSERT_TRUE(p.open(bytes.data(), bytes.size(), &store));
    p.play();
    ASSERT_TRUE(wait_until([&] {
        p.update();
        return p.texture() != nullptr;
    }, 10s));
    int w = 0, h = 0;
    ASSERT_TRUE(store.size_of(p.texture(), &w, &h));
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_TRUE(play_to_end(p, 10s));
    EXPECT_NE(p.texture(), nullptr) << "the last frame stays until close";
    p.close();
    EXPECT_EQ(store.size(), 0u);

    int tw = 0, th = 0;
    ImTextureID first = MediaPlayer::first_frame_texture(bytes.data(), bytes.size(), &store, &tw, &th);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tw, 80);
    EXPECT_EQ(th, 60);
    store.destroy(first);
}
