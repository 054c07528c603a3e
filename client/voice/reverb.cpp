/*
 * Adds reverberation to a block of mono float samples in place. Setters turn room and damping into
 * coefficients copied into each comb, while wet and dry stay in the object for the final mix. Each
 * sample is scaled down, fed to all combs side by side, and their sum then passes through the
 * all-passes one after another.
 */
#include "client/voice/reverb.hpp"

#include <algorithm>

namespace zenth::client {

namespace {

constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTunings[4] = {556, 441, 341, 225};

// Keeps the delay time constant across rates: 1116 at 48000 Hz becomes 1214 after truncation. The
// minimum of 1 keeps every buffer indexable.
int scaled_length(float sample_rate, int length_at_44k) {
    const float scaled = sample_rate / 44100.0f * static_cast<float>(length_at_44k);
    return std::max(1, static_cast<int>(scaled));
}

}  // namespace

Reverb::Reverb(float rate) : sample_rate(rate) {
    for (int i = 0; i < 8; ++i) combs[i].buffer.assign(scaled_length(rate, kCombTunings[i]), 0.0f);
    for (int i = 0; i < 4; ++i) allpasses[i].buffer.assign(scaled_length(rate, kAllpassTunings[i]), 0.0f);
    set_room(0.5f);
    set_damping(0.5f);
    set_wet(1.0f / 3.0f);
    set_dry(0.0f);
}

void Reverb::set_room(float x) {
    if (x < 0.0f) {
        room = 0.0f;
        feedback = 0.7f;
    } else if (x > 1.0f) {
        room = 1.0f;
        feedback = 0.98f;
    } else {
        room = x;
        feedback = 0.28f * x + 0.7f;
    }
    // Feedback stays at or below 0.98, so the comb loops decay.
    for (CombFilter& c : combs) c.feedback = feedback;
}

void Reverb::set_damping(float x) {
    damping = std::clamp(x, 0.0f, 1.0f);
    damp1 = 0.4f * damping;
    for (CombFilter& c : combs) {
        c.damp1 = damp1;
        c.damp2 = 1.0f - damp1;
    }
}

void Reverb::set_wet(float x) { wet = std::clamp(x, 0.0f, 1.0f); }

void Reverb::set_dry(float x) { dry = std::clamp(x, 0.0f, 1.0f); }

void Reverb::process(float* samples, int count) {
    const float wet_now = wet;
    for (int i = 0; i < count; ++i) {
        const float input = samples[i] * 0.015f;
        float out = 0.0f;
        for (CombFilter& c : combs) {
            // The oldest sample is read before its slot is overwritten, which makes the delay
            // equal to the buffer length.
            const float y = c.buffer[c.index];
            c.filter_store = c.filter_store * c.damp1 + y * c.damp2;
            c.buffer[c.index] = c.filter_store * c.feedback + input;
            if (++c.index >= static_cast<int>(c.buffer.size())) c.index = 0;
            out += y;
        }
        for (AllpassFilter& a : allpasses) {
            const float b = a.buffer[a.index];
            a.buffer[a.index] = b * 0.5f + out;
            if (++a.index >= static_cast<int>(a.buffer.size())) a.index = 0;
            out = b - out;
        }
        samples[i] = samples[i] * dry + out * 3.0f * wet_now;
    }
}

}  // namespace zenth::client
