// The steps of one capture frame that keep no thread state: denoising, measuring, the two gates
// and the transmit gain, plus the counters of the statistics line. The capture thread runs them in
// this order on every unmuted frame; they are separate so that their rules can be checked alone.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace zenth::client {

class Denoiser;

// Denoises a 960-sample frame in place as two 480-sample halves and returns the voice probability
// of the second half. Without a denoiser the frame is left alone and the probability is 0.
float denoise_capture_frame(int16_t* frame, Denoiser* denoiser);

// sqrt(sum((s / 32768)^2) / n), summed in double precision.
float capture_frame_rms(const int16_t* frame, int n);

// Whether a measured frame is held back: by the voice-activity gate (only while noise suppression
// is on) or by the RMS gate (a threshold of 0 never gates; a frame at the threshold passes).
bool capture_frame_gated(bool vad_gate, bool noise_suppression, float probability, float vad_threshold,
                         float gate_threshold, float rms);

// Multiplies every sample by `gain` (skipped at exactly 1.0), truncating toward zero and clamping to
// the 16-bit range.
void apply_transmit_gain(int16_t* frame, int n, float gain);

// The capture thread's counters between two statistics lines. The RMS is that of the last frame
// measured: muted frames are not measured and leave it as it was.
struct CaptureStats {
    uint32_t sent = 0, gated = 0, muted = 0, errors = 0;
    float last_rms = 0.0f;

    // "[Voice] Stats: sent=%u gated=%u muted=%u errors=%u rms=%.4f\n"
    std::string line() const;
    // After a line: the counters start again, the RMS stays.
    void restart() { sent = gated = muted = errors = 0; }
};

// The causes of failed sends already reported in one session. A socket that cannot send fails on
// every frame, fifty times a second, for the same reason: each cause (errno) is written to the log
// once per session, and every failure still counts in the statistics line. Fixed storage, so the
// capture thread allocates nothing.
class SendFailureLog {
public:
    // True the first time `error` is seen since construction or the last reset.
    bool first(int error) {
        const size_t slot = error >= 0 && static_cast<size_t>(error) < kSlots - 1 ? static_cast<size_t>(error) : kSlots - 1;
        if (seen_.test(slot)) return false;
        seen_.set(slot);
        return true;
    }
    void reset() { seen_.reset(); }

private:
    // errno values are small; any beyond the table share its last slot.
    static constexpr size_t kSlots = 256;
    std::bitset<kSlots> seen_;
};

}  // namespace zenth::client
