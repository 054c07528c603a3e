// The effects preview ("Voice Effects" window): the microphone looped through an effect chain to the
// speakers, on a thread of its own, so the user hears the effects before talking.
//
// The preview processes through a chain of its own, never through the voice session's: the window
// copies the settings into it every frame (`follow`), and it always runs as enabled, so the
// "Enable voice effects" switch that a running session reads is never touched and the session's
// capture thread and the preview never share processing state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "client/voice/audio_device.hpp"
#include "client/voice/voice_effects.hpp"

namespace zenth::client {

// The eleven effect settings as the settings file keeps them.
struct VoiceEffectSettings {
    bool enabled = false;
    float pitch_semitones = 0.0f;
    float reverb_room = 0.5f, reverb_damping = 0.5f, reverb_wet = 0.0f;
    bool robot_enabled = false;
    float robot_hz = 80.0f;
    bool telephone_enabled = false;
    float distortion_drive = 0.0f;
    int bitcrush_bits = 16;
    int bitcrush_rate_div = 1;
};

// Sets the chain to the settings, calling each setter only when its value changes: retuning the
// reverb or switching the telephone filter on resets processing state, which done every frame
// would click at frame rate.
void apply_effect_settings(VoiceEffectChain& chain, const VoiceEffectSettings& settings);

// The preview's rule for its speakers: a block is dropped while they hold more than 19,199 bytes
// (about 200 ms), so the preview never builds up delay.
inline constexpr uint32_t TUNER_MAX_QUEUED_BYTES = 19199;
bool tuner_queue_block(AudioDevice& playback, const int16_t* block, int count);

class VoiceEffectsTuner {
public:
    VoiceEffectsTuner() { chain.enabled = true; }
    ~VoiceEffectsTuner();
    VoiceEffectsTuner(const VoiceEffectsTuner&) = delete;
    VoiceEffectsTuner& operator=(const VoiceEffectsTuner&) = delete;

    // True at once when running; false without a session chain to start from. Opens both devices
    // (48 kHz mono, 960 samples; empty names = defaults), copies the session chain's settings and
    // starts the preview thread.
    bool start(const VoiceEffectChain* session_chain, const std::string& capture_name,
               const std::string& playback_name);
    void stop();
    bool is_running() const { return running.load(); }

    // Called every frame by the window: the preview chain takes these settings (always enabled).
    void follow(const VoiceEffectSettings& settings);

    // One preview block: measures the level and processes the block through the preview chain.
    void process_block(int16_t* block, int count);

    AudioDevice capture_device;
    AudioDevice playback_device;
    VoiceEffectChain chain;  // the preview's own
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<float> level{0.0f};

private:
    void run();
};

}  // namespace zenth::client
