// The capture thread: one 960-sample frame every 20 ms from the microphone to a sealed datagram.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "client/voice/media_packet.hpp"
#include "client/voice/voice_capture_steps.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr int kFrame = 960;
constexpr auto kFramePeriod = std::chrono::milliseconds(20);
// A device that has not delivered a whole frame this long after its turn counts as silent: the
// frame is completed with zeros so that the gates and the sequence keep going.
constexpr auto kDeviceGrace = std::chrono::milliseconds(20);
// Captured audio waiting beyond this many frames is dropped (oldest first) so that the delay from
// microphone to network stays bounded when the device runs ahead of this thread.
constexpr uint32_t kMaxBacklogFrames = 3;

int16_t clamp16(float v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

float denoise_capture_frame(int16_t* frame, Denoiser* denoiser) {
    if (!denoiser) return 0.0f;
    float half[Denoiser::kFrameSize];
    float probability = 0.0f;
    for (int h = 0; h < 2; ++h) {
        int16_t* part = frame + h * Denoiser::kFrameSize;
        for (int i = 0; i < Denoiser::kFrameSize; ++i) half[i] = part[i];
        const float p = denoiser->process_frame(half);
        for (int i = 0; i < Denoiser::kFrameSize; ++i) part[i] = clamp16(half[i]);
        if (h == 1) probability = p;
    }
    return probability;
}

float capture_frame_rms(const int16_t* frame, int n) {
    if (n <= 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double s = frame[i] / 32768.0;
        sum += s * s;
    }
    return static_cast<float>(std::sqrt(sum / n));
}

bool capture_frame_gated(bool vad_gate, bool noise_suppression, float probability, float vad_threshold,
                         float gate_threshold, float rms) {
    return (vad_gate && noise_suppression && probability < vad_threshold) ||
           (gate_threshold > 0.0f && rms < gate_threshold);
}

void apply_transmit_gain(int16_t* frame, int n, float gain) {
    if (gain == 1.0f) return;
    for (int i = 0; i < n; ++i) frame[i] = clamp16(static_cast<float>(frame[i]) * gain);
}

std::string CaptureStats::line() const {
    char text[160];
    std::snprintf(text, sizeof text, "[Voice] Stats: sent=%u gated=%u muted=%u errors=%u rms=%.4f\n", sent, gated,
                  muted, errors, static_cast<double>(last_rms));
    return text;
}

void VoiceClient::capture_loop() {
    using clock = std::chrono::steady_clock;
    std::printf("[Voice] Capture thread started\n");
    auto deadline = clock::now();
    auto stats_time = deadline;
    CaptureStats stats;
    // One per session: a session starts a new capture thread.
    SendFailureLog send_failures;

    int16_t frame[kFrame];
    uint8_t opus[4000];
    uint8_t datagram[kMediaHeaderSize + 4096 + 28];
    int16_t discard[kFrame];

    while (running) {
        // 1. Pace. The device's own clock decides when a frame is there: wait for the deadline,
        // then for the rest of the frame if the device has not delivered it yet, and follow the
        // device from then on so the two clocks never drift apart.
        deadline += kFramePeriod;
        std::this_thread::sleep_until(deadline);
        if (!running) break;

        // 3. Statistics.
        const auto now = clock::now();
        if (now - stats_time > std::chrono::nanoseconds(4999999999LL)) {
            std::fputs(stats.line().c_str(), stdout);
            std::fflush(stdout);
            stats.restart();
            stats_time = now;
        }
        const int pending = pending_bitrate_.exchange(0);
        if (pending > 0) encoder.set_bitrate(pending);

        // 4. Muted: everything captured so far is thrown away, so unmuting sends fresh audio only.
        if (muted) {
            while (capture_device.read(discard, kFrame) > 0) {
            }
            transmitting = false;
            level = 0.0f;
            ++stats.muted;
            counters.muted.fetch_add(1, std::memory_order_relaxed);
            continue;
        }

        // 5. One frame from the device.
        const auto give_up = clock::now() + kDeviceGrace;
        bool waited = false;
        while (running && capture_device.queued_bytes() < kFrame * 2 && capture_device.is_open() &&
               clock::now() < give_up) {
            waited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!running) break;
        // The frame came later than expected: the device's clock sets the schedule from here on.
        if (waited && capture_device.queued_bytes() >= kFrame * 2) deadline = clock::now();
        uint32_t backlog = capture_device.queued_bytes() / (kFrame * 2);
        while (backlog > kMaxBacklogFrames && capture_device.read(discard, kFrame) == kFrame) --backlog;
        // With more whole frames waiting the next cycle runs at once.
        if (backlog >= 2) deadline -= kFramePeriod;
        const int got = capture_device.read(frame, kFrame);
        std::fill(frame + std::max(got, 0), frame + kFrame, int16_t{0});

        // 6. Denoise in two halves; the second half's probability is the frame's.
        const float probability = noise_suppression ? denoise_capture_frame(frame, denoiser_.get()) : 0.0f;
        vad_probability = probability;

        // 7. Measure.
        const float rms = capture_frame_rms(frame, kFrame);
        stats.last_rms = rms;
        level = std::min(1.0f, 3.0f * rms);

        // 8. Gates.
        if (capture_frame_gated(vad_gate, noise_suppression, probability, vad_threshold, gate_threshold, rms)) {
            transmitting = false;
            ++stats.gated;
            counters.gated.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        transmitting = true;

        // 10. Transmit gain, 11. effects.
        apply_transmit_gain(frame, kFrame, transmit_gain);
        if (VoiceEffectChain* chain = effects_.load(std::memory_order_acquire)) chain->process(frame, kFrame);

        // 12. Encode; 13. number the frame.
        const int opus_len = encoder.encode(frame, kFrame, opus, sizeof opus);
        if (opus_len <= 0) continue;
        const uint32_t seq = sequence++;

        // 14. Seal under the key mutex.
        MediaPacketHeader header;
        header.token = voice_token;
        header.channel_id = channel_id;
        header.sequence = seq;
        header.kind = static_cast<uint8_t>(MediaPacketKind::Voice);
        size_t size = 0;
        {
            std::lock_guard<std::mutex> lock(key_mutex);
            if (current_key.size() != kSealKeySize) continue;
            size = seal_media_datagram(header, current_key.data(), opus, static_cast<size_t>(opus_len), datagram,
                                       sizeof datagram);
        }
        if (size == 0) continue;

        // 15, 16. Send without blocking.
        const ssize_t r = ::sendto(socket_fd, datagram, size, 0, reinterpret_cast<const sockaddr*>(&server_address),
                                   sizeof server_address);
        if (r < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK) {
                if (send_failures.first(error)) std::fprintf(stderr, "[Voice] sendto error: %d\n", error);
                ++stats.errors;
                counters.errors.fetch_add(1, std::memory_order_relaxed);
            }
        } else {
            ++stats.sent;
            counters.sent.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::printf("[Voice] Capture thread stopped\n");
}

}  // namespace zenth::client
