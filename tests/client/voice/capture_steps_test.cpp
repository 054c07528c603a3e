/*
 * Checks the steps a captured frame goes through before sending, on plain sample arrays with no
 * audio device. capture_frame_rms supplies the level and denoise_capture_frame the speech
 * probability, and capture_frame_gated weighs both against their thresholds. Transmit gain, the
 * statistics line and the once-per-cause failure log are checked apart from that path. The last
 * two keep state between calls, so their expectations depend on the order of the steps.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "client/voice/voice_capture_steps.hpp"
#include "client/voice/voice_denoiser.hpp"

namespace zenth::client {
namespace {

TEST(CaptureSteps, GatesAsATable) {
    // A square wave of +-16384 has an RMS of exactly 0.5.
    std::vector<int16_t> square(960);
    // Every sample has the same magnitude, so the mean square is exact and the RMS is 16384 /
    // 32768 = 0.5 with no rounding. The rows that compare for equality rely on this.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i % 2) ? 16384 : -16384;
    const float rms = capture_frame_rms(square.data(), 960);
    ASSERT_EQ(rms, 0.5f);

    struct Case {
        const char* what;
        bool vad_gate, suppression;
        float probability, vad_threshold, gate_threshold;
        bool gated;
    };
    const Case cases[] = {
        {"gate threshold 0 never gates", false, false, 0.0f, 0.5f, 0.0f, false},
        {"RMS equal to the threshold passes", false, false, 0.0f, 0.5f, 0.5f, false},
        {"RMS just below the threshold is gated", false, false, 0.0f, 0.5f, 0.5000001f, true},
        {"speech probability below the threshold", true, true, 0.49f, 0.5f, 0.0f, true},
        {"speech probability at the threshold", true, true, 0.5f, 0.5f, 0.0f, false},
        {"voice gate needs noise suppression", true, false, 0.0f, 0.5f, 0.0f, false},
        {"voice gate threshold 0 passes probability 0", true, true, 0.0f, 0.0f, 0.0f, false},
        {"either gate is enough", true, true, 0.9f, 0.5f, 0.6f, true},
    };
    for (const Case& c : cases) {
        // The RMS stays 0.5 for every row, so only the flags, probability and thresholds decide.
        // In the last row 0.9 passes the voice gate at 0.5, but 0.5 is below the level threshold
        // of 0.6.
        EXPECT_EQ(capture_frame_gated(c.vad_gate, c.suppression, c.probability, c.vad_threshold, c.gate_threshold, rms),
                  c.gated)
            << c.what;
    }
}

TEST(CaptureSteps, WithoutADenoiserTheProbabilityIsZeroSoTheVoiceGateHoldsEveryFrame) {
    std::vector<int16_t> loud(960, 20000);
    const std::vector<int16_t> before = loud;
    const float p = denoise_capture_frame(loud.data(), nullptr);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(loud, before) << "no denoiser leaves the frame alone";
    // The level threshold is 0 here, so the voice gate alone holds back this loud frame.
    EXPECT_TRUE(capture_frame_gated(true, true, p, 0.5f, 0.0f, capture_frame_rms(loud.data(), 960)));
    EXPECT_TRUE(capture_frame_gated(true, true, p, 0.01f, 0.0f, 1.0f));

    // With one, the frame is denoised in place and a probability comes back.
    auto denoiser = Denoiser::create();
    ASSERT_TRUE(denoiser);
    std::vector<int16_t> frame(960, 0);
    const float q = denoise_capture_frame(frame.data(), denoiser.get());
    EXPECT_GE(q, 0.0f);
    EXPECT_LE(q, 1.0f);
}

TEST(CaptureSteps, TransmitGainTruncatesAndClamps) {
    struct Case {
        int16_t in;
        float gain;
        int16_t out;
    };
    // 20000 x 2 = 40000 clamps to 32767. 3 x 0.5 = 1.5 gives 1 and -1.5 gives -1, so the fraction
    // is cut toward zero and not rounded down.
    const Case cases[] = {
        {32767, 2.0f, 32767},   {-32768, 2.0f, -32768}, {20000, 2.0f, 32767}, {-20000, 2.0f, -32768},
        {1000, 2.0f, 2000},     {3, 0.5f, 1},           {-3, 0.5f, -1},       {12345, 1.0f, 12345},
        {-32768, 1.0f, -32768}, {100, 0.0f, 0},
    };
    for (const Case& c : cases) {
        int16_t s = c.in;
        apply_transmit_gain(&s, 1, c.gain);
        EXPECT_EQ(s, c.out) << c.in << " x " << c.gain;
    }
}

TEST(CaptureSteps, StatisticsLineKeepsTheLastMeasuredRmsThroughMutedFrames) {
    CaptureStats stats;
    stats.sent = 4;
    stats.last_rms = 0.25f;
    for (int i = 0; i < 3; ++i) ++stats.muted;  // muted frames are not measured
    EXPECT_EQ(stats.line(), "[Voice] Stats: sent=4 gated=0 muted=3 errors=0 rms=0.2500\n");
    // restart() clears the counters but keeps last_rms, so the new period still prints 0.2500
    // although its only frame was muted.
    stats.restart();
    ++stats.muted;
    EXPECT_EQ(stats.line(), "[Voice] Stats: sent=0 gated=0 muted=1 errors=0 rms=0.2500\n");
}

TEST(CaptureSteps, EachSendFailureCauseIsReportedOnceUntilTheNextSession) {
    SendFailureLog log;
    struct Step {
        int error;
        bool reported;
    } steps[] = {
        {EINVAL, true}, {EINVAL, false}, {ENETUNREACH, true}, {EINVAL, false}, {ENETUNREACH, false},
        {0, true},      {0, false},      {100000, true},      {-3, false},     // out of the table: one shared slot
    };
    // One log takes all the steps in order: 100000 uses up the shared slot, so -3 is not reported,
    // while 0 has a slot of its own.
    for (const Step& s : steps) EXPECT_EQ(log.first(s.error), s.reported) << "errno " << s.error;
    log.reset();
    EXPECT_TRUE(log.first(EINVAL)) << "a new session reports its causes again";
}

}  // namespace
}  // namespace zenth::client
