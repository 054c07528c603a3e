// Toasts, particles, timed effects, the reconnect quips and the splash, as tables over a set clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/overlays.hpp"

namespace zenth::client {
namespace {

// Checks the overlays' timing, motion and layout as plain functions: the current or elapsed time
// is an argument, so lifetimes and fades are tested to the millisecond without waiting or drawing.
// Expired toasts and particles are removed from the caller's own vector and a finished effect
// zeroes the caller's start time, so these tests inspect their inputs after the call too.
constexpr int64_t T0 = 1'700'000'000'000;

// Green is the only colour part that varies, because it picks the lifetime: six seconds below 0.7,
// three from 0.7 up.
Toast toast(const std::string& text, float g, int64_t created) { return Toast{text, created, 1.0f, g, 0.4f}; }

// Every toast text is 100 x 16 pixels.
ImVec2 fixed_size(const std::string&) { return ImVec2(100, 16); }

TEST(Toasts, LifetimeAndFadeByColourAndAge) {
    struct Case {
        float g;
        int64_t age;
        bool kept;
        float alpha;
    };
    // Alpha falls evenly over the last 500 ms: at age 5750 it is (6000 - 5750) / 500 = 0.5. The
    // limit is inclusive: at 6000 the toast is kept with alpha 0, at 6001 it is dropped.
    const Case cases[] = {
        {0.4f, 0, true, 1.0f},       {0.4f, 5500, true, 1.0f},   // error: 6 s, fade from 5.5 s
        {0.4f, 5750, true, 0.5f},    {0.4f, 6000, true, 0.0f},   {0.4f, 6001, false, 0},
        {1.0f, 2500, true, 1.0f},    {1.0f, 2750, true, 0.5f},   // success: 3 s
        {1.0f, 3001, false, 0},      {0.7f, 3001, false, 0},      // exactly 0.7 counts as success
        {0.69f, 3001, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "g=" << c.g << " age=" << c.age);
        std::vector<Toast> toasts = {toast("t", c.g, T0 - c.age)};
        const auto placed = layout_toasts(toasts, T0, ImVec2(0, 0), ImVec2(800, 600), fixed_size);
        ASSERT_EQ(toasts.size(), c.kept ? 1u : 0u);
        ASSERT_EQ(placed.size(), toasts.size());
        if (c.kept) {
            EXPECT_NEAR(placed[0].alpha, c.alpha, 0.002f);
        }
    }
}

TEST(Toasts, StackUpwardsAndCloseTheGapWhenTheOldestExpires) {
    std::vector<Toast> toasts = {toast("old", 1.0f, T0 - 2900), toast("mid", 0.4f, T0 - 100), toast("new", 1.0f, T0)};
    auto placed = layout_toasts(toasts, T0, ImVec2(10, 20), ImVec2(800, 600), fixed_size);
    ASSERT_EQ(placed.size(), 3u);
    // 100 x 16 text plus 20 of padding each way, 8 from the corner, 4 between toasts.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(placed[i].width, 120);
        EXPECT_FLOAT_EQ(placed[i].height, 36);
        EXPECT_FLOAT_EQ(placed[i].x, 10 + 800 - 120 - 8);
        // Index 0, the oldest, sits lowest: 20 + 600 - 36 - 8 = 576, then 536 and 496, a pitch of
        // 36 + 4.
        EXPECT_FLOAT_EQ(placed[i].y, 20 + 600 - 36 - 8 - 40.0f * static_cast<float>(i));
    }
    // Now "old" has an age of 3100, past its 3000, and is erased; "mid" moves down from 536 to
    // 576.
    placed = layout_toasts(toasts, T0 + 200, ImVec2(10, 20), ImVec2(800, 600), fixed_size);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, "mid");
    EXPECT_FLOAT_EQ(placed[0].y, 20 + 600 - 36 - 8);
    EXPECT_FLOAT_EQ(placed[1].y, 20 + 600 - 36 - 8 - 40);
}

TEST(Particles, FixedStepGravityAndExpiry) {
    std::vector<Particle> ps(3);
    ps[0].x = 100;
    ps[0].y = 50;
    ps[0].vx = 60;
    ps[0].vy = 0;
    ps[0].spin = 6;
    ps[0].born_ms = T0;
    ps[1] = ps[0];
    ps[1].born_ms = T0 - 4001;  // too old
    ps[2] = ps[0];
    ps[2].y = 651;  // below a 600-pixel viewport by more than 50
    step_particles(ps, T0, 600);
    ASSERT_EQ(ps.size(), 1u);
    // Velocity is updated before position: vx becomes 60 * 0.995 = 59.7 and x moves by 59.7 / 60,
    // where the old velocity would give a full pixel. vy gains 280 / 60 in the step.
    EXPECT_NEAR(ps[0].vy, 4.666667f, 1e-5f);
    EXPECT_NEAR(ps[0].vx, 59.7f, 1e-4f);
    EXPECT_NEAR(ps[0].x, 100 + 59.7f / 60, 1e-4f);
    EXPECT_NEAR(ps[0].y, 50 + 4.666667f / 60, 1e-4f);
    EXPECT_NEAR(ps[0].rotation, 0.1f, 1e-6f);

    EXPECT_FLOAT_EQ(particle_alpha(3000), 255);
    EXPECT_FLOAT_EQ(particle_alpha(3500), 127.5f);
    EXPECT_FLOAT_EQ(particle_alpha(4000), 0);
}

