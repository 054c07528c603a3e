// Noise suppression for the voice capture path: speexdsp's preprocessor on 10 ms halves (480
// samples at 48 kHz), denoise on, giving the voice probability of each half.
//
// The preprocessor's own speech probability sits far from 0.5 on most input, so process_frame()
// maps it onto the scale the voice-activity gate expects: noise well below 0.5, speech above it
// (see kSpeechProbabilityKnee).
#pragma once

#include <memory>

struct SpeexPreprocessState_;

namespace zenth::client {

class Denoiser {
public:
    // Null when the preprocessor cannot be created.
    static std::unique_ptr<Denoiser> create();
    ~Denoiser();
    Denoiser(const Denoiser&) = delete;
    Denoiser& operator=(const Denoiser&) = delete;

    static constexpr int kFrameSize = 480;

    // Denoises 480 samples in place (values in the int16 range, not scaled) and returns the voice
    // probability of this half, 0..1.
    float process_frame(float* samples);

    // The preprocessor's raw speech probability of the last half (0..1), before mapping.
    float raw_probability() const { return raw_probability_; }

private:
    Denoiser() = default;
    SpeexPreprocessState_* state_ = nullptr;
    float raw_probability_ = 0.0f;
};

// Maps the preprocessor's speech probability to the gate's scale: p at or above the knee maps to
// 0.5 and above, p below it linearly below 0.5.
float map_speech_probability(float raw);

}  // namespace zenth::client
