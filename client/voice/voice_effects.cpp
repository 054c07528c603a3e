/*
 * Converts a block of 16-bit samples to floats, passes it through the effects that are switched
 * on, and writes it back clamped. Setters store clamped parameters in atomics; the reverb and
 * telephone setters also raise a counter, which process() compares with the value it last applied.
 * Oscillator phase, held sample and filter memories stay in the object, so a block continues where
 * the previous one ended.
 */
#include "client/voice/voice_effects.hpp"

#include <algorithm>
#include <cmath>

namespace zenth::client {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Must not exceed the length of work_, which process() fills up to this count.
constexpr int kMaxBlock = 960;

// Audio EQ Cookbook second-order sections at 48 kHz, Q = 0.707.
BiquadSection cookbook(float f0, bool high_pass) {
    const float w = 2.0f * 3.14159265358979f * f0 / 48000.0f;
    const float cosw = std::cos(w);
    const float alpha = std::sin(w) / (2.0f * 0.707f);
    // The coefficients are divided by a0 because BiquadSection::run() has no a0 term. In the high
    // pass b0 + b1 + b2 is 0, which removes a constant offset; the low pass has gain 1 at 0 Hz.
    const float a0 = 1.0f + alpha;
    BiquadSection s;
    if (high_pass) {
        s.b0 = (1.0f + cosw) / 2.0f / a0;
        s.b1 = -(1.0f + cosw) / a0;
    } else {
        s.b0 = (1.0f - cosw) / 2.0f / a0;
        s.b1 = (1.0f - cosw) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0f * cosw / a0;
    s.a2 = (1.0f - alpha) / a0;
    return s;
}

}  // namespace

VoiceEffectChain::VoiceEffectChain()
    : pitch_shifter_(1024, 4, 48000.0f),
      reverb_(48000.0f),
      high_pass_(cookbook(300.0f, true)),
      low_pass_(cookbook(3400.0f, false)) {
    // These equal the defaults of the public atomics. Both generation counters start at 0, so
    // process() would not push the defaults into the reverb itself.
    reverb_.set_room(0.5f);
    reverb_.set_damping(0.5f);
    reverb_.set_wet(0.0f);
    reverb_.set_dry(1.0f);
}

VoiceEffectChain::~VoiceEffectChain() = default;

void VoiceEffectChain::set_reverb(float room, float damping, float wet) {
    reverb_room = std::clamp(room, 0.0f, 1.0f);
    reverb_damping = std::clamp(damping, 0.0f, 1.0f);
    reverb_wet = std::clamp(wet, 0.0f, 1.0f);
    // Raised after the three stores: a block that sees the new number also sees the new values.
    // Several calls between two blocks lead to one retune.
    reverb_generation_.fetch_add(1, std::memory_order_release);
}

void VoiceEffectChain::set_robot(bool on, float hz) {
    robot_hz = std::clamp(hz, 5.0f, 2000.0f);
    robot_enabled = on;
}

void VoiceEffectChain::set_telephone(bool on) {
    // The filter memory may stem from audio heard long before, so switching on asks for it to be
    // cleared.
    if (on) telephone_resets_.fetch_add(1, std::memory_order_release);
    telephone_enabled = on;
}

void VoiceEffectChain::set_bitcrush(int bits, int rate_div) {
    bitcrush_bits = std::clamp(bits, 2, 16);
    bitcrush_rate_div = std::clamp(rate_div, 1, 32);
}

void VoiceEffectChain::process(int16_t* samples, int count) {
    if (!enabled.load() || count < 1) return;
    // Samples past the limit stay as they were: of 1200, the last 240 are not processed.
    const int n = std::min(count, kMaxBlock);
    std::lock_guard<std::mutex> lock(process_mutex_);

    // Apply what the setters asked for since the last block.
    const uint32_t reverb_gen = reverb_generation_.load(std::memory_order_acquire);
    if (reverb_gen != applied_reverb_generation_) {
        applied_reverb_generation_ = reverb_gen;
        reverb_.set_room(reverb_room.load());
        reverb_.set_damping(reverb_damping.load());
        reverb_.set_wet(reverb_wet.load());
    }
    const uint32_t resets = telephone_resets_.load(std::memory_order_acquire);
    if (resets != applied_telephone_resets_) {
        applied_telephone_resets_ = resets;
        high_pass_.z1 = high_pass_.z2 = 0.0f;
        low_pass_.z1 = low_pass_.z2 = 0.0f;
    }

    float* x = work_;
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);

    const float semitones = pitch_semitones.load();
    // 12 semitones give a ratio of 2, and -12 give 0.5. Near zero the shifter is bypassed.
    if (std::fabs(semitones) > 0.01f) {
        pitch_shifter_.ratio = std::pow(2.0f, semitones / 12.0f);
        pitch_shifter_.process(x, x, n);
    }

    if (robot_enabled.load()) {
        // At 80 Hz one sine cycle spans 48000 / 80 = 600 samples. Wrapping the phase keeps it
        // small, so float precision does not fade over a long session.
        const float inc = robot_hz.load() * kTwoPi / 48000.0f;
        for (int i = 0; i < n; ++i) {
            x[i] = std::sin(robot_phase_) * x[i];
            robot_phase_ += inc;
            if (robot_phase_ >= kTwoPi) robot_phase_ -= kTwoPi;
        }
    }

    const float drive = distortion_drive.load();
    if (drive > 0.001f) {
        const float k = drive * 20.0f + 1.0f;
        // Dividing by tanh(k) keeps full scale at full scale: a drive of 0.5 gives k = 11, and an
        // input of 1.0 still comes out as 1.0.
        const float norm = std::tanh(k);
        for (int i = 0; i < n; ++i) x[i] = std::tanh(k * x[i]) / norm;
    }

    const int bits = bitcrush_bits.load();
    const int rate_div = bitcrush_rate_div.load();
    if (bits < 16 || rate_div > 1) {
        // With 8 bits there are 128 steps per polarity, so 0.3 becomes round(38.4) / 128 =
        // 0.296875. A divisor of 4 takes one sample and repeats it for the next three; the counter
        // carries on across blocks.
        const float levels = static_cast<float>(1 << (bits - 1));
        for (int i = 0; i < n; ++i) {
            float value;
            if (hold_counter_ > 0) {
                value = hold_value_;
            } else {
                hold_counter_ = rate_div;
                hold_value_ = x[i];
                value = x[i];
            }
            x[i] = std::round(value * levels) / levels;
            --hold_counter_;
        }
    }

    if (telephone_enabled.load()) {
        for (int i = 0; i < n; ++i) x[i] = low_pass_.run(high_pass_.run(x[i]));
    }

    if (reverb_wet.load() > 0.001f) reverb_.process(x, n);

    for (int i = 0; i < n; ++i) {
        // Clamped before the cast, since converting an out-of-range float to int16_t is undefined;
        // 1.0 scales to 32768 and becomes 32767.
        const float v = x[i] * 32768.0f;
        if (v > 32767.0f) {
            samples[i] = 32767;
        } else if (v < -32768.0f) {
            samples[i] = -32768;
        } else {
            samples[i] = static_cast<int16_t>(v);
        }
    }
}

}  // namespace zenth::client
