/*
 * Feeds known signals (noise, ramps, constant levels, sines, an impulse) through the voice effects
 * and checks the samples that come out. VoiceEffectChain works in place on 16-bit blocks, at most
 * 960 samples a call, while PitchShifter, Reverb and fft_complex are also driven directly with
 * floats. Oscillator phase, sample hold, filter memory and delay lines live on between process
 * calls, so tests that need a fresh start build a new object, and tests of continuity call the
 * same one again with the signal carried on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "client/voice/pitch_shifter.hpp"
#include "client/voice/reverb.hpp"
#include "client/voice/voice_effects.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::voice::dominant_frequency;

// Pins both filters to tolerances of a few float steps for most coefficients, so a change in the
// formula or its precision shows. The high-pass has b1 = -2 x b0, which blocks a constant level;
// the low-pass has b1 = 2 x b0, which blocks the highest frequency.
TEST(VoiceEffectChain, TelephoneCoefficientsInSinglePrecision) {
    VoiceEffectChain chain;
    const BiquadSection& hp = chain.telephone_high_pass();
    const BiquadSection& lp = chain.telephone_low_pass();
    EXPECT_NEAR(hp.b0, 0.97260994f, 2e-7f);
    EXPECT_NEAR(hp.b1, -1.9452199f, 2e-7f);
    EXPECT_NEAR(hp.b2, 0.97260994f, 2e-7f);
    EXPECT_NEAR(hp.a1, -1.9444698f, 2e-7f);
    EXPECT_NEAR(hp.a2, 0.94597f, 2e-6f);
    EXPECT_NEAR(lp.b0, 0.037339009f, 1e-8f);
    EXPECT_NEAR(lp.b1, 0.074678019f, 1e-8f);
    EXPECT_NEAR(lp.b2, 0.037339009f, 1e-8f);
    EXPECT_NEAR(lp.a1, -1.3838416f, 2e-7f);
    EXPECT_NEAR(lp.a2, 0.53319764f, 2e-7f);
}

// Full-range noise from a fixed seed: it repeats from run to run, and nearly any processing would
// alter some sample of it.
std::vector<int16_t> noise_block(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = static_cast<int16_t>(d(rng));
    return v;
}

TEST(VoiceEffectChain, DisabledOrNeutralLeavesBlocksUnchanged) {
    VoiceEffectChain chain;
    chain.pitch_semitones = 7.0f;
    chain.set_robot(true, 300.0f);
    chain.distortion_drive = 0.8f;
    chain.set_bitcrush(4, 3);
    chain.set_telephone(true);
    chain.set_reverb(0.9f, 0.1f, 0.7f);
    // Every effect above is set to a clearly audible value, so only the enabled flag can explain
    // an unchanged block.
    const auto block = noise_block(960, 1);
    auto copy = block;
    chain.process(copy.data(), 960);  // enabled is false
    EXPECT_EQ(copy, block);

    VoiceEffectChain neutral;
    neutral.enabled = true;
    // Several different blocks are sent because state left by one block could first show in the
    // next.
    for (int round = 0; round < 3; ++round) {
        copy = noise_block(960, 2 + round);
        const auto expect = copy;
        neutral.process(copy.data(), 960);
        EXPECT_EQ(copy, expect);
    }
    // Pitch below the threshold does not run the shifter (no 768-sample delay).
    neutral.pitch_semitones = 0.005f;
    copy = block;
    neutral.process(copy.data(), 960);
    EXPECT_EQ(copy, block);
    // count < 1 does nothing; more than 960 processes only the first 960.
    std::vector<int16_t> big(1000, 1000);
    neutral.pitch_semitones = 0.0f;
    // Two bits give steps of 0.5, so 1000 / 32768 = 0.03 becomes 0. A processed sample is thus
    // easy to tell from an untouched one.
    neutral.set_bitcrush(2, 1);
    neutral.process(big.data(), 0);
    EXPECT_EQ(big[0], 1000);
    neutral.process(big.data(), 1000);
    EXPECT_EQ(big[959], 0);   // 1000/32768 rounds to 0 at two levels
    EXPECT_EQ(big[960], 1000);
}

TEST(VoiceEffectChain, BitcrushLevelsAndSampleHold) {
    VoiceEffectChain chain;
    chain.enabled = true;
    chain.set_bitcrush(2, 1);
    std::vector<int16_t> ramp(960);
    // Climbs from -32768 to 32444 and so crosses every level. The top samples, about 0.99, round
    // up to 1.0, which does not fit in 16 bits and comes out as 32767.
    for (int i = 0; i < 960; ++i) ramp[i] = static_cast<int16_t>(-32768 + i * 68);
    chain.process(ramp.data(), 960);
    for (int16_t s : ramp) {
        EXPECT_TRUE(s == -32768 || s == -16384 || s == 0 || s == 16384 || s == 32767) << s;
    }

    VoiceEffectChain hold;
    hold.enabled = true;
    hold.set_bitcrush(16, 3);
    std::vector<int16_t> v(960);
    for (int i = 0; i < 960; ++i) v[i] = static_cast<int16_t>(i * 10);
    hold.process(v.data(), 960);
    // With a divisor of 3 each sample taken is repeated twice: outputs 3, 4 and 5 all equal input
    // 3, which is 30. Sixteen bits leave the values themselves exact.
    for (int i = 0; i < 960; ++i) EXPECT_EQ(v[i], (i / 3) * 30) << i;
    // The hold carries over into the next block: 961 samples = 320 holds + 1 held into the next.
    std::vector<int16_t> a(961), b(2);
    VoiceEffectChain carry;
    carry.enabled = true;
    carry.set_bitcrush(16, 2);
    for (int i = 0; i < 961; ++i) a[i] = static_cast<int16_t>(i);
    // With a divisor of 2, samples 0, 2 up to 958 are taken. The block ends when 958 has been put
    // out once, so its repeat falls on the first sample of the next block.
    carry.process(a.data(), 959);
    b = {5000, 6000};
    carry.process(b.data(), 2);
    EXPECT_EQ(b[0], 958);  // held from the previous block's last sample
    EXPECT_EQ(b[1], 6000);
}

TEST(VoiceEffectChain, SettersClamp) {
    VoiceEffectChain chain;
    // Out-of-range values are pulled to the nearest limit and stored, so reading a setting back
    // gives the value in use, not the one asked for: 4000 Hz becomes 2000 and 1 Hz becomes 5.
    chain.set_robot(true, 4000.0f);
    EXPECT_EQ(chain.robot_hz.load(), 2000.0f);
    chain.set_robot(true, 1.0f);
    EXPECT_EQ(chain.robot_hz.load(), 5.0f);
    chain.set_bitcrush(1, 40);
    EXPECT_EQ(chain.bitcrush_bits.load(), 2);
    EXPECT_EQ(chain.bitcrush_rate_div.load(), 32);
    chain.set_reverb(-1.0f, 2.0f, 0.5f);
    EXPECT_EQ(chain.reverb_room.load(), 0.0f);
    EXPECT_EQ(chain.reverb_damping.load(), 1.0f);
    EXPECT_EQ(chain.reverb_wet.load(), 0.5f);
}

TEST(VoiceEffectChain, RobotDistortionAndTelephone) {
    // Robot at 2000 Hz on DC: the output follows sin of the modulator phase, carried across blocks.
    VoiceEffectChain robot;
    robot.enabled = true;
    robot.set_robot(true, 2000.0f);
    // A constant input makes the output the modulator itself, scaled by 16384. At 2000 Hz one turn
    // takes 48000 / 2000 = 24 samples, so sample 6 is the peak.
    std::vector<int16_t> dc(960, 16384);
    robot.process(dc.data(), 960);
    EXPECT_EQ(dc[0], 0);
    EXPECT_NEAR(dc[6], 16384 * std::sin(6 * 2 * M_PI * 2000 / 48000), 2.0);  // a quarter turn
    std::vector<int16_t> next(24, 16384);
    robot.process(next.data(), 24);
    EXPECT_EQ(next[0], 0);  // 960 samples = 40 whole turns

    // Distortion drive 1: full scale stays full scale, small values are boosted.
    VoiceEffectChain dist;
    dist.enabled = true;
    dist.distortion_drive = 1.0f;
    std::vector<int16_t> v = {32767, -32768, 1000, 0};
    dist.process(v.data(), 4);
    // The limits stop one short of full scale to leave room for rounding in the curve.
    EXPECT_GE(v[0], 32766);
    EXPECT_LE(v[1], -32766);
    EXPECT_GT(v[2], 15000);
    EXPECT_EQ(v[3], 0);

    // Telephone: 1 kHz passes, 100 Hz and 10 kHz are cut; set_telephone(true) clears the state.
    auto level_after = [](float hz) {
        // Returns the output RMS relative to that of the input sine, so 1.0 means passed
        // unchanged. The first five blocks are left out while the filters settle, and the sine's
        // offset keeps its phase continuous across blocks, since a jump would add other
        // frequencies.
        VoiceEffectChain tel;
        tel.enabled = true;
        tel.set_telephone(true);
        double sum = 0;
        for (int block = 0; block < 10; ++block) {
            auto s = zenth::test::voice::sine(hz, 0.5, 960, 48000, block * 960);
            tel.process(s.data(), 960);
            if (block >= 5)
                for (int16_t x : s) sum += double(x) * x;
        }
        return std::sqrt(sum / (5 * 960)) / (0.5 * 32767 / std::sqrt(2.0));
    };
    EXPECT_NEAR(level_after(1000), 1.0, 0.05);
    EXPECT_LT(level_after(100), 0.2);
    EXPECT_LT(level_after(10000), 0.2);

    VoiceEffectChain tel;
    tel.enabled = true;
    tel.set_telephone(true);
    auto s = zenth::test::voice::sine(1000, 0.5, 960);
    tel.process(s.data(), 960);
    // Makes sure that the filter holds something to clear; otherwise the silence check below would
    // pass without a reset.
    EXPECT_NE(tel.telephone_high_pass().z1, 0.0f);
    tel.set_telephone(true);  // already on: still resets, at the next block
    std::vector<int16_t> zeros(960, 0);
    tel.process(zeros.data(), 1);
    EXPECT_EQ(zeros[0], 0) << "the reset happens before the block, so silence stays silent";
}

TEST(PitchShifter, RatioOneDelaysBy768AndTwelveSemitonesDoubles) {
    PitchShifter same;
    // The 1024-sample frame moves on by 256 at a time, and 1024 - 256 = 768.
    EXPECT_EQ(same.latency, 768);
    const int n = 48000;
    std::vector<float> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = 0.5f * std::sin(2.0f * float(M_PI) * 440.0f * i / 48000.0f);
    same.process(in.data(), out.data(), n);
    // Nothing before the first frame; until the latency only the resynthesis' faint leakage of the
    // zero-filled first frames comes out.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (int i = 256; i < 768; ++i) ASSERT_LT(std::fabs(out[i]), 0.01f) << i;
    // Afterwards the same steady 440 Hz tone (the vocoder's phase is its own, and its Hann
    // analysis and synthesis windows overlapping four times give it a fixed gain of 1.5).
    EXPECT_NEAR(dominant_frequency(out.data() + 8192, n - 8192, 100, 2000), 440.0, 1.0);
    // Each 1024-sample piece from sample 8192 on is compared with the input's RMS. Keeping the
    // lowest and highest ratio catches a level that swells and fades, which one average over the
    // whole signal would hide.
    double lo = 1e9, hi = 0;
    for (int b = 8; b < n / 1024; ++b) {
        double e = 0;
        for (int i = b * 1024; i < (b + 1) * 1024; ++i) e += double(out[i]) * out[i];
        const double rms = std::sqrt(e / 1024) / (0.5 / std::sqrt(2.0));
        lo = std::min(lo, rms);
        hi = std::max(hi, rms);
    }
    EXPECT_GT(lo, 1.4);
    EXPECT_LT(hi, 1.6);

    // Through the chain: +12 semitones doubles a steady 440 Hz tone.
    VoiceEffectChain chain;
    chain.enabled = true;
    chain.pitch_semitones = 12.0f;
    std::vector<float> tail;
    for (int block = 0; block < 25; ++block) {
        auto s = zenth::test::voice::sine(440, 0.5, 960, 48000, block * 960);
        chain.process(s.data(), 960);
        if (block == 0) {
            for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], 0) << "nothing before the first frame";
        }
        // The first ten blocks, 9600 samples, are left out so that the start-up delay and build-up
        // do not blur the frequency estimate. Twelve semitones are a ratio of 2^(12/12) = 2, hence
        // 880 Hz.
        if (block >= 10)
            for (int16_t x : s) tail.push_back(x / 32768.0f);
    }
    EXPECT_NEAR(dominant_frequency(tail.data(), int(tail.size()), 300, 1200), 880.0, 3.0);
}

TEST(PitchShifter, RatioTwoDropsBinsAboveHalfOfHalf) {
    PitchShifter up;
    up.ratio = 2.0f;
    const int n = 24000;
    std::vector<float> in(n), out(n);
    // 15 kHz: bin 320 > 256, so it lands beyond the spectrum and is dropped.
    for (int i = 0; i < n; ++i) in[i] = 0.5f * std::sin(2.0f * float(M_PI) * 15000.0f * i / 48000.0f);
    // Bins are 48000 / 1024 = 46.875 Hz apart, so 15 kHz is bin 320. Doubled it would be 640, past
    // the last bin at 512, and if it wrapped round instead of being dropped it would be heard as a
    // false lower tone.
    up.process(in.data(), out.data(), n);
    double energy = 0;
    // The first 4096 samples are skipped because the sudden start of the tone spreads energy into
    // other bins.
    for (int i = 4096; i < n; ++i) energy += out[i] * out[i];
    EXPECT_LT(std::sqrt(energy / (n - 4096)), 1e-3);
}

TEST(Reverb, DefaultsLengthsAndFirstWetSample) {
    Reverb r;
    EXPECT_FLOAT_EQ(r.feedback, 0.84f);
    EXPECT_FLOAT_EQ(r.damp1, 0.2f);
    EXPECT_FLOAT_EQ(r.wet, 1.0f / 3.0f);
    EXPECT_EQ(r.dry, 0.0f);
    // Delay lengths in samples at 48 kHz; the shortest comb, 1214, is about 25 ms and sets when
    // the first echo can arrive.
    const int combs[8] = {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760};
    const int alls[4] = {605, 480, 371, 244};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(int(r.combs[i].buffer.size()), combs[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int(r.allpasses[i].buffer.size()), alls[i]);
    // Room is clamped to 0..1 and then mapped to a feedback of 0.7..0.98. The default of 0.84 is
    // the middle of that range, and staying below 1 makes the echoes die away.
    r.set_room(-1);
    EXPECT_FLOAT_EQ(r.feedback, 0.7f);
    r.set_room(2);
    EXPECT_FLOAT_EQ(r.feedback, 0.98f);
    EXPECT_EQ(r.room, 1.0f);

    // The chain's reverb: wet 0, dry 1; an impulse's first wet output comes 1214 samples later.
    VoiceEffectChain chain;
    chain.enabled = true;
    chain.set_reverb(0.5f, 0.5f, 1.0f);
    std::vector<int16_t> x(3 * 960, 0);
    x[0] = 32767;
    // Three blocks reach well past sample 1214, and the impulse is in the first, so the echo also
    // has to survive the step from one block to the next.
    for (int b = 0; b < 3; ++b) chain.process(x.data() + b * 960, 960);
    EXPECT_EQ(x[0], 32767) << "dry part";
    int first = -1;
    for (int i = 1; i < int(x.size()); ++i)
        if (x[i] != 0) {
            first = i;
            break;
        }
    // The wet signal appears exactly after the shortest comb, which shows that the allpasses let a
    // first arrival through without adding their own delay.
    EXPECT_EQ(first, 1214);
}

TEST(Reverb, WetZeroPassesInputWhileFilling) {
    Reverb r;
    r.set_wet(0.0f);
    r.set_dry(1.0f);
    std::vector<float> x(4000);
    for (int i = 0; i < 4000; ++i) x[i] = std::sin(i * 0.01f) * 0.5f;
    auto copy = x;
    r.process(x.data(), 4000);
    EXPECT_EQ(x, copy);
    // The delay lines must fill even while the wet part is silent, so that turning it up later
    // brings in a tail that is already there.
    float stored = 0;
    for (float v : r.combs[0].buffer) stored += std::fabs(v);
    EXPECT_GT(stored, 0.0f);
}

// Excites the reverb for 480 samples (10 ms) and returns the energy still present from half a
// second on. The high signal flips sign at every sample, the fastest change the sample rate
// allows; the low one is 200 Hz. The dry part is off, so only the tail counts.
double tail_energy(float room, float damping, bool high) {
    Reverb r;
    r.set_room(room);
    r.set_damping(damping);
    r.set_wet(1.0f);
    r.set_dry(0.0f);
    const int n = 48000;
    std::vector<float> x(n, 0.0f);
    for (int i = 0; i < 480; ++i) x[i] = high ? ((i & 1) ? 0.5f : -0.5f) : std::sin(i * 2 * float(M_PI) * 200 / 48000) * 0.5f;
    r.process(x.data(), n);
    double e = 0;
    for (int i = 24000; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

TEST(Reverb, RoomLengthensAndDampingShortensTheTail) {
    // This compares energy, so a factor of 4 is twice the amplitude.
    EXPECT_GT(tail_energy(1.0f, 0.5f, false), 4 * tail_energy(0.2f, 0.5f, false));
    // High frequencies fall fastest with damping 1 (relative to their undamped tail).
    const double damped = tail_energy(0.8f, 1.0f, true) / tail_energy(0.8f, 0.0f, true);
    const double damped_low = tail_energy(0.8f, 1.0f, false) / tail_energy(0.8f, 0.0f, false);
    EXPECT_LT(damped, damped_low);
}

TEST(FftComplex, MatchesNumpy) {
    using namespace zenth::test::voice;
    if (!have_numpy()) GTEST_SKIP() << "python3-numpy is not installed";
    const int n = 256;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    // 256 complex numbers stored as alternating real and imaginary parts, hence 2 x n floats.
    std::vector<float> data(2 * n);
    for (float& v : data) v = d(rng);
    zenth::test::TempDir dir;
    {
        // The inner block closes the file, and so flushes it, before the script reads it. Nine
        // significant digits are enough to bring back the same float.
        std::ofstream f(dir.file("in.txt"));
        f.precision(9);
        for (float v : data) f << v << "\n";
    }
    auto fwd = data;
    // Sign -1 is the forward transform and +1 the inverse. The inverse is not divided by n, which
    // is why the script multiplies numpy's result by the length before comparing.
    fft_complex(fwd.data(), n, -1);
    auto inv = data;
    fft_complex(inv.data(), n, 1);
    {
        std::ofstream f(dir.file("out.txt"));
        f.precision(9);
        for (int i = 0; i < 2 * n; ++i) f << fwd[i] << " " << inv[i] << "\n";
    }
    const std::string script = dir.file("cmp.py");
    zenth::test::write_file(script,
                     "import numpy as np, sys\n"
                     "x = np.loadtxt(sys.argv[1]); o = np.loadtxt(sys.argv[2])\n"
                     "c = x[0::2] + 1j * x[1::2]\n"
                     "f = o[0::2, 0] + 1j * o[1::2, 0]; i = o[0::2, 1] + 1j * o[1::2, 1]\n"
                     "ef = np.max(np.abs(f - np.fft.fft(c))); ei = np.max(np.abs(i - np.fft.ifft(c) * len(c)))\n"
                     "print('%g %g' % (ef, ei))\n"
                     "sys.exit(0 if ef < 1e-3 and ei < 1e-3 else 1)\n");
    // The script exits with 1 when the largest error of either transform reaches 1e-3, and the two
    // errors it prints become the failure text.
    const auto r = run_command(python3() + " " + script + " " + dir.file("in.txt") + " " + dir.file("out.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace zenth::client
