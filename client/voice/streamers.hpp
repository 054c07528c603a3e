// The own screen share: the video streamer (grab, convert, encode, fragment, seal, pace, send, and
// resend on request) and the desktop-audio streamer. Both send on the voice session's UDP socket
// and never own it. Wire formats: client/voice/video_fragment.hpp.
//
// Threads and locks. The user-interface thread calls start, stop, set_bitrate and writes
// `kbps_cap`, `force_keyframe` and the keys (under `key_mutex`). The stream thread runs the frame
// loop and send_encoded_frame; the voice receive thread calls handle_nack. `ring_mutex` is taken
// before `resend_mutex`, never the other way; `key_mutex` is never held with another lock; no lock
// is held while sending or sleeping. The encoder and scalers belong to the stream thread while it
// runs and to start/stop while it does not.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/voice/screen_audio_capture.hpp"
#include "client/voice/screen_capture.hpp"
#include "shared/protocol/messages_media.hpp"
#include "shared/util/opus_codec.hpp"
#include "shared/util/subprocess.hpp"
#include "shared/util/udp_socket.hpp"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zenth::client {

// Sends one datagram; returns the bytes sent or -1 with errno set (sendto's contract). The default
// is a non-blocking sendto; tests put a failing or recording sender in its place.
using DatagramSender = std::function<long(int fd, const uint8_t* data, size_t size, const sockaddr_in& to)>;
DatagramSender default_datagram_sender();

// One slot of the retransmission ring: the sealed datagrams of one frame, by fragment index.
struct RetransmitSlot {
    uint32_t frame_number = 0;
    std::vector<std::vector<uint8_t>> datagrams;
};

class VideoStreamer {
public:
    VideoStreamer();
    ~VideoStreamer();
    VideoStreamer(const VideoStreamer&) = delete;
    VideoStreamer& operator=(const VideoStreamer&) = delete;

    // True when a hardware H.264 encoder opens here (found by opening, never by name). The answer
    // is worked out once per run.
    static bool probe_hardware_h264();

    // Starts the share: grabber, encoder of the announced codec (1 H.264, else VP8) and stream
    // thread. An H.264 share never falls back to another codec: when no H.264 encoder opens the
    // start fails, since viewers decode by the announced codec. False leaves nothing running.
    bool start(int udp_fd, const sockaddr_in& server, uint64_t token_lo, uint64_t token_hi, uint32_t channel_id,
               const ScreenCaptureConfig& source, int width, int height, int fps, int kbps, uint8_t codec);
    void stop();
    // max(kbps, 100), limited by kbps_cap when that is not 0; applied by the stream thread before
    // its next frame (only the last of several calls between two frames reaches the encoder).
    void set_bitrate(int kbps);
    // Answers a retransmission request (receive thread).
    void handle_nack(const uint8_t* packet, int length);

    // ---- Steps of the stream thread, public so that tests can drive them without a thread ----
    // Opens the encoder of `codec` at width x height, fps, kbps (start's step), with the frame and
    // packet. False with a log line when none opens.
    bool open_encoder(uint8_t codec);
    void close_encoder();
    // Converts one grabbed BGRA image, applies a pending rate and a forced key frame, encodes and
    // sends what the encoder returns. False when the scaler or the encoder refused the frame.
    bool encode_frame(const uint8_t* bgra, int grab_width, int grab_height);
    // Fragments, seals, stores in the ring, paces and sends one encoded frame.
    void send_encoded_frame(const uint8_t* data, int size);

    // ---- Preview window (preview_feed.cpp) ----
    // Starts vyn_stream_preview on the next preview port, with a fresh socket and counters; ends a
    // program still held first. Failures are logged and leave the share alone.
    void spawn_preview();
    // Sends one BGRA frame in 1400-byte chunks to the program's port. Nothing is sent (and nothing
    // counted) before the program has confirmed its port with its hello.
    void send_preview_frame(const uint8_t* bgra, int bytes);
    // The program is alive (a program that ended is reaped here).
    bool preview_running();
    // Ends a running program, or starts one while the share runs.
    void toggle_preview();
    // Stream thread: the program is alive and has confirmed its port (reads a waiting hello).
    bool preview_ready();
    // Stream thread: converts the frame just given to the encoder back to BGRA and sends it while
    // the preview is ready.
    void feed_preview();

    std::atomic<bool> running{false};
    std::atomic<bool> force_keyframe{false};
    std::thread stream_thread;
    // Atomic because handle_nack (receive thread) reads it while stop clears it.
    std::atomic<int> udp_fd{-1};
    sockaddr_in server{};
    std::array<uint8_t, 16> stream_token{};
    uint32_t channel_id = 0;
    uint32_t sequence = 0;
    uint32_t frame_number = 0;
    std::unique_ptr<ScreenCapture> capture;
    int width = 1280, height = 720;
    int fps = 15;
    int kbps = 1500;
    std::atomic<int> pending_kbps{0};
    int kbps_cap = 0;
    bool h264 = false;

