// The receive thread: every datagram from the relay, and the playout clock that mixes all
// speakers into one stereo stream.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/state/clock.hpp"
#include "client/voice/media_packet.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr int kFrame = 960;
constexpr int64_t kTickNs = 20000000;
constexpr uint32_t kBlockBytes = kFrame * 2 * 2;    // one 20 ms stereo block
constexpr uint32_t kQueueTrimAbove = 96000;         // 500 ms
constexpr uint32_t kQueueTrimBytes = 19200;         // 100 ms
constexpr int64_t kForgetSpeakerNs = 30000000000LL;
constexpr int64_t kBeforePullNs = 5000000;  // tick this long before the device's expected pull
enum { kRecv, kDec, kLate, kFull, kPlc, kClears };

int64_t mono_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int16_t clamp16(float v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

void VoiceClient::receive_loop() {
    std::printf("[Voice] Receive thread started\n");
    stats_time_ns_ = mono_ns();
    std::fill(std::begin(window_), std::end(window_), 0u);
    uint8_t buffer[2048];
    int64_t next_tick = mono_ns() + kTickNs;

    while (running) {
        // Wait for a datagram or the next playout tick, whichever comes first.
        const int64_t wait = std::max<int64_t>(0, next_tick - mono_ns());
        pollfd pfd{socket_fd, POLLIN, 0};
        timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        ppoll(&pfd, 1, &ts, nullptr);

        for (;;) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n = ::recvfrom(socket_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                         &from_len);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    std::fprintf(stderr, "[Voice] recvfrom error: %d\n", errno);
                }
                break;
            }
            if (n < static_cast<ssize_t>(kMediaHeaderSize)) continue;
            if (from.sin_addr.s_addr != server_address.sin_addr.s_addr || from.sin_port != server_address.sin_port) {
                continue;
            }
            if (deafened) continue;
            handle_datagram(buffer, static_cast<int>(n), mono_ns());
            if (!running) break;
        }

        const int64_t now = mono_ns();
        if (now >= next_tick) {
            playout_tick();
            next_tick += kTickNs;
            // After a long stall start the clock afresh rather than rushing through missed ticks.
            if (now - next_tick > 5 * kTickNs) next_tick = now + kTickNs;
            // Once the device has pulled audio, tick shortly before its next pull instead: a block
            // mixed then waits a few ms in the queue, not up to three periods. A tick that comes
            // after the pull (the device was early or this thread late) finds the queue still
            // holding its block and waits one period.
            const int64_t pulled = playback_device.last_transfer_ns();
            if (pulled > 0) {
                int64_t before_pull = pulled + kTickNs - kBeforePullNs;
                while (before_pull <= now) before_pull += kTickNs;
                next_tick = before_pull;
            }
        }
    }
    std::printf("[Voice] Receive thread stopped\n");
}

