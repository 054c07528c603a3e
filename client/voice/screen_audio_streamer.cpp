// ScreenAudioStreamer: a worker that records 20 ms blocks of the desktop's sound, skips silent
// blocks, encodes the others with Opus (stereo, 128 kbit/s), seals them with the channel's media
// key and sends them beside the video. The worker starts with the first share and idles between
// shares; a capture that cannot be opened is retried every 3 s while sending is enabled.
#include <opus/opus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "client/voice/media_packet.hpp"
#include "client/voice/streamers.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {
constexpr int kBlockFrames = 960;  // 20 ms at 48 kHz
constexpr int kChannels = 2;
}  // namespace

ScreenAudioStreamer::ScreenAudioStreamer()
    : make_capture([] { return ScreenAudioCapture::create(); }), send_datagram(default_datagram_sender()) {}

ScreenAudioStreamer::~ScreenAudioStreamer() {
    stop_requested = true;
    enabled = false;
    if (worker.joinable()) worker.join();
    encoder.destroy();
    capture.reset();
    std::lock_guard<std::mutex> lock(key_mutex);
    std::fill(media_key.begin(), media_key.end(), 0);
    media_key.clear();
}

bool ScreenAudioStreamer::start(int fd, const sockaddr_in& to, uint64_t token_lo, uint64_t token_hi, uint32_t channel,
                                uint64_t target) {
    {
        std::lock_guard<std::mutex> lock(key_mutex);
        udp_fd = fd;
        server = to;
        std::memcpy(stream_token.data(), &token_lo, 8);
        std::memcpy(stream_token.data() + 8, &token_hi, 8);
        channel_id = channel;
        sequence = 0;
        capture_target = target;
    }
    if (!worker.joinable()) {
        stop_requested = false;
        worker = std::thread([this] { worker_loop(); });
    }
    enabled = true;
    std::printf("[ScreenAudio] Screen audio streamer started\n");
    return true;
}

void ScreenAudioStreamer::disable() {
    enabled = false;
    // A block already being encoded is sent to no socket: the one lent by the voice session may be
    // closed right after this, and its number given to the next session's socket.
    std::lock_guard<std::mutex> lock(key_mutex);
    udp_fd = -1;
}

void ScreenAudioStreamer::worker_loop() {
    while (true) {
        if (stop_requested) {
            if (capture) {
                capture->stop();
                capture.reset();
            }
            encoder.destroy();
            encoder_ready = false;
            std::printf("[ScreenAudio] Worker thread exited\n");
            return;
        }
        if (!enabled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const char* failure = nullptr;
        capture = make_capture();
        if (!capture) {
            failure = "[ScreenAudio] Platform does not support screen audio capture";
        } else {
            uint64_t target = 0;
            {
                std::lock_guard<std::mutex> lock(key_mutex);
                target = capture_target;
            }
            if (!capture->init(target, 48000, kChannels)) {
                failure = "[ScreenAudio] Failed to initialize audio capture";
            } else if (!encoder_ready) {
                if (!encoder.create(48000, kChannels, OPUS_APPLICATION_AUDIO)) {
                    failure = "[ScreenAudio] Failed to init Opus encoder";
                } else {
                    encoder.set_bitrate(128000);
                    encoder_ready = true;
                    encoders_made.fetch_add(1);
                }
            }
        }
        if (failure) {
            std::fprintf(stderr, "%s\n", failure);
            init_failures.fetch_add(1);
            if (capture) {
                capture->stop();
                capture.reset();
            }
            if (enabled && !stop_requested) {
                std::fprintf(stderr, "[ScreenAudio] Init failed, retrying in %d ms\n", retry_ms);
                for (int waited = 0; waited < retry_ms && enabled && !stop_requested; waited += 100) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            continue;
        }
        std::printf("[ScreenAudio] Capture initialized on worker thread (MTA)\n");
        send_loop();
        capture->stop();
        capture.reset();
        std::printf("[ScreenAudio] Capture stopped\n");
    }
}

void ScreenAudioStreamer::send_loop() {
    static thread_local int16_t pcm[kBlockFrames * kChannels];
    static thread_local uint8_t opus[4000];
    static thread_local uint8_t datagram[kMediaHeaderSize + 4000];

    // Sound the source recorded before this share belongs to no frame of it: discard what the
    // source hands over without waiting (one block is always left, so no read here waits).
    while (enabled && !stop_requested && capture->frames_available() >= 2 * kBlockFrames) {
        if (capture->read(pcm, kBlockFrames) <= 0) break;
        blocks_flushed.fetch_add(1);
    }

    using clock = std::chrono::steady_clock;
    auto deadline = clock::now();
    auto stats_start = clock::now();
    uint32_t sent = 0, silent = 0;
    while (enabled && !stop_requested) {
        deadline += std::chrono::milliseconds(20);
        if (clock::now() < deadline) std::this_thread::sleep_until(deadline);
        if (!enabled || stop_requested) break;
        int frames = capture->read(pcm, kBlockFrames);
        if (frames < 0) frames = 0;
        if (frames < kBlockFrames) {
            std::memset(pcm + frames * kChannels, 0, sizeof(int16_t) * (kBlockFrames - frames) * kChannels);
        }
        bool all_zero = true;
        for (int i = 0; i < kBlockFrames * kChannels; ++i) {
            if (pcm[i] != 0) {
                all_zero = false;
                break;
            }
        }
        if (all_zero) {
            ++silent;
            blocks_silent.fetch_add(1);
            continue;
        }
        const int encoded = encoder.encode(pcm, kBlockFrames, opus, sizeof opus);
        if (encoded <= 0) continue;

        int fd = -1;
        sockaddr_in to{};
        size_t length = 0;
        {
            std::lock_guard<std::mutex> lock(key_mutex);
            fd = udp_fd;
            to = server;
            MediaPacketHeader header;
            header.token = stream_token;
            header.channel_id = channel_id;
            header.sequence = sequence++;
            header.kind = static_cast<uint8_t>(MediaPacketKind::ScreenAudio);
            if (media_key.size() != 32) continue;
            length = seal_media_datagram(header, media_key.data(), opus, static_cast<size_t>(encoded), datagram,
                                         sizeof datagram);
        }
        if (length == 0) continue;
        send_datagram(fd, datagram, length, to);
        ++sent;
        blocks_sent.fetch_add(1);
        if (clock::now() - stats_start >= std::chrono::seconds(5)) {
            std::printf("[ScreenAudio] sent=%u silent=%u\n", sent, silent);
            sent = silent = 0;
            stats_start = clock::now();
        }
    }
}

}  // namespace zenth::client
