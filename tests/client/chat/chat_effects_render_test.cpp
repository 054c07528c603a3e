// The state side of chat effects: celebration commands change the state exactly as their table
// says (and nothing for texts that are not commands), and effect texts ask for the next frame only
// while they move.
#include <gtest/gtest.h>

#include "client/chat/chat_effects_render.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client::test {
namespace {

TEST(ChatEffectsRender, CelebrationCommandsChangeTheState) {
    ManualClock clock(1700000000000);
    zenth::test::HeadlessImGui imgui(1000, 600);
    // An empty frame has to come first: ImGui sets the size of the main viewport when a frame
    // begins, and the confetti below is spread over that width, 1000 here.
    imgui.frame([] {});
    AppState state;

    EXPECT_TRUE(apply_slash_effect("/matrix 2000", state));
    EXPECT_EQ(state.matrix_rain_started_ms, 1700000000000);
    // 2000 s would be 2000000 ms; the duration is held at the limit of 600 s.
    EXPECT_EQ(state.matrix_rain_duration_ms, 600000u);
    clock.advance_ms(5);
    EXPECT_TRUE(apply_slash_effect("/snow", state));
    EXPECT_EQ(state.snow_started_ms, 1700000000005);
    EXPECT_EQ(state.snow_duration_ms, 8000u);
    EXPECT_TRUE(apply_slash_effect("/disco 3", state));
    EXPECT_EQ(state.disco_duration_ms, 3000u);
    EXPECT_TRUE(apply_slash_effect("/dvd 7", state));
    // The number after /dvd gives no duration, so only the start is checked. The clock has not
    // moved since /snow, hence the same time.
    EXPECT_EQ(state.dvd_started_ms, 1700000000005);

    EXPECT_TRUE(apply_slash_effect("/confetti", state));
    ASSERT_EQ(state.particles.size(), 150u);
    for (const Particle& p : state.particles) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 1000);  // spread over the main viewport's width
        EXPECT_EQ(p.born_ms, 1700000000005);
    }
    EXPECT_TRUE(apply_slash_effect("/fireworks", state));
    // Fireworks add their 120 particles to the confetti already there instead of replacing it: 150
    // + 120 = 270.
    EXPECT_EQ(state.particles.size(), 270u);

    // Not commands: nothing changes.
    const uint32_t before = state.matrix_rain_duration_ms;
    // Zero and a word are no duration, case matters, the slash is required, and a longer word that
    // begins with a command does not count as one.
    for (const char* text : {"/matrix 0", "/matrix abc", "/Confetti", "confetti", "/snowy"}) {
        EXPECT_FALSE(apply_slash_effect(text, state)) << text;
    }
    EXPECT_EQ(state.matrix_rain_duration_ms, before);
    EXPECT_EQ(state.particles.size(), 270u);
}

TEST(ChatEffectsRender, MovingEffectsAskForTheNextFrameUnlessMotionIsReduced) {
    zenth::test::HeadlessImGui imgui;
    AppState state;
    struct Case {
        int effect;
        bool reduce;
        bool redraw;
    };
    // Effects 11, 15 and 17 change with time and need another frame unless reduce is set; 2, 18
    // and 0 stand still and must not keep the client drawing.
    for (const Case c : {Case{11, false, true}, Case{11, true, false}, Case{15, false, true}, Case{17, false, true},
                         Case{17, true, false}, Case{2, false, false}, Case{18, false, false}, Case{0, false, false}}) {
        // The state is shared by the cases, so a flag left set by an earlier one could pass for
        // this case's own request.
        state.redraw_requested = false;
        const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80 world";
        imgui.frame([&] {
            ImGui::Begin("w");
            draw_effect_text(text, c.effect, state, c.reduce, ImVec4(1, 0.5f, 0, 1));
            ImGui::End();
        });
        EXPECT_EQ(state.redraw_requested, c.redraw) << c.effect << " " << c.reduce;
        // The text mixes one-byte, two-byte and four-byte characters; drawing must leave the
        // caller's string as it was.
        EXPECT_EQ(text, "h\xC3\xA9llo \xF0\x9F\x98\x80 world");
    }
}

}  // namespace
}  // namespace zenth::client::test
