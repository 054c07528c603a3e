// Reverberator: eight parallel damped comb filters followed by four all-pass filters in series
// (buffer lengths scaled from 44.1 kHz tunings to the sample rate). In place on float samples;
// state is kept between calls and never cleared.
#pragma once

#include <vector>

namespace zenth::client {

class Reverb {
public:
    explicit Reverb(float sample_rate = 48000.0f);

    // Room below 0 gives feedback 0.7, above 1 gives 0.98, else 0.28 x + 0.7.
    void set_room(float x);
    // Clamped to [0, 1]; damp1 = 0.4 x.
    void set_damping(float x);
    void set_wet(float x);  // clamped to [0, 1]
    void set_dry(float x);  // clamped to [0, 1]
    void process(float* samples, int count);

    struct CombFilter {
        std::vector<float> buffer;
        int index = 0;
        float feedback = 0.0f;
        float damp1 = 0.0f;
        float damp2 = 1.0f;
        float filter_store = 0.0f;
    };
    struct AllpassFilter {
        std::vector<float> buffer;
        int index = 0;
        float feedback = 0.5f;
    };

    float sample_rate;
    float room = 0.0f;
    float damping = 0.0f;
    float wet = 0.0f;
    float dry = 0.0f;
    float feedback = 0.0f;
    float damp1 = 0.0f;
    CombFilter combs[8];
    AllpassFilter allpasses[4];
};

}  // namespace zenth::client