void VoiceClient::handle_datagram(const uint8_t* data, int size, int64_t now_ns) {
    switch (classify_media_datagram(data, static_cast<size_t>(size))) {
        case MediaRoute::Drop:
            return;
        case MediaRoute::Video: {
            std::lock_guard<std::mutex> lock(video_handler_mutex_);
            if (video_packet_handler_) video_packet_handler_(data, size);
            return;
        }
        case MediaRoute::ScreenAudio: {
            std::lock_guard<std::mutex> lock(screen_audio_mutex_);
            if (screen_audio_packet_handler_) screen_audio_packet_handler_(data, size);
            return;
        }
        case MediaRoute::Voice:
            break;
    }
    const MediaPacketHeader header = MediaPacketHeader::read(data);
    if (!voice_datagram_acceptable(header, static_cast<size_t>(size), voice_token)) return;

    uint8_t plain[4096];
    int64_t opened = -1;
    {
        std::lock_guard<std::mutex> lock(key_mutex);
        if (current_key.size() != kSealKeySize) return;
        opened = open_media_datagram(header, data, current_key.data(), plain, sizeof plain);
        if (opened < 0 && previous_key.size() == kSealKeySize) {
            opened = open_media_datagram(header, data, previous_key.data(), plain, sizeof plain);
        }
    }
    if (opened <= 0) return;

    ++window_[kRecv];
    counters.recv.fetch_add(1, std::memory_order_relaxed);
    if (!first_audio_logged_) {
        first_audio_logged_ = true;
        std::printf("[Voice] First audio packet received! opus_len=%d seq=%u\n", static_cast<int>(opened),
                    header.sequence);
    }

    if (now_ns - stats_time_ns_ > 4999999999LL) {
        std::lock_guard<std::mutex> lock(decoder_mutex);
        std::printf("[Voice] Recv: recv=%u dec=%u late=%u full=%u plc=%u clears=%u queue=%.0fms remotes=%zu\n",
                    window_[kRecv], window_[kDec], window_[kLate], window_[kFull], window_[kPlc], window_[kClears],
                    playback_device.queued_bytes() / 192000.0 * 1000.0, remotes.size());
        std::fflush(stdout);
        const int64_t now = steady_now_ns();
        for (auto it = remotes.begin(); it != remotes.end();) {
            if (now - it->second->last_packet_time > kForgetSpeakerNs) {
                it = remotes.erase(it);
            } else {
                ++it;
            }
        }
        std::fill(std::begin(window_), std::end(window_), 0u);
        stats_time_ns_ = now_ns;
    }

    std::lock_guard<std::mutex> lock(decoder_mutex);
    auto it = remotes.find(header.token);
    if (it == remotes.end()) it = remotes.emplace(header.token, std::make_unique<RemoteVoice>()).first;
    RemoteVoice& remote = *it->second;
    remote.last_packet_time = steady_now_ns();
    if (!remote.decoder.valid() && !remote.decoder.create(48000, 1)) {
        std::fprintf(stderr, "[Voice] Failed to init decoder for remote user\n");
        remotes.erase(it);
        return;
    }
    int dropped = 0;
    const auto result = remote.jitter.insert(header.sequence, plain, static_cast<int>(opened), now_ns, dropped);
    if (dropped > 0) {
        window_[kFull] += static_cast<uint32_t>(dropped);
        counters.full.fetch_add(static_cast<uint32_t>(dropped), std::memory_order_relaxed);
    }
    if (result == VoiceJitterBuffer::Insert::Late) {
        ++window_[kLate];
        counters.late.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (result == VoiceJitterBuffer::Insert::Restarted) {
        // The sender's numbering started again: the old decoder state belongs to another stream.
        remote.decoder.create(48000, 1);
    }
    remote.last_sequence = remote.jitter.newest();
}

void VoiceClient::playout_tick() {
    uint32_t queued = playback_device.queued_bytes();
    if (queued > kQueueTrimAbove) {
        const uint32_t dropped = playback_device.drop_queued(kQueueTrimBytes);
        queued = queued > dropped ? queued - dropped : 0;
        ++window_[kClears];
        counters.clears.fetch_add(1, std::memory_order_relaxed);
    }
    // Device-clocked (the device has pulled audio): a tick comes before each pull and tops the queue
    // up to one block. Before that, ticks follow this thread's clock and keep up to three blocks.
    const int64_t pulled_bytes = static_cast<int64_t>(playback_device.transferred_bytes());
    const bool device_clocked = pulled_bytes > 0;
    // The device pulled more than was queued at the last write: it played silence in between.
    if (device_clocked && playing_blocks_ > 0 && pulled_bytes - pulled_at_write_ > queued_at_write_) {
        counters.underruns.fetch_add(1, std::memory_order_relaxed);
        pulled_at_write_ = pulled_bytes;
        queued_at_write_ = 0;
    }
    if (queued >= (device_clocked ? 1u : 3u) * kBlockBytes) return;
    // Deafened: nothing is mixed; what waits in the buffers runs out within their depth.
    if (deafened) return;

    int32_t mix[2 * kFrame];
    int16_t mono[kFrame];
    bool any = false;
    const float gain_all = receive_gain;
    {
        std::lock_guard<std::mutex> lock(decoder_mutex);
        for (auto& [token, remote_ptr] : remotes) {
            RemoteVoice& remote = *remote_ptr;
            int dropped = 0;
            const VoiceJitterBuffer::Frame f = remote.jitter.next(dropped);
            if (dropped > 0) {
                window_[kFull] += static_cast<uint32_t>(dropped);
                counters.full.fetch_add(static_cast<uint32_t>(dropped), std::memory_order_relaxed);
            }
            if (f.kind == VoiceJitterBuffer::Kind::Silent) continue;
            int n = 0;
            if (f.kind == VoiceJitterBuffer::Kind::Packet) {
                n = remote.decoder.decode(f.data, f.length, mono, kFrame);
                if (n <= 0) n = remote.decoder.decode_plc(mono, kFrame);
                if (n <= 0) continue;
                ++window_[kDec];
                counters.dec.fetch_add(1, std::memory_order_relaxed);
                float sum = 0.0f;
                for (int i = 0; i < n; ++i) {
                    const float s = mono[i] / 32768.0f;
                    sum += s * s;
                }
                remote.level = std::sqrt(sum / static_cast<float>(n));
            } else {
                if (f.kind == VoiceJitterBuffer::Kind::Fec) n = remote.decoder.decode_fec(f.data, f.length, mono, kFrame);
                if (n <= 0) n = remote.decoder.decode_plc(mono, kFrame);
                if (n <= 0) continue;
                ++window_[kPlc];
                counters.plc.fetch_add(1, std::memory_order_relaxed);
            }
            n = std::min(n, kFrame);

            float volume = 1.0f, x = 0.0f;
            {
                std::lock_guard<std::mutex> users(user_mutex);
                if (auto v = user_volumes.find(token); v != user_volumes.end()) volume = v->second;
                if (auto p = user_positions.find(token); p != user_positions.end()) x = std::clamp(p->second, -1.0f, 1.0f);
            }
            // Equal-power pan.
            const float g = volume * gain_all;
            const float angle = (x + 1.0f) * 0.7853982f;
            const float left = std::cos(angle) * g;
            const float right = std::sin(angle) * g;
            if (!any) std::fill(std::begin(mix), std::end(mix), 0);
            any = true;
            for (int i = 0; i < n; ++i) {
                mix[2 * i] += clamp16(mono[i] * left);
                mix[2 * i + 1] += clamp16(mono[i] * right);
            }
        }
    }
    if (!any) {
        if (playing_blocks_ > 0) --playing_blocks_;
        return;
    }

    int16_t block[2 * kFrame];
    if (!device_clocked && queued == 0 && playing_blocks_ > 0) counters.underruns.fetch_add(1, std::memory_order_relaxed);
    playing_blocks_ = 2;
    if (!device_clocked && queued < kBlockBytes) {
        // Starting (or the device ran dry): one block of silence first, so the device always finds
        // a whole block even when this clock's tick falls just after the device's pull.
        std::fill(std::begin(block), std::end(block), int16_t{0});
        playback_device.write(block, 2 * kFrame);
    }
    for (int i = 0; i < 2 * kFrame; ++i) block[i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
    playback_device.write(block, 2 * kFrame);
    counters.mixed_blocks.fetch_add(1, std::memory_order_relaxed);
    pulled_at_write_ = static_cast<int64_t>(playback_device.transferred_bytes());
    queued_at_write_ = playback_device.queued_bytes();
}

}  // namespace zenth::client
