/*
 * Shifts pitch by moving the energy of each spectrum bin to another bin while keeping the
 * duration. process() collects samples one at a time, and after every `step` new ones
 * process_frame() analyses the last full frame, remaps its bins by `ratio` and overlap-adds the
 * result. Phases carried from frame to frame give each bin's true frequency on the way in and a
 * continuous wave on the way out, so one instance serves one continuous stream.
 */
#include "client/voice/pitch_shifter.hpp"

#include <cmath>
#include <utility>

namespace zenth::client {

namespace {
constexpr float kPi = 3.14159265358979f;
}

void fft_complex(float* data, int n, int sign) {
    // Bit-reversed reordering of the n complex values.
    for (int i = 1, j = 0; i < n; ++i) {
        // Adds one to j with its bits mirrored, the carry running downwards from the top bit. For
        // n = 8, j goes 0, 4, 2, 6, 1, 5, 3, 7.
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Each pair is met twice, so swapping only when i < j keeps the second meeting from
        // undoing the first.
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    for (int h = 1; h < n; h <<= 1) {
        const float angle = static_cast<float>(sign) * kPi / static_cast<float>(h);
        const float wr = std::cos(angle);
        const float wi = std::sin(angle);
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < h; ++j) {
            for (int i = j; i < n; i += 2 * h) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + h);
                const float tr = b[0] * ur - b[1] * ui;
                const float ti = b[0] * ui + b[1] * ur;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
            // The twiddle factor is turned by one more angle through complex multiplication, which
            // avoids a sine and cosine per butterfly. next_r is held back because the ui line
            // still needs the old ur.
            const float next_r = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next_r;
        }
    }
}

PitchShifter::PitchShifter(int frame, int over, float rate)
    : frame_size(frame),
      oversampling(over),
      step(frame / over),
      latency(frame - frame / over),
      sample_rate(rate),
      rover_(frame - frame / over),
      in_fifo_(frame),
      out_fifo_(frame),
      fft_work_(2 * frame),
      last_phase_(frame / 2 + 1),
      sum_phase_(frame / 2 + 1),
      output_accum_(2 * frame),
      ana_magn_(frame),
      ana_freq_(frame),
      syn_magn_(frame),
      syn_freq_(frame),
      window_(frame) {
    for (int i = 0; i < frame; ++i) {
        // A Hann window, applied before analysis and again at synthesis, fades the frame edges so
        // that overlapping frames join without clicks.
        window_[i] = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(i) / static_cast<float>(frame));
    }
}

void PitchShifter::process(const float* input, float* output, int count) {
    for (int i = 0; i < count; ++i) {
        const float x = input[i];
        in_fifo_[rover_] = x;
        output[i] = out_fifo_[rover_ - latency];
        if (++rover_ >= frame_size) {
            // The first `latency` places already hold the overlap that process_frame() moves down,
            // so filling resumes behind it.
            rover_ = latency;
            process_frame();
        }
    }
}

void PitchShifter::process_frame() {
    const int n = frame_size;
    const int half = n / 2;
    const float freq_per_bin = sample_rate / static_cast<float>(n);
    // The phase a bin-centred tone gains per step, for bin 1: with 1024 and 256 this is pi/2, and
    // bin k gains k times that.
    const float expected = 2.0f * kPi * static_cast<float>(step) / static_cast<float>(n);
    const float over = static_cast<float>(oversampling);

    for (int k = 0; k < n; ++k) {
        fft_work_[2 * k] = in_fifo_[k] * window_[k];
        fft_work_[2 * k + 1] = 0.0f;
    }
    fft_complex(fft_work_.data(), n, -1);

    for (int k = 0; k <= half; ++k) {
        const float re = fft_work_[2 * k];
        const float im = fft_work_[2 * k + 1];
        const float magnitude = 2.0f * std::sqrt(re * re + im * im);
        const float phase = std::atan2(im, re);
        float d = phase - last_phase_[k];
        last_phase_[k] = phase;
        d -= static_cast<float>(k) * expected;
        // Wraps d into -pi..pi by taking off an even multiple of pi. For d = 3.5 pi, q goes from 3
        // to 4 and leaves -0.5 pi; for -3.5 pi, q goes from -3 to -4 and leaves 0.5 pi.
        int q = static_cast<int>(d / kPi);
        if (q >= 0) {
            q = (q + 1) & ~1;
        } else {
            q &= ~1;
        }
        d -= kPi * static_cast<float>(q);
        ana_magn_[k] = magnitude;
        ana_freq_[k] = (static_cast<float>(k) + d * over / (2.0f * kPi)) * freq_per_bin;
    }

    for (int k = 0; k < n; ++k) {
        syn_magn_[k] = 0.0f;
        syn_freq_[k] = 0.0f;
    }
    for (int k = 0; k <= half; ++k) {
        // With ratio 0.5, bins 10 and 11 both land on 5: their magnitudes add up and the later
        // frequency stands. With ratio 1.5, bin 10 goes to 15, and bins pushed past half are
        // dropped.
        const int j = static_cast<int>(std::floor(static_cast<float>(k) * ratio));
        if (j >= 0 && j <= half) {
            syn_magn_[j] += ana_magn_[k];
            syn_freq_[j] = ana_freq_[k] * ratio;
        }
    }

    for (int k = 0; k <= half; ++k) {
        const float d = static_cast<float>(k) * expected +
                        (syn_freq_[k] / freq_per_bin - static_cast<float>(k)) * 2.0f * kPi / over;
        sum_phase_[k] += d;
        fft_work_[2 * k] = syn_magn_[k] * std::cos(sum_phase_[k]);
        fft_work_[2 * k + 1] = syn_magn_[k] * std::sin(sum_phase_[k]);
    }
    // The negative frequencies stay empty and only the real part is used below, which halves the
    // amplitude of a real signal; the magnitude's factor 2 makes up for it.
    for (int k = half + 1; k < n; ++k) {
        fft_work_[2 * k] = 0.0f;
        fft_work_[2 * k + 1] = 0.0f;
    }
    fft_complex(fft_work_.data(), n, 1);

    const float scale = 2.0f / (static_cast<float>(half) * over);
    for (int k = 0; k < n; ++k) output_accum_[k] += window_[k] * fft_work_[2 * k] * scale;

    // The first step samples have received their last overlap and are handed out before the
    // accumulator shifts down over them.
    for (int k = 0; k < step; ++k) out_fifo_[k] = output_accum_[k];
    for (int k = 0; k < n; ++k) output_accum_[k] = output_accum_[k + step];
    for (int k = n; k < 2 * n; ++k) output_accum_[k] = 0.0f;
    for (int k = 0; k < latency; ++k) in_fifo_[k] = in_fifo_[k + step];
}

}  // namespace zenth::client
