/*
 * Checks the calculations behind chat effects without running an ImGui frame. A message goes
 * through parse_chat_effect, which splits it into an effect id, the remaining text and a colour;
 * plan_effect_text then turns id, time and the reduce-motion flag into a draw mode, a colour and a
 * request for another frame. Rainbow text is cut into whole UTF-8 characters that get their hue
 * one by one. Slash commands and the particle generators are tested on their own. Time and random
 * numbers are passed in as arguments, so the expected values can be worked out by hand.
 */
#include "client/chat/chat_effects_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace zenth::client {
namespace {

// Colours come from divisions and blends, so they are compared with a tolerance of 0.001, while
// alpha must be exactly 1.
void expect_colour(const ImVec4& got, float r, float g, float b, const std::string& what) {
    EXPECT_NEAR(got.x, r, 1e-3) << what;
    EXPECT_NEAR(got.y, g, 1e-3) << what;
    EXPECT_NEAR(got.z, b, 1e-3) << what;
    EXPECT_EQ(got.w, 1.0f) << what;
}

TEST(ChatEffectParse, PrefixTable) {
    struct Case {
        const char* text;
        int effect;
        const char* rest;
    };
    // Names match in any letter case, and the rest is kept byte for byte, including the leading
    // space in " spaced". Only one prefix is taken off: "rainbow:rainbow:x" leaves "rainbow:x".
    // When no effect is found, the whole text comes back with id 0.
    const Case cases[] = {
        {"yellow:hi", 1, "hi"},
        {"red: spaced", 2, " spaced"},
        {"Gold:x", 10, "x"},
        {"FLASH2:x", 12, "x"},
        {"glow3:x", 16, "x"},
        {"RaInBoW:colours", 17, "colours"},
        {"rainbow:rainbow:x", 17, "rainbow:x"},
        // A prefix with nothing after it, a near miss or a prefix later in the text is no effect.
        {"rainbow:", 0, "rainbow:"},
        {"red:", 0, "red:"},
        {"redx:hi", 0, "redx:hi"},
        {"say red:hi", 0, "say red:hi"},
        {"", 0, ""},
        // Custom colours: six hex digits and a colon, at the very start.
        {"ff8800:word", 18, "word"},
        {"FF8800:word", 18, "word"},
        {"#ff8800:word", 0, "#ff8800:word"},
        {"ff88zz:word", 0, "ff88zz:word"},
        {"ff8800:", 0, "ff8800:"},
        {"ff8800x", 0, "ff8800x"},
        {"ff880:word", 0, "ff880:word"},
    };
    for (const Case& c : cases) {
        const ChatEffect fx = parse_chat_effect(c.text);
        EXPECT_EQ(fx.effect, c.effect) << c.text;
        EXPECT_EQ(fx.text, c.rest) << c.text;
        // Apart from the custom colour, the parser leaves the colour white; the colour of a named
        // effect is chosen later, by the plan.
        if (fx.effect != CHAT_EFFECT_CUSTOM_COLOUR) expect_colour(fx.colour, 1, 1, 1, c.text);
    }
    // Each pair of hex digits is one channel out of 255: ff is 255, 88 is 8 * 16 + 8 = 136 and 00
    // is 0.
    expect_colour(parse_chat_effect("ff8800:word").colour, 1.0f, 136 / 255.0f, 0.0f, "orange");
    expect_colour(parse_chat_effect("0a0B0c:w").colour, 10 / 255.0f, 11 / 255.0f, 12 / 255.0f, "mixed case");
}

// Ties the two directions together: the prefix listed for an id must parse back to that id. A new
// prefix that an earlier one catches first would fail here. Some text has to follow, because a
// prefix alone is no effect.
TEST(ChatEffectParse, EveryNamedPrefixRoundTrips) {
    for (int id = 1; id <= CHAT_EFFECT_NAMED_COUNT; ++id) {
        const std::string prefix(chat_effect_prefix(id));
        ASSERT_FALSE(prefix.empty()) << id;
        const ChatEffect fx = parse_chat_effect(prefix + "text");
        EXPECT_EQ(fx.effect, id) << prefix;
        EXPECT_EQ(fx.text, "text") << prefix;
    }
    EXPECT_TRUE(chat_effect_prefix(0).empty());
    // The custom colour has an id but no fixed prefix, since its prefix is the six digits
    // themselves.
    EXPECT_TRUE(chat_effect_prefix(18).empty());
}

TEST(ChatEffectPlan, StaticColours) {
    const ImVec4 custom(0.1f, 0.2f, 0.3f, 1);
    struct Case {
        int effect;
        EffectDrawMode mode;
        float r, g, b;
    };
    // Ids without an effect, such as 42 and -1, are planned like 0: wrapped and white. Only 18
    // takes its colour from the custom argument.
    const Case cases[] = {
        {0, EffectDrawMode::Wrapped, 1, 1, 1},       {1, EffectDrawMode::Coloured, 1, 1, 0},
        {5, EffectDrawMode::Coloured, 0.6f, 0, 1},   {7, EffectDrawMode::Coloured, 0.3f, 0.5f, 1},
        {10, EffectDrawMode::Coloured, 1, 0.84f, 0}, {18, EffectDrawMode::Coloured, 0.1f, 0.2f, 0.3f},
        {42, EffectDrawMode::Wrapped, 1, 1, 1},      {-1, EffectDrawMode::Wrapped, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Still colours have nothing to freeze, so the plan must be the same with and without
        // reduced motion.
        for (const bool reduce : {false, true}) {
            const EffectTextPlan plan = plan_effect_text("text", c.effect, 0.7, reduce, custom);
            EXPECT_EQ(plan.mode, c.mode) << c.effect;
            EXPECT_FALSE(plan.request_redraw) << c.effect;
            expect_colour(plan.colour, c.r, c.g, c.b, "effect " + std::to_string(c.effect));
        }
    }
    // Empty text is decided before the effect: even the rainbow, which otherwise moves, gets the
    // WrappedSpace mode and asks for no frame.
    const EffectTextPlan empty = plan_effect_text("", 17, 0.7, false, custom);
    EXPECT_EQ(empty.mode, EffectDrawMode::WrappedSpace);
    EXPECT_FALSE(empty.request_redraw);
}

TEST(ChatEffectPlan, AnimatedColoursOverTime) {
    const ImVec4 white(1, 1, 1, 1);
    struct Case {
        int effect;
        double t;
        float r, g, b;
    };
    // Worked flash: at 0.31 s, 0.31 * 3.33 = 1.03, which is cut to 1, odd, so the second colour
    // shows; at 0.61 s the product is 2.03, cut to 2, and the first colour is back. Worked glow:
    // effect 14 goes from red at 0 s to (1, 0.5, 0) at 0.5 s, so at 0.25 s it is halfway, with
    // green at 0.25. Just before 2 s it has reached cyan, and at 2 s it jumps back to red without
    // a blend.
    const Case cases[] = {
        // Flashes switch while int(t * 3.33) is odd, about every 0.3 s.
        {11, 0.0, 1, 0, 0},
        {11, 0.31, 1, 1, 0},
        {11, 0.61, 1, 0, 0},
        {12, 0.31, 0, 0, 1},
        {13, 0.31, 0, 0.5f, 0},
        // Glows sweep their palette once every 2 s, blending between neighbours.
        {14, 0.0, 1, 0, 0},
        {14, 0.25, 1, 0.25f, 0},
        {14, 0.5, 1, 0.5f, 0},
        {14, 1.5, 0, 1, 0},
        {14, 2.0, 1, 0, 0},
        {14, 1.99999, 0, 1, 1},
        {15, 0.5, 1, 0, 0.75f},
        {16, 1.0, 0.5f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        const EffectTextPlan plan = plan_effect_text("x", c.effect, c.t, false, white);
        EXPECT_EQ(plan.mode, EffectDrawMode::Coloured);
        EXPECT_TRUE(plan.request_redraw);
        expect_colour(plan.colour, c.r, c.g, c.b, std::to_string(c.effect) + " at " + std::to_string(c.t));
    }
}

TEST(ChatEffectPlan, ReduceMotionFreezesEverything) {
    const ImVec4 white(1, 1, 1, 1);
    struct Case {
        int effect;
        float r, g, b;
    };
    // One fixed colour per effect, whatever the time. It need not be a colour the moving effect
    // shows at these times: 12 rests at cyan here but is blue at 0.31 s when it moves.
    const Case cases[] = {{11, 1, 0, 0}, {12, 0, 1, 1}, {13, 0.5f, 1, 0.5f}, {14, 1, 0, 0},
                          {15, 1, 0, 0}, {16, 1, 1, 1},  {17, 1, 1, 0}};
    for (const Case& c : cases) {
        // 0.31 s lies in the odd phase of the flashes and the other two times in the even phase,
        // so a flash that still followed the clock would differ between them.
        for (const double t : {0.31, 0.77, 1.5}) {
            const EffectTextPlan plan = plan_effect_text("x", c.effect, t, true, white);
            EXPECT_EQ(plan.mode, EffectDrawMode::Coloured) << c.effect;
            EXPECT_FALSE(plan.request_redraw) << c.effect;
            expect_colour(plan.colour, c.r, c.g, c.b, "still " + std::to_string(c.effect));
        }
    }
    // The contrast for the rainbow: only when it moves does it use the per-character mode; under
    // reduced motion it is plain yellow text.
    const EffectTextPlan moving = plan_effect_text("x", 17, 0.3, false, white);
    EXPECT_EQ(moving.mode, EffectDrawMode::Rainbow);
    EXPECT_TRUE(moving.request_redraw);
}

TEST(ChatEffectRainbow, CharactersAreWhole) {
    using V = std::vector<std::string_view>;
    // The first byte of a character tells its length, here one, two, three and four bytes. Cutting
    // between bytes instead would draw broken glyphs.
    EXPECT_EQ(rainbow_characters("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (V{"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
    // A character cut off by the end stops the list; a stray continuation byte is one character.
    EXPECT_EQ(rainbow_characters("ab\xE2\x82"), (V{"a", "b"}));
    EXPECT_EQ(rainbow_characters("\x80z"), (V{"\x80", "z"}));
    EXPECT_TRUE(rainbow_characters("").empty());
}

// These values fit a hue of index / 12 + seconds / 2, in turns of the colour circle. Index 2 gives
// 2 / 12, one sixth, which is yellow; index 0 after 1 s gives one half, which is cyan. Whole turns
// drop out, so index 12 is red again.
TEST(ChatEffectRainbow, HueByIndexAndTime) {
    expect_colour(rainbow_colour(0, 0), 1, 0, 0, "index 0");
    expect_colour(rainbow_colour(4, 0), 0, 1, 0, "index 4 = one third");
    expect_colour(rainbow_colour(8, 0), 0, 0, 1, "index 8 = two thirds");
    expect_colour(rainbow_colour(12, 0), 1, 0, 0, "a full turn");
    expect_colour(rainbow_colour(0, 1.0), 0, 1, 1, "half a turn after 1 s");
    expect_colour(rainbow_colour(2, 0), 1, 1, 0, "index 2 = one sixth");
}

TEST(ChatEffectSlash, CommandTable) {
    using K = SlashEffectKind;
    struct Case {
        const char* text;
        K kind;
        uint32_t duration_ms;
    };
    // The number is in seconds and is held at 600: 30 gives 30000 ms, 2000 gives 600000 ms.
    // Without a number each timed command has its own default, and a number below 1 makes the text
    // no command at all. /dvd runs the same check on its number but always reports a duration of
    // 0. The name must be followed by the end or by a space; a tab is skipped only after that
    // space.
    const Case cases[] = {
        {"/confetti", K::Confetti, 0},
        {"/celebrate", K::Confetti, 0},
        {"/fireworks", K::Fireworks, 0},
        {"/dvd", K::Dvd, 0},
        {"/dvd 5", K::Dvd, 0},
        {"/dvd 0", K::None, 0},
        {"/dvd x", K::None, 0},
        {"/matrix", K::Matrix, 5000},
        {"/snow", K::Snow, 8000},
        {"/disco", K::Disco, 4000},
        {"/matrix 30", K::Matrix, 30000},
        {"/matrix 2000", K::Matrix, 600000},
        {"/snow 600", K::Snow, 600000},
        {"/disco 1", K::Disco, 1000},
        // strtol reading: blanks skipped, sign accepted, trailing text ignored, overflow saturates.
        {"/matrix  \t7", K::Matrix, 7000},
        {"/snow 12abc", K::Snow, 12000},
        {"/disco +3", K::Disco, 3000},
        {"/matrix 99999999999999999999999", K::Matrix, 600000},
        {"/matrix 0", K::None, 0},
        {"/matrix abc", K::None, 0},
        {"/disco -3", K::None, 0},
        {"/matrix ", K::None, 0},
        // Exact, case-sensitive commands only.
        {"/Confetti", K::None, 0},
        {"/confetti ", K::None, 0},
        {"/confetti now", K::None, 0},
        {"/matrixx", K::None, 0},
        {"/matrix\t5", K::None, 0},
        {"hello /confetti", K::None, 0},
        {"", K::None, 0},
    };
    for (const Case& c : cases) {
        const SlashEffect fx = parse_slash_effect(c.text);
        EXPECT_EQ(static_cast<int>(fx.kind), static_cast<int>(c.kind)) << c.text;
        EXPECT_EQ(fx.duration_ms, c.duration_ms) << c.text;
    }
}

// A deterministic stand-in for rand(): 0, 1, 2, ... times a stride, so every field can be predicted.
struct Counter {
    int next = 0;
    int stride = 1;
    int operator()() {
        // Returns the current value and then steps on, so Counter{1000, 7} yields 1000, 1007, 1014
        // and so on.
        const int v = next;
        next += stride;
        return v;
    }
};

TEST(ChatEffectParticles, ConfettiDrawsInOrderAndStaysInRange) {
    Counter c{1000, 7};
    // std::ref passes the counter itself, not a copy, into the generator.
    const std::vector<Particle> ps = make_confetti(800.0f, 123456, std::ref(c));
    ASSERT_EQ(ps.size(), 150u);
    // The first particle consumes 1000, 1007, ... in the order x, y, vx, vy, rotation, spin, width,
    // height, colour.
    const Particle& p = ps[0];
    // With these draws x = 200, y = -20 - 7 = -27, vx = 14 - 100 = -86 and vy = 21 + 100 = 121. A
    // draw added, dropped or moved in the generator shifts the values after it, which is what
    // these lines catch.
    EXPECT_EQ(p.x, 1000 % 800);
    EXPECT_EQ(p.y, -20 - 1007 % 200);
    EXPECT_EQ(p.vx, 1014 % 200 - 100);
    EXPECT_EQ(p.vy, 1021 % 200 + 100);
    // 1028 % 360 = 308 degrees, converted to radians with the short value of pi, hence the
    // tolerance.
    EXPECT_NEAR(p.rotation, (1028 % 360) * 3.14159f / 180.0f, 1e-5);
    EXPECT_NEAR(p.spin, (1035 % 600 - 300) * 0.01f, 1e-5);
    EXPECT_EQ(p.width, 1042 % 6 + 4);
    EXPECT_EQ(p.height, 1049 % 10 + 6);
    EXPECT_EQ(p.color, IM_COL32(255, 60, 80, 255));  // 1056 % 8 == 0

    const std::set<ImU32> palette{IM_COL32(255, 60, 80, 255),  IM_COL32(60, 200, 255, 255),
                                  IM_COL32(255, 220, 40, 255), IM_COL32(80, 255, 120, 255),
                                  IM_COL32(220, 80, 255, 255), IM_COL32(255, 140, 40, 255),
                                  IM_COL32(40, 220, 220, 255), IM_COL32(255, 100, 200, 255)};
    std::set<ImU32> seen;
    for (const Particle& q : ps) {
        EXPECT_EQ(q.born_ms, 123456);
        EXPECT_GE(q.x, 0);
        EXPECT_LT(q.x, 800);
        EXPECT_LE(q.y, -20);
        // Particles start above the top edge: the remainder is at most 199, so y is at lowest -20
        // - 199 = -219.
        EXPECT_GE(q.y, -219);
        EXPECT_GE(q.vy, 100);
        EXPECT_TRUE(palette.count(q.color)) << std::hex << q.color;
        seen.insert(q.color);
    }
    // All eight colours must turn up. Each particle takes nine draws of stride 7, so its colour
    // draw is 63 further than the last one; 63 % 8 = 7, and any eight particles in a row therefore
    // have eight different colours.
    EXPECT_EQ(seen.size(), palette.size());
}

TEST(ChatEffectParticles, ConfettiInAViewportWithoutWidth) {
    Counter c{5, 3};
    // A remainder by a width of 0 would be undefined in C++, so this width needs its own path,
    // which puts every particle at x = 0.
    for (const Particle& p : make_confetti(0.0f, 1, std::ref(c))) EXPECT_EQ(p.x, 0);
}

TEST(ChatEffectParticles, FireworksBurstFromTheCentre) {
    Counter c{0, 13};
    const std::vector<Particle> ps = make_fireworks(1000.0f, 500.0f, 42, std::ref(c));
    ASSERT_EQ(ps.size(), 120u);
    // Eight draws per particle, in the order x, y, angle, speed, spin, width, height, colour. The
    // burst is centred at half the width, 500, and at 200 of the 500 in height; the first particle
    // is offset by -20 and -7, to (480, 193).
    const Particle& p = ps[0];  // draws 0, 13, 26, 39, 52, 65, 78, 91
    EXPECT_EQ(p.x, 500 + (0 % 40 - 20));
    EXPECT_EQ(p.y, 200 + (13 % 40 - 20));
    // The angle is drawn in tenths of a degree: 26 is 2.6 degrees, about 0.045 radians. The same
    // angle gives both the rotation and the direction of flight, here at a speed of 39 + 150 =
    // 189.
    const float a = (26 % 3600) * 3.14159f / 1800.0f;
    EXPECT_NEAR(p.rotation, a, 1e-6);
    EXPECT_NEAR(p.vx, std::cos(a) * (39 % 400 + 150), 1e-3);
    EXPECT_NEAR(p.vy, std::sin(a) * (39 % 400 + 150), 1e-3);
    EXPECT_NEAR(p.spin, (52 % 400 - 200) * 0.01f, 1e-5);
    EXPECT_EQ(p.width, 65 % 4 + 3);
    EXPECT_EQ(p.height, 78 % 4 + 3);
    EXPECT_EQ(p.color, IM_COL32(255, 200, 60, 255));  // 91 % 6 == 1
    for (const Particle& q : ps) {
        EXPECT_EQ(q.born_ms, 42);
        EXPECT_LE(std::fabs(q.x - 500), 20);
        EXPECT_LE(std::fabs(q.y - 200), 20);
        const float speed = std::hypot(q.vx, q.vy);
        // The speed is a whole number from 150 to 549; the margin of 0.1 covers the rounding from
        // sine and cosine and back.
        EXPECT_GE(speed, 149.9f);
        EXPECT_LE(speed, 549.1f);
    }
}

}  // namespace
}  // namespace zenth::client
