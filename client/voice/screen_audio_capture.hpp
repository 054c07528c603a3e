// Desktop audio capture for the screen share: everything the desktop plays, recorded from the
// monitor of the default output ("@DEFAULT_MONITOR@") through the PulseAudio simple API as signed
// 16-bit little-endian interleaved PCM, in blocking reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct pa_simple;

namespace zenth::client {

class ScreenAudioCapture {
public:
    virtual ~ScreenAudioCapture() = default;
    // `target` names the application whose sound is wanted; the PulseAudio capture records all.
    virtual bool init(uint64_t target, int sample_rate, int channels) = 0;
    // Fills frames x channels samples; returns frames, or 0 on failure or while not capturing.
    // Blocks until the whole block has been recorded.
    virtual int read(int16_t* pcm, int frames) = 0;
    virtual void stop() = 0;
    virtual bool is_capturing() const = 0;
    // Frames the source holds already and would hand over without waiting (for a flush).
    virtual int frames_available() = 0;

    // None (with a line) when PulseAudio cannot be reached.
    static std::unique_ptr<ScreenAudioCapture> create();
};

class ScreenAudioCaptureLinux final : public ScreenAudioCapture {
public:
    ScreenAudioCaptureLinux() = default;
    ~ScreenAudioCaptureLinux() override;
    ScreenAudioCaptureLinux(const ScreenAudioCaptureLinux&) = delete;
    ScreenAudioCaptureLinux& operator=(const ScreenAudioCaptureLinux&) = delete;

    bool init(uint64_t target, int sample_rate, int channels) override;
    int read(int16_t* pcm, int frames) override;
    void stop() override;
    bool is_capturing() const override { return capturing.load(); }
    int frames_available() override;

    pa_simple* stream = nullptr;
    std::atomic<bool> capturing{false};
    int sample_rate = 48000;
    int channels = 2;
    // Fragment size asked for by init (bytes of 20 ms), for tests.
    uint32_t fragment_bytes = 0;
};

}  // namespace zenth::client
