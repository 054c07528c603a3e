// Plays one video or audio attachment straight from its bytes in memory. FFmpeg demuxes and decodes
// through a reader over the borrowed bytes; a decode thread converts video frames to RGBA and audio
// to 48 kHz stereo 16-bit samples; an SDL audio device plays the samples from a ring through its
// callback; the user-interface thread uploads the frame that falls due into one texture of the store.
//
// Clock: the audio clock (samples handed to the device) paces the video when the file has audio and
// that clock can advance. When it cannot (no device, no resampler, or the ring is empty while the
// frame queue is full) the wall clock paces instead, so no file freezes.
//
// Threads: every public operation runs on the user-interface thread. The decode thread alone touches
// the demuxer, decoders, scaler and resampler while it runs, and writes the ring. SDL's audio thread
// reads the ring. The ring has one writer and one reader and no lock; a seek resets it with the
// device locked, so the callback never reads across a reset.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct SwsContext;
struct SwrContext;

namespace zenth::client {

class TextureStore;

struct VideoFrame {
    std::vector<uint8_t> rgba;  // width x height x 4
    int width = 0, height = 0;
    double pts = 0.0;  // seconds
};

class MediaPlayer {
public:
    enum State : int { Closed = 0, Playing = 1, Paused = 2, Stopped = 3 };

    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int CHANNELS = 2;
    static constexpr size_t RING_SAMPLES = 384000;  // 4 s of stereo at 48 kHz
    static constexpr size_t MAX_QUEUED_FRAMES = 30;
    static constexpr size_t IO_BUFFER_BYTES = 32768;
    static constexpr size_t SPARE_BUFFERS = 4;  // shown frames' pixel buffers kept for reuse

    MediaPlayer();
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Closes whatever was open, then opens the bytes; state Stopped on success. The bytes are
    // borrowed: they must stay valid and unchanged until close().
    bool open(const uint8_t* data, size_t size, TextureStore* store);
    // From the beginning (Stopped, or Closed with a file open) or resumed (Paused); nothing while
    // playing.
    void play();
    void pause();
    void toggle_pause();
    void stop();
    // Once per frame: uploads the frame that is due.
    void update();
    // Clamped to 0..duration (0 when the duration is unknown); performed by the decode thread.
    void seek(double seconds);
    void set_volume(float volume);
    float volume() const { return volume_.load(); }
    double position() const;
    double duration() const { return duration_; }
    bool has_audio() const { return audio_stream_ != -1; }
    bool has_video() const { return video_stream_ != -1; }
    ImTextureID texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int state() const { return state_.load(); }
    void close();

    // True while the wall clock paces a file with audio (no device, no resampler, or a starved ring).
    bool wall_clock_paced() const { return wall_paced_.load(); }
    // Frames waiting and samples buffered (tests check the bounds).
    size_t queued_frames();
    uint64_t buffered_samples() const { return write_pos_.load() - read_pos_.load(); }
    // The SDL audio device; 0 when none is open.
    uint32_t audio_device() const { return device_; }

    // The first frame of the first video stream as RGBA at full size; false on any failure.
    static bool decode_first_frame(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int* width,
                                   int* height);
    // A texture of that frame; 0 when the store is null or the frame cannot be decoded.
    static ImTextureID first_frame_texture(const uint8_t* data, size_t size, TextureStore* store, int* width,
                                           int* height);
    // A JPEG of the first frame no wider than max_width; empty on any failure.
    static std::vector<uint8_t> make_thumbnail_jpeg(const uint8_t* data, size_t size, int max_width, int quality);

    // The memory reader's position over borrowed bytes.
    struct MemorySource {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        uint64_t pos = 0;
    };

    // For tests: the frame choice of update() with a given clock, on a queue filled by hand.
    void push_frame_for_test(VideoFrame frame);
    void show_due_frames(double clock);
    // The audio callback's work on a buffer of `bytes` bytes (SDL calls it on its thread).
    void fill_audio(uint8_t* stream, int bytes);

private:
    void decode_loop();
    void perform_seek();
    void free_ffmpeg();
    double clock_now() const;
    double wall_seconds() const;
    void drop_frames();
    void reset_ring(double at_seconds);
    std::vector<uint8_t> take_spare_buffer(size_t bytes);
    static void audio_callback(void* user, uint8_t* stream, int len);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_codec_ = nullptr;
    AVCodecContext* audio_codec_ = nullptr;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVIOContext* io_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    MemorySource source_;
    TextureStore* store_ = nullptr;
    ImTextureID texture_ = nullptr;
    int width_ = 0, height_ = 0;
    std::deque<VideoFrame> frames_;
    std::vector<std::vector<uint8_t>> spare_;  // guarded by frame_mutex_
    std::mutex frame_mutex_;
    std::vector<int16_t> ring_;
    std::atomic<uint64_t> write_pos_{0};
    std::atomic<uint64_t> read_pos_{0};
    std::atomic<double> audio_clock_{0.0};
    std::atomic<uint64_t> frames_played_{0};
    uint32_t device_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    // Wall-clock origin of playback in steady ns; atomic because a seek on the decode thread moves it.
    std::atomic<int64_t> start_ns_{0};
    std::atomic<double> paused_position_{0.0};
    double duration_ = 0.0;
    std::atomic<double> seek_target_{-1.0};
    std::atomic<bool> seek_requested_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<int> state_{Closed};
    // The audio clock cannot advance: the wall clock (from wall_origin_) paces instead.
    std::atomic<bool> wall_paced_{false};
    // The decode thread has read the whole input (until a seek).
    std::atomic<bool> input_ended_{false};
};

}  // namespace zenth::client
