/*
 * Collects microphone samples in a growing vector and turns them into a complete WAV image once
 * recording ends. The `recording` flag steers it: start() sets it after the device opens, update()
 * pulls only while it is set, and the length limit, stop() or cancel() clears it and closes the
 * device. start() empties `wav`, so it is still empty after a stop that captured nothing.
 */
#include "client/voice/voice_message_recorder.hpp"
#include "shared/util/little_endian.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zenth::client {

VoiceMessageRecorder::~VoiceMessageRecorder() {
    if (recording) cancel();
}

bool VoiceMessageRecorder::start() {
    if (recording) return false;
    // Cleared before the device opens, so a failed start also discards the previous recording.
    samples.clear();
    wav.clear();
    if (!device.open(false, kSampleRate, 1, 960, nullptr)) {
        std::fprintf(stderr, "[VoiceMsg] Failed to open capture device\n");
        return false;
    }
    recording = true;
    std::printf("[VoiceMsg] Recording started\n");
    return true;
}

void VoiceMessageRecorder::update() {
    if (recording) pull();
}

void VoiceMessageRecorder::pull() {
    // Nothing past the limit is kept, however much the queue held (frames that came late).
    constexpr size_t kMaxSamples = static_cast<size_t>(kSampleRate) * kMaxSeconds;
    int16_t buffer[4096];
    while (samples.size() < kMaxSamples) {
        const int n = device.read(buffer, 4096);
        if (n <= 0) break;
        // The last read is cut to fit: with 5,758,000 samples held, 2,000 of 4,096 are kept to
        // reach 5,760,000.
        samples.insert(samples.end(), buffer, buffer + std::min<size_t>(static_cast<size_t>(n), kMaxSamples - samples.size()));
    }
    if (recording && samples.size() >= kMaxSamples) {
        // Finish as stop() does, without pulling again.
        recording = false;
        device.close();
        build_wav();
        std::printf("[VoiceMsg] Recording stopped: %.1fs, %zu bytes WAV\n", duration_seconds(), wav.size());
    }
}

void VoiceMessageRecorder::stop() {
    if (!recording) return;
    // Takes what is still queued before the device closes, so the end of the message is kept.
    pull();
    if (!recording) return;  // the pull reached the limit and finished the recording itself
    recording = false;
    device.close();
    if (!samples.empty()) {
        build_wav();
        std::printf("[VoiceMsg] Recording stopped: %.1fs, %zu bytes WAV\n", duration_seconds(), wav.size());
    }
}

void VoiceMessageRecorder::cancel() {
    if (!recording) return;
    recording = false;
    device.close();
    samples.clear();
    wav.clear();
    std::printf("[VoiceMsg] Recording cancelled\n");
}

float VoiceMessageRecorder::duration_seconds() const {
    return static_cast<float>(samples.size()) / static_cast<float>(kSampleRate);
}

void VoiceMessageRecorder::build_wav() {
    // Two bytes per sample: at the 120 s limit this is 11,520,000, well within 32 bits.
    const uint32_t n = static_cast<uint32_t>(samples.size() * 2);
    wav.resize(44 + static_cast<size_t>(n));
    uint8_t* p = wav.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the sample data.
    put_le32(p + 4, n + 36);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    put_le32(p + 16, 16);
    put_le16(p + 20, 1);
    put_le16(p + 22, 1);
    put_le32(p + 24, kSampleRate);
    put_le32(p + 28, kSampleRate * 2);
    put_le16(p + 32, 2);
    put_le16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put_le32(p + 40, n);
    // Samples are little-endian on the target, as WAV wants them.
    if (n) std::memcpy(p + 44, samples.data(), n);
}

}  // namespace zenth::client
