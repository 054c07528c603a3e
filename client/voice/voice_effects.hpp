// The voice effect chain: pitch shift, ring-modulation "robot", soft distortion, bit crush with
// sample hold, telephone band-pass (300-3400 Hz) and reverb, always in that order, on blocks of at
// most 960 mono 48 kHz samples.
//
// Parameters are atomics written by the user-interface thread and read once per block by the
// processing thread. Changes that touch processing state (the reverb's tuning, the telephone
// filters' reset) are only requested by the setters and applied by the processing thread at the
// start of its next block, so no processing state is shared. One mutex keeps two processing threads
// (the voice session and the effects preview) from running the chain at the same moment; it is only
// ever contended while both run, and then the second waits for one block.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "client/voice/pitch_shifter.hpp"
#include "client/voice/reverb.hpp"

namespace zenth::client {

struct BiquadSection {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    // Transposed direct form II.
    float run(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

class VoiceEffectChain {
public:
    VoiceEffectChain();
    ~VoiceEffectChain();
    VoiceEffectChain(const VoiceEffectChain&) = delete;
    VoiceEffectChain& operator=(const VoiceEffectChain&) = delete;

    std::atomic<bool> enabled{false};
    std::atomic<float> pitch_semitones{0.0f};
    std::atomic<float> reverb_room{0.5f};
    std::atomic<float> reverb_damping{0.5f};
    std::atomic<float> reverb_wet{0.0f};
    std::atomic<bool> robot_enabled{false};
    std::atomic<float> robot_hz{80.0f};
    std::atomic<bool> telephone_enabled{false};
    std::atomic<float> distortion_drive{0.0f};
    std::atomic<int> bitcrush_bits{16};
    std::atomic<int> bitcrush_rate_div{1};

    // Each value clamped to [0, 1]; the reverb is retuned at the next block.
    void set_reverb(float room, float damping, float wet);
    // hz clamped to [5, 2000].
    void set_robot(bool on, float hz);
    // Every call with true also clears both filters' state (at the next block).
    void set_telephone(bool on);
    // bits clamped to [2, 16], rate_div to [1, 32].
    void set_bitcrush(int bits, int rate_div);

    // Processes min(count, 960) samples in place; nothing when disabled or count < 1.
    void process(int16_t* samples, int count);

    // Processing state, read by tests between blocks (never while another thread processes).
    const BiquadSection& telephone_high_pass() const { return high_pass_; }
    const BiquadSection& telephone_low_pass() const { return low_pass_; }
    const Reverb& reverb() const { return reverb_; }

private:
    std::mutex process_mutex_;
    PitchShifter pitch_shifter_;
    Reverb reverb_;
    float robot_phase_ = 0.0f;
    BiquadSection high_pass_;
    BiquadSection low_pass_;
    int hold_counter_ = 0;
    float hold_value_ = 0.0f;

    // Requests from the setters, compared with what the processing thread last applied.
    std::atomic<uint32_t> reverb_generation_{0};
    std::atomic<uint32_t> telephone_resets_{0};
    uint32_t applied_reverb_generation_ = 0;
    uint32_t applied_telephone_resets_ = 0;
    float work_[960];
};

}  // namespace zenth::client
