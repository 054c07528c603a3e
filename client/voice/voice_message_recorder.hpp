// Records a short voice message from the default microphone into a WAV file held in memory
// (48 kHz, mono, 16-bit PCM). Runs on the user-interface thread: update() runs once per frame,
// drawn or not, and pulls what the capture device queued since the last frame. Recordings end on
// their own at 120 s, and never hold more.
#pragma once

#include <cstdint>
#include <vector>

#include "client/voice/audio_device.hpp"

namespace zenth::client {

class VoiceMessageRecorder {
public:
    VoiceMessageRecorder() = default;
    ~VoiceMessageRecorder();
    VoiceMessageRecorder(const VoiceMessageRecorder&) = delete;
    VoiceMessageRecorder& operator=(const VoiceMessageRecorder&) = delete;

    static constexpr int kSampleRate = 48000;
    static constexpr int kMaxSeconds = 120;

    // False while already recording (the running recording goes on) or when the device fails.
    bool start();
    void update();
    void pull();
    // Finishes the recording and builds `wav` (when anything was recorded).
    void stop();
    // Ends the recording and forgets it.
    void cancel();
    float duration_seconds() const;
    void build_wav();

    AudioDevice device;
    bool recording = false;
    std::vector<int16_t> samples;
    std::vector<uint8_t> wav;
};

}  // namespace zenth::client