    std::mutex key_mutex;
    std::vector<uint8_t> media_key;
    std::vector<uint8_t> previous_media_key;

    std::mutex ring_mutex;
    std::array<RetransmitSlot, 3> retransmit_ring;
    uint64_t ring_counter = 0;
    std::mutex resend_mutex;
    std::unordered_map<uint64_t, int64_t> resend_times;  // fragment key -> steady ns of the last resend

    // The preview program and its feed, shared by the owner's thread (spawn, toggle, running,
    // stop) and the stream thread (the per-frame check and sending): all under `preview_mutex`,
    // which is never held together with another lock. Programs that were sent SIGTERM wait in
    // `preview_retired` until a later check reaps them, so the owner's thread never waits for one.
    std::mutex preview_mutex;
    Subprocess preview_process;
    UDPSocket preview_socket;
    uint16_t preview_port = 0;
    uint32_t preview_sequence = 0;
    uint32_t preview_frame_number = 0;
    bool preview_confirmed = false;  // the program's hello arrived from its port
    std::string preview_token;       // the value passed in the program's environment
    std::vector<Subprocess> preview_retired;
    // The folder that stands for the executable's folder when the program is looked for ("" =
    // the running executable's). Tests point it elsewhere.
    std::string preview_program_dir;
    // The receiving port of the next preview started in this process; wraps at 65536.
    static std::atomic<uint16_t> next_preview_port;
    std::atomic<uint32_t> preview_frames_sent{0};

    const AVCodec* encoder = nullptr;
    std::string encoder_name;  // "vp8 (libvpx)" for VP8
    AVCodecContext* codec_context = nullptr;
    AVFrame* yuv_frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* capture_scaler = nullptr;
    SwsContext* preview_scaler = nullptr;
    int scaler_width = 0, scaler_height = 0;

    // Seams (tests): the datagram sender, the pacing sleep, and the steady clock of handle_nack.
    DatagramSender send_datagram;
    std::function<void(int64_t microseconds)> sleep_us;
    std::function<int64_t()> steady_ns;

    // Counters for the statistics line, tests and the benchmark.
    std::atomic<uint32_t> frames_grabbed{0};
    std::atomic<uint32_t> frames_encoded{0};
    std::atomic<uint32_t> key_frames_sent{0};
    std::atomic<uint32_t> forced_key_frames{0};
    std::atomic<uint32_t> datagrams_sent{0};
    std::atomic<uint32_t> datagrams_resent{0};
    std::atomic<uint64_t> bytes_sent{0};
    std::atomic<int> applied_kbps{0};     // the last rate the stream thread gave the encoder
    std::atomic<uint32_t> rate_changes{0};  // rate changes applied to the open encoder
    std::atomic<uint32_t> late_frames{0};   // passes that ended after the next frame's deadline

private:
    void stream_loop();
    void apply_rate(int value);
    void end_preview_locked();
    bool poll_preview_hello_locked();
    std::vector<uint8_t> grab_buffer_;
    std::vector<uint8_t> preview_buffer_;  // the stream thread's BGRA conversion
    int64_t next_pts_ = 0;
};

class ScreenAudioStreamer {
public:
    ScreenAudioStreamer();
    ~ScreenAudioStreamer();
    ScreenAudioStreamer(const ScreenAudioStreamer&) = delete;
    ScreenAudioStreamer& operator=(const ScreenAudioStreamer&) = delete;

    // Stores the destination, resets the sequence, starts the worker the first time and enables
    // sending; always true.
    bool start(int udp_fd, const sockaddr_in& server, uint64_t token_lo, uint64_t token_hi, uint32_t channel_id,
               uint64_t capture_target);
    // The worker stops capturing within one block and idles; nothing more is sent on the socket
    // given to start (a block still in hand goes to fd -1).
    void disable();

    std::atomic<bool> stop_requested{false};
    std::atomic<bool> enabled{false};
    std::thread worker;
    int udp_fd = -1;
    sockaddr_in server{};
    std::array<uint8_t, 16> stream_token{};
    uint32_t channel_id = 0;
    uint32_t sequence = 0;
    std::mutex key_mutex;  // the key and the destination fields
    std::vector<uint8_t> media_key;
    uint64_t capture_target = 0;
    std::unique_ptr<ScreenAudioCapture> capture;  // the worker's
    OpusEncoderHandle encoder;
    bool encoder_ready = false;

    // Seams (tests): where captures come from, the datagram sender, the retry wait.
    std::function<std::unique_ptr<ScreenAudioCapture>()> make_capture;
    DatagramSender send_datagram;
    int retry_ms = 3000;

    std::atomic<uint32_t> blocks_sent{0};
    std::atomic<uint32_t> blocks_silent{0};
    std::atomic<uint32_t> blocks_flushed{0};   // discarded at the start of a sending loop
    std::atomic<uint32_t> encoders_made{0};
    std::atomic<uint32_t> init_failures{0};    // start attempts that failed (each followed by a retry wait)

private:
    void worker_loop();
    void send_loop();
};

}  // namespace zenth::client
