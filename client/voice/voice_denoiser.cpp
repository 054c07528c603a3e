#include "client/voice/voice_denoiser.hpp"

#include <speex/speex_preprocess.h>

#include <algorithm>

namespace zenth::client {

namespace {

// speexdsp rates steady noise at 0.3 to 0.6 once its noise estimate has settled (about half a
// second) and speech at 0.9 and above, so its 0.5 does not separate them. Probabilities from the
// knee up map to 0.5..1 and those below it to 0..0.5, so the gate's default threshold of 0.5 keeps
// its meaning: "more likely speech than not".
constexpr float kSpeechProbabilityKnee = 0.8f;

}  // namespace

float map_speech_probability(float raw) {
    raw = std::clamp(raw, 0.0f, 1.0f);
    if (raw >= kSpeechProbabilityKnee) {
        return 0.5f + 0.5f * (raw - kSpeechProbabilityKnee) / (1.0f - kSpeechProbabilityKnee);
    }
    return 0.5f * raw / kSpeechProbabilityKnee;
}

std::unique_ptr<Denoiser> Denoiser::create() {
    SpeexPreprocessState* state = speex_preprocess_state_init(kFrameSize, 48000);
    if (!state) return nullptr;
    int on = 1;
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    std::unique_ptr<Denoiser> d(new Denoiser());
    d->state_ = state;
    return d;
}

Denoiser::~Denoiser() {
    if (state_) speex_preprocess_state_destroy(state_);
}

float Denoiser::process_frame(float* samples) {
    spx_int16_t pcm[kFrameSize];
    for (int i = 0; i < kFrameSize; ++i) {
        pcm[i] = static_cast<spx_int16_t>(std::clamp(samples[i], -32768.0f, 32767.0f));
    }
    // Speex's own voice detector stays off (it only warns on this build); the speech probability
    // is computed either way.
    speex_preprocess_run(state_, pcm);
    for (int i = 0; i < kFrameSize; ++i) samples[i] = pcm[i];
    int percent = 0;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_GET_PROB, &percent);
    raw_probability_ = static_cast<float>(percent) / 100.0f;
    return map_speech_probability(raw_probability_);
}

}  // namespace zenth::client
