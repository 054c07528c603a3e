/*
 * Checks that the denoiser lowers steady noise and that its speech probability separates talk from
 * noise at a gate threshold of 0.5. Audio goes in as 480-sample blocks that are changed in place,
 * and each call returns a probability. The denoiser learns the noise as it runs, so blocks must be
 * fed in order to one instance, and the measurements skip the first second. The speech test builds
 * its input with external tools and is skipped without them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "client/voice/voice_denoiser.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::voice;

// The capture path's use of the denoiser: two 480-sample halves, the second half's probability.
std::vector<float> frame_probabilities(const std::vector<int16_t>& pcm) {
    auto d = Denoiser::create();
    std::vector<float> out;
    // An empty result makes the caller's size check fail, so a denoiser that could not be created
    // is not mistaken for silence.
    if (!d) return out;
    float half[480];
    // A last piece shorter than 960 samples is dropped, which gives exactly pcm.size() / 960
    // probabilities.
    for (size_t f = 0; f + 960 <= pcm.size(); f += 960) {
        float p = 0;
        for (int h = 0; h < 2; ++h) {
            // Samples keep their 16-bit scale as floats; they are not divided by 32768.
            for (int i = 0; i < 480; ++i) half[i] = pcm[f + h * 480 + i];
            p = d->process_frame(half);
        }
        out.push_back(p);
    }
    return out;
}

TEST(Denoiser, MapsSpeexProbabilityOntoTheGateScale) {
    // The curve is bent so that a raw 0.8 lands on 0.5: a gate set to 0.5 opens only from a raw
    // probability of 0.8. Input above 1 is held at 1.
    EXPECT_EQ(map_speech_probability(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(map_speech_probability(0.8f), 0.5f);
    EXPECT_FLOAT_EQ(map_speech_probability(1.0f), 1.0f);
    EXPECT_LT(map_speech_probability(0.6f), 0.5f);
    EXPECT_GT(map_speech_probability(0.9f), 0.5f);
    EXPECT_EQ(map_speech_probability(2.0f), 1.0f);
}

TEST(Denoiser, SuppressesSteadyNoise) {
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0, 2000);
    std::vector<int16_t> noise(48000 * 2);
    for (auto& s : noise) s = static_cast<int16_t>(n(rng));
    auto d = Denoiser::create();
    ASSERT_TRUE(d);
    double in = 0, out = 0;
    float half[480];
    for (size_t f = 0; f + 480 <= noise.size(); f += 480) {
        for (int i = 0; i < 480; ++i) half[i] = noise[f + i];
        d->process_frame(half);
        // Only the second of the two seconds is measured, once the noise estimate has had 48000
        // samples to settle.
        if (f >= 48000) {
            for (int i = 0; i < 480; ++i) {
                in += double(noise[f + i]) * noise[f + i];
                out += double(half[i]) * half[i];
            }
        }
    }
    // -10 dB means that less than a tenth of the noise energy is left.
    EXPECT_LT(10 * std::log10(out / in), -10.0) << "white noise is suppressed once estimated";
}

// Synthesised speech over low noise passes the voice-activity gate at 0.5; the noise alone does not.
TEST(Denoiser, SpeechPassesTheGateAndNoiseAloneDoesNot) {
    if (!have_tool("espeak-ng --version") || !have_tool("sox --version")) {
        GTEST_SKIP() << "espeak-ng and sox are needed";
    }
    zenth::test::TempDir dir;
    const std::string wav = dir.file("speech.wav"), raw = dir.file("speech.raw");
    auto r = run_command("espeak-ng -w " + wav +
                         " 'The quick brown fox jumps over the lazy dog. Voice activity should open the gate while "
                         "people talk, and close it again when they stop.'");
    ASSERT_EQ(r.status, 0) << r.output;
    // The 1.5 seconds of silence put in front become noise alone in the mix, so the denoiser can
    // learn the noise before the first word.
    r = run_command("sox " + wav + " -r 48000 -c 1 -b 16 -e signed " + raw + " pad 1.5 0");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto speech = read_s16(raw);
    ASSERT_GT(speech.size(), 48000u * 4);

    std::mt19937 rng(9);
    std::normal_distribution<float> n(0, 150);  // about -47 dBFS
    std::vector<int16_t> noisy(speech.size()), noise(speech.size());
    for (size_t i = 0; i < speech.size(); ++i) {
        noise[i] = static_cast<int16_t>(n(rng));
        // The sum is made in int and clamped before narrowing, because a loud speech sample plus
        // noise could wrap around in 16 bits.
        noisy[i] = static_cast<int16_t>(std::clamp(int(speech[i]) + noise[i], -32768, 32767));
    }
    const auto p_noisy = frame_probabilities(noisy);
    const auto p_noise = frame_probabilities(noise);
    ASSERT_EQ(p_noisy.size(), speech.size() / 960);

    // Frames where the clean speech is clearly there, after the denoiser's first second of learning.
    int speech_frames = 0, speech_passed = 0, noise_frames = 0, noise_passed = 0;
    // A frame is 960 samples or 20 ms, so frame 50 starts at one second.
    for (size_t f = 50; f < p_noisy.size(); ++f) {
        double e = 0;
        for (int i = 0; i < 960; ++i) e += double(speech[f * 960 + i]) * speech[f * 960 + i];
        const double rms = std::sqrt(e / 960) / 32768;
        // Speech is judged on the clean signal, so pauses between words do not count as missed
        // speech.
        if (rms > 0.03) {
            ++speech_frames;
            speech_passed += p_noisy[f] >= 0.5f;
        }
        ++noise_frames;
        noise_passed += p_noise[f] >= 0.5f;
    }
    // Guards the percentages below: with hardly any speech frames they would prove nothing.
    ASSERT_GT(speech_frames, 50);
    EXPECT_GT(speech_passed, speech_frames * 8 / 10) << speech_passed << " of " << speech_frames;
    EXPECT_LT(noise_passed, noise_frames / 20) << noise_passed << " of " << noise_frames;
}

}  // namespace
}  // namespace zenth::client
