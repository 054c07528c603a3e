// An in-process viewer of one remote screen share: reassembles opened video fragments into frames,
// decodes them (H.264 or VP8) on a thread of its own, shows the newest picture in an SDL window of
// its own and plays the share's desktop sound. Nothing in the client's own flow makes one (watched
// streams go to the separate player program); an owner that wants an in-process viewer hands it the
// datagrams App's relay produces:
//   video: the 28-byte media header, then the opened fragment: frame id (u32 at 28), fragment index
//          (u16 at 32), fragment count (u16 at 34), payload length (u16 at 36), payload from 40;
//   audio: the 28-byte media header (sequence at 20, length at 24), then one plain Opus packet.
//
// Threads: the owner's thread (start, render, stop, audio switch) owns the SDL objects; one thread
// delivers datagrams (on_packet, on_screen_audio_packet); the decode thread decodes. Locks:
// `fragments_mutex` for reassembly, `ring_mutex` for the complete frames (taken inside
// `fragments_mutex` when a frame completes), `frame_mutex` for the picture handed to render. The
// decoder runs with no lock held.
//
// Bounds: 1000 fragments (1.4 MB) per frame, 60 pending frames (30 once they hold 50 MiB; the oldest
// go first), 10 MiB per complete frame, 6 complete frames waiting (a seventh replaces the oldest).
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/voice/audio_device.hpp"
#include "shared/util/opus_codec.hpp"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zenth::client {

// One frame being reassembled.
struct PendingFrame {
    uint16_t fragment_count = 0;
    uint16_t received = 0;
    std::vector<uint8_t> data;          // fragment_count x 1400 bytes, fragment i at i x 1400
    std::vector<bool> received_bits;
    std::vector<uint16_t> lengths;
    int64_t first_seen = 0;             // steady ns
};

class VideoReceiver {
public:
    static constexpr size_t kFragmentPayload = 1400;
    static constexpr uint16_t kMaxFragments = 1000;
    static constexpr size_t kMaxPendingFrames = 59;         // more than this many: trim
    static constexpr size_t kTrimmedPendingFrames = 30;
    static constexpr uint64_t kPendingBytesLimit = 52428799;  // above this, more than 30 frames trim
    static constexpr size_t kMaxFrameBytes = 10485760;
    static constexpr size_t kRingSize = 6;
    static constexpr int64_t kFrameTimeoutNs = 250'000'000;
    static constexpr int kAudioBlock = 960;  // frames of 20 ms at 48 kHz

    VideoReceiver();
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    // A window of its own ("Video Stream", fitted to half of display 0). codec 1 = H.264, else VP8.
    bool start_window(int width, int height, uint8_t codec);
    // A window "Stream: <name>" at the stream size; the parent window keeps the focus.
    bool start_watching(uint32_t user_id, const std::string& name, int width, int height, SDL_Window* parent,
                        uint8_t codec);
    // One fragment datagram (thread that delivers datagrams).
    void on_packet(const uint8_t* packet, int length);
    // Draws the window once (owner's thread); render_plain skips crop and overlay callback.
    void render();
    void render_plain();
    void enable_screen_audio(bool on);
    void on_screen_audio_packet(const uint8_t* packet, int length);
    // The stream is over: decoding stops, the window shows the last picture under the ended overlay.
    void mark_stream_ended();
    void destroy_window();
    // Runs once per receiver; later calls do nothing.
    void stop_decode_and_codecs();
    void stop();

    std::atomic<bool> running{false};
    std::atomic<bool> stream_ended{false};
    std::atomic<bool> cleanup_done{false};
    bool condemned = false;
    std::atomic<int> generation{0};
    uint32_t user_id = 0;
    int width = 0, height = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t window_id = 0;

    std::mutex fragments_mutex;
    std::unordered_map<uint32_t, PendingFrame> pending_frames;
    uint32_t last_completed_frame = 0;

    std::mutex ring_mutex;
    std::condition_variable ring_ready;
    std::vector<std::vector<uint8_t>> frame_ring;  // kRingSize entries once used
    uint64_t ring_read = 0, ring_write = 0, ring_count = 0;
    std::thread decode_thread;

    std::mutex frame_mutex;
    std::vector<uint8_t> front_buffer;  // BGRA, width x height x 4
    std::atomic<bool> new_frame{false};

    const AVCodec* decoder = nullptr;
    AVCodecContext* codec_context = nullptr;
    AVFrame* decoded_frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> back_buffer;

    std::function<void(SDL_Renderer*, int, int)> overlay_callback;
    bool crop_enabled = false;
    int crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;

    bool screen_audio_enabled = false;
    AudioDevice audio_device;
    OpusDecoderHandle audio_decoder;
    float volume = 1.0f;
    uint32_t last_audio_sequence = 0;
    uint64_t pending_bytes = 0;
    int decode_errors = 0;
    std::atomic<bool> keyframe_needed{false};

    // Seam (tests): the steady clock of the intake, in ns.
    std::function<int64_t()> steady_ns;

    // Counters for tests and diagnostics.
    std::atomic<uint32_t> frames_completed{0};   // handed to the ring
    std::atomic<uint32_t> frames_dropped{0};     // pending frames dropped (limits, expiry, bad size)
    std::atomic<uint32_t> ring_overwrites{0};    // complete frames replaced before decoding
    std::atomic<uint32_t> frames_decoded{0};     // pictures the decoder returned
    std::atomic<uint32_t> pictures_converted{0}; // pictures converted into the front buffer
    std::atomic<uint32_t> audio_blocks_decoded{0};
    std::atomic<uint32_t> audio_blocks_concealed{0};
    std::atomic<uint32_t> cleanups{0};           // times stop_decode_and_codecs did its work

private:
    bool open(const char* title, int window_width, int window_height, int stream_width, int stream_height,
              uint8_t codec, SDL_Window* parent);
    void decode_loop();
    void draw(bool plain);
    void draw_ended_overlay();
    void drop_pending_locked(uint32_t id);
    void sweep_locked(int64_t now);
    void queue_audio(int16_t* pcm, int frames);
    int64_t now() const;

    // True once a frame completed: ids up to last_completed_frame are then old (the very first
    // frame may carry id 0).
    bool any_completed_ = false;
};

}  // namespace zenth::client