TEST(TimedEffects, EndAfterTheirLengthAndFadeOverTheLastSecond) {
    int64_t start = T0;
    uint32_t elapsed = 0;
    EXPECT_TRUE(timed_effect_running(start, 5000, T0 + 5000, elapsed));
    EXPECT_EQ(elapsed, 5000u);
    // One millisecond past the length ends the effect and resets start to 0, the value that means
    // off.
    EXPECT_FALSE(timed_effect_running(start, 5000, T0 + 5001, elapsed));
    EXPECT_EQ(start, 0);
    EXPECT_FALSE(timed_effect_running(start, 5000, T0, elapsed));  // off stays off

    struct Case {
        uint32_t elapsed, duration;
        float fade;
    };
    // Counted from where the fade begins, one second before the end but no earlier than 0: 250 of
    // 500 gives 1 - 250 / 1000 = 0.75.
    const Case cases[] = {{3999, 5000, 1.0f}, {4000, 5000, 1.0f}, {4500, 5000, 0.5f},
                          {0, 500, 1.0f},     {250, 500, 0.75f},  {1000, 1000, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(timed_effect_fade(c.elapsed, c.duration), c.fade) << c.elapsed;

    EXPECT_EQ(snow_spawn_count(7000, 8000), 4);
    EXPECT_EQ(snow_spawn_count(7001, 8000), 1);
}

TEST(TimedEffects, SnowDiscoAndMatrixArithmetic) {
    int n = 0;
    // A plain counter as the number source yields 0, 1, 2 and so on, so the expected values also
    // fix the order of a flake's draws: x, y, vx, vy, width.
    auto seq = [&n] { return n++; };
    auto flakes = spawn_snow(2, 640.5f, T0, seq);
    ASSERT_EQ(flakes.size(), 2u);
    EXPECT_FLOAT_EQ(flakes[0].x, 0);     // 0 % 640
    EXPECT_FLOAT_EQ(flakes[0].y, -11);   // -10 - 1 % 40
    EXPECT_FLOAT_EQ(flakes[0].vx, -18);  // 2 % 40 - 20
    EXPECT_FLOAT_EQ(flakes[0].vy, 33);   // 3 % 40 + 30
    EXPECT_FLOAT_EQ(flakes[0].width, 3 + 4 % 4);
    EXPECT_EQ(flakes[0].born_ms, T0);
    EXPECT_TRUE(spawn_snow(4, 0.5f, T0, seq).empty());  // no division by a zero width

    using RGB = std::array<uint8_t, 3>;
    EXPECT_EQ(disco_color(0), (RGB{255, 0, 0}));
    // 500 ms is 270 degrees of hue, where red is half on; 127.5 is cut to 127.
    EXPECT_EQ(disco_color(500), (RGB{127, 0, 255}));   // three quarters of a turn
    EXPECT_EQ(disco_color(1000), (RGB{0, 255, 255}));  // a turn and a half

    const MatrixColumn c0 = matrix_column(0, 0.0f, 600);
    EXPECT_EQ(c0.seed, 0u);
    EXPECT_FLOAT_EQ(c0.speed, 80);
    EXPECT_FLOAT_EQ(c0.head, -100);
    const MatrixColumn c1 = matrix_column(1, 2.0f, 600);
    EXPECT_EQ(c1.seed, 0x9E3779B1u);
    EXPECT_FLOAT_EQ(c1.speed, static_cast<float>(0x9E3779B1u % 200 + 80));
    for (int k = 0; k < 14; ++k) {
        const char g = matrix_glyph(c1, k, 2.0f);
        EXPECT_GE(g, 33);
        EXPECT_LE(g, 122);
    }
}

TEST(Reconnect, QuipRotationAndCountdown) {
    EXPECT_EQ(reconnect_quip_index(0, 0), 0);
    EXPECT_EQ(reconnect_quip_index(0, 3999), 0);
    EXPECT_EQ(reconnect_quip_index(0, 4000), 1);
    EXPECT_EQ(reconnect_quip_index(5000, 5000), 5);                // the base picks the start
    EXPECT_EQ(reconnect_quip_index(5000, 5000 + 4000 * 20), 2);    // (20 + 5) mod 23
    // Unsigned subtraction carries over the wrap: 0x00000F00 - 0xFFFFF000 = 0x1F00 = 7936 ms, one
    // full turn of 4000, so the index is (1 + 4294963) % 23 = 13.
    EXPECT_EQ(reconnect_quip_index(0xFFFFF000u, 0x00000F00u), static_cast<int>((1 + 0xFFFFF000u / 1000) % 23));  // tick wrap
    EXPECT_STREQ(RECONNECT_QUIPS[22], "For real maybe touch some grass.");

    EXPECT_EQ(countdown_seconds(1), 1);
    EXPECT_EQ(countdown_seconds(1000), 1);
    EXPECT_EQ(countdown_seconds(1001), 2);
}

TEST(Splash, FadesOutOverItsLastPart) {
    EXPECT_FLOAT_EQ(splash_alpha(0), 1);
    EXPECT_FLOAT_EQ(splash_alpha(800), 1);
    // The fade runs from 800 to 1200: (1200 - 1000) / 400 = 0.5.
    EXPECT_FLOAT_EQ(splash_alpha(1000), 0.5f);
    EXPECT_FLOAT_EQ(splash_alpha(1200), 0);
}

}  // namespace
}  // namespace zenth::client
