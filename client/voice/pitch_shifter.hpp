// Phase-vocoder pitch shifter (frame 1024, four frames per frame length, 48 kHz) and the radix-2
// complex FFT it runs on. Works in place on float samples in [-1, 1]; the output is delayed by
// `latency` samples (768), the first 768 output samples are zero. All memory is allocated at
// construction; process() allocates nothing.
#pragma once

#include <vector>

namespace zenth::client {

// In-place radix-2 transform of n interleaved complex values (data holds 2n floats, n a power of
// two), unnormalised: sign -1 forward, +1 inverse.
void fft_complex(float* data, int n, int sign);

class PitchShifter {
public:
    PitchShifter(int frame_size = 1024, int oversampling = 4, float sample_rate = 48000.0f);

    // Processes count samples; output may equal input.
    void process(const float* input, float* output, int count);

    int frame_size;
    int oversampling;
    int step;
    int latency;
    float sample_rate;
    float ratio = 1.0f;  // pitch factor, set before each call

private:
    void process_frame();

    int rover_;
    std::vector<float> in_fifo_;
    std::vector<float> out_fifo_;
    std::vector<float> fft_work_;
    std::vector<float> last_phase_;
    std::vector<float> sum_phase_;
    std::vector<float> output_accum_;
    std::vector<float> ana_magn_, ana_freq_;
    std::vector<float> syn_magn_, syn_freq_;
    std::vector<float> window_;
};

}  // namespace zenth::client
