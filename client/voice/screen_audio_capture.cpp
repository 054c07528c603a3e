/*
 * Records the sound of the default output through a blocking PulseAudio stream. The factory first
 * proves that a server answers by opening and freeing a throwaway stream, then hands out an object
 * that still needs init. After that, reads pull whole blocks until stop frees the stream, and the
 * capturing flag and stream pointer gate every read and latency query.
 */
#include "client/voice/screen_audio_capture.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

namespace zenth::client {

std::unique_ptr<ScreenAudioCapture> ScreenAudioCapture::create() {
    auto capture = std::make_unique<ScreenAudioCaptureLinux>();
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_S16LE;
    sample_format.rate = 48000;
    sample_format.channels = 2;
    int error = 0;
    pa_simple* probe =
        pa_simple_new(nullptr, "Vyn Test", PA_STREAM_RECORD, nullptr, "Test", &sample_format, nullptr, nullptr, &error);
    if (!probe) {
        std::fprintf(stderr, "[ScreenAudioCapture] PulseAudio not available\n");
        return nullptr;
    }
    pa_simple_free(probe);
    return capture;
}

ScreenAudioCaptureLinux::~ScreenAudioCaptureLinux() { stop(); }

// The target is ignored, since a monitor source carries the mix of all programs.
bool ScreenAudioCaptureLinux::init(uint64_t, int rate, int channel_count) {
    sample_rate = rate;
    channels = channel_count;
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_S16LE;
    sample_format.rate = static_cast<uint32_t>(rate);
    sample_format.channels = static_cast<uint8_t>(channel_count);
    pa_buffer_attr attr{};
    // 20 ms at 48000 Hz, stereo, 16 bits is 960 x 4 = 3840 bytes. The small fragment keeps
    // delivery delay low; the fields set to -1 leave the choice to the server.
    fragment_bytes = static_cast<uint32_t>(pa_usec_to_bytes(20000, &sample_format));
    attr.fragsize = fragment_bytes;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    int error = 0;
    stream = pa_simple_new(nullptr, "Vyn", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "Screen Audio Capture", &sample_format, nullptr,
                           &attr, &error);
    if (!stream) {
        std::fprintf(stderr, "[ScreenAudioCapture] Failed to create PulseAudio stream: %s\n", pa_strerror(error));
        return false;
    }
    capturing = true;
    std::printf("[ScreenAudioCapture] PulseAudio initialized (monitor mode)\n");
    std::printf("[ScreenAudioCapture] Note: Capturing ALL system audio, not process-specific\n");
    return true;
}

int ScreenAudioCaptureLinux::read(int16_t* pcm, int frames) {
    if (!capturing || !stream || frames <= 0) return 0;
    int error = 0;
    // The length is in bytes, two per sample: 960 stereo frames ask for 3840.
    if (pa_simple_read(stream, pcm, static_cast<size_t>(frames) * channels * 2, &error) < 0) {
        std::fprintf(stderr, "[ScreenAudioCapture] pa_simple_read failed: %s\n", pa_strerror(error));
        return 0;
    }
    return frames;
}

int ScreenAudioCaptureLinux::frames_available() {
    if (!capturing || !stream) return 0;
    int error = 0;
    // For a record stream the latency is the sound recorded and not yet read (client and server
    // buffers) plus the source's own delay; a read of less than that returns without waiting.
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    // The all-ones value signals an error and would otherwise convert to a huge frame count.
    if (latency == static_cast<pa_usec_t>(-1)) return 0;
    // Microseconds to frames: 40000 at 48000 Hz gives 1920.
    return static_cast<int>(latency * static_cast<uint64_t>(sample_rate) / 1000000u);
}

// Can be called repeatedly, as the pointer is cleared after the free; the destructor relies on
// this.
void ScreenAudioCaptureLinux::stop() {
    if (stream) {
        pa_simple_free(stream);
        stream = nullptr;
    }
    capturing = false;
}

}  // namespace zenth::client
