/*
 * Turns message text into an effect id, a bare text and a colour, then turns that id and a clock
 * time into drawing instructions for one frame. Nothing is kept between calls: the tables are
 * constant, and the time and the random numbers come in as arguments, so equal inputs give equal
 * results. A message goes through parse_chat_effect once its prefix is to be split off, and the
 * resulting id, text and colour are what plan_effect_text expects. The slash commands take a
 * separate path, from parse_slash_effect to a kind and a duration, while the two particle makers
 * supply starting states only.
 */
#include "client/chat/chat_effects_parse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace zenth::client {

namespace {

struct NamedEffect {
    // Must be written in lower case: the matching folds the message's letters but not these.
    std::string_view prefix;
    ImVec4 colour;  // the fixed colour of ids 1..10; the first colour of the animated ones
};

// Index = effect id - 1; the order is also the matching order.
const std::array<NamedEffect, CHAT_EFFECT_NAMED_COUNT> NAMED_EFFECTS{{
    {"yellow:", {1, 1, 0, 1}},
    {"red:", {1, 0, 0, 1}},
    {"green:", {0, 1, 0, 1}},
    {"cyan:", {0, 1, 1, 1}},
    {"purple:", {0.6f, 0, 1, 1}},
    {"white:", {1, 1, 1, 1}},
    {"blue:", {0.3f, 0.5f, 1, 1}},
    {"orange:", {1, 0.6f, 0, 1}},
    {"pink:", {1, 0.4f, 0.7f, 1}},
    {"gold:", {1, 0.84f, 0, 1}},
    {"flash1:", {1, 0, 0, 1}},
    {"flash2:", {0, 1, 1, 1}},
    {"flash3:", {0.5f, 1, 0.5f, 1}},
    {"glow1:", {1, 0, 0, 1}},
    {"glow2:", {1, 0, 0, 1}},
    {"glow3:", {1, 1, 1, 1}},
    {"rainbow:", {1, 1, 0, 1}},
}};

// Second colour of the flashes 11..13.
const std::array<ImVec4, 3> FLASH_SECOND{{{1, 1, 0, 1}, {0, 0, 1, 1}, {0, 0.5f, 0, 1}}};

// A sweep runs from the first entry to the last and then jumps back to the first, so the two ends
// of a palette do not blend into each other. The first entry is also the still colour under
// reduced motion.
const std::array<ImVec4, 5> GLOW1{{{1, 0, 0, 1}, {1, 0.5f, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}}};
const std::array<ImVec4, 4> GLOW2{{{1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}, {0.5f, 0, 0, 1}}};
const std::array<ImVec4, 4> GLOW3{{{1, 1, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}}};

const ImVec4 WHITE{1, 1, 1, 1};
const ImVec4 RAINBOW_STILL{1, 1, 0, 1};

// Touches A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_ignoring_case(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// A sweep through the palette every 2 s, blending linearly between neighbours.
template <size_t N>
ImVec4 glow_colour(const std::array<ImVec4, N>& c, double t) {
    // Written as a negated comparison so that NaN becomes 0 too. A negative time would give a
    // negative position, which cannot be converted to an index.
    if (!(t > 0)) t = 0;  // the clock never runs backwards; guard the index anyway
    // Position along the palette, from 0 up to N - 1. With the five colours of GLOW1 and t = 0.75,
    // v is 1.5: halfway between entries 1 and 2, which gives (1, 0.75, 0).
    const double v = std::fmod(t, 2.0) * 0.5 * static_cast<double>(N - 1);
    const auto k = static_cast<size_t>(v);
    // The blend below reads c[k + 1], so k must stay under the last index.
    if (k >= N - 1) return c[N - 1];
    const auto f = static_cast<float>(v - static_cast<double>(k));
    return ImVec4(c[k].x + (c[k + 1].x - c[k].x) * f, c[k].y + (c[k + 1].y - c[k].y) * f,
                  c[k].z + (c[k + 1].z - c[k].z) * f, 1.0f);
}

ImVec4 hsv_to_rgb(float h, float s, float v) {
    h = h - std::floor(h);
    const float x = h * 6.0f;
    // Subtracting the floor can round up to exactly 1 for a tiny negative hue, making x 6. The cap
    // keeps that in the last sector, where f = 1 yields the same red as hue 0.
    const int sector = std::min(5, static_cast<int>(x));
    const float f = x - static_cast<float>(sector);
    // Within a sector one channel holds v, one holds p, and the third falls (q) or rises (r) with
    // f. Hue 0.5 at full saturation gives x = 3, sector 3, f = 0, so q = 1 and the result is cyan
    // (0, 1, 1).
    const float p = v * (1 - s), q = v * (1 - s * f), r = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return {v, r, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, r, 1};
    case 3: return {p, q, v, 1};
    case 4: return {r, p, v, 1};
    default: return {v, p, q, 1};
    }
}

}  // namespace

std::string_view chat_effect_prefix(int effect) {
    // Ids count from 1 and the table from 0. The range test also turns away 0 and the custom
    // colour's 18, which have no table entry.
    if (effect < 1 || effect > CHAT_EFFECT_NAMED_COUNT) return {};
    return NAMED_EFFECTS[static_cast<size_t>(effect - 1)].prefix;
}

ChatEffect parse_chat_effect(const std::string& text) {
    ChatEffect result;
    for (size_t i = 0; i < NAMED_EFFECTS.size(); ++i) {
        const std::string_view prefix = NAMED_EFFECTS[i].prefix;
        if (text.size() > prefix.size() && starts_with_ignoring_case(text, prefix)) {
            result.effect = static_cast<int>(i) + 1;
            result.text = text.substr(prefix.size());
            return result;
        }
    }
    // The length test makes text[6] readable and demands at least one character after the colon.
    if (text.size() > 7 && text[6] == ':') {
        int digits[6];
        bool all_hex = true;
        // Stops at the first character that is not a hex digit, leaving the later digits unset;
        // they are read only when all six were valid. "ff8800:hi" gives the bytes 255, 136 and 0.
        for (size_t i = 0; i < 6 && all_hex; ++i) {
            digits[i] = hex_value(text[i]);
            all_hex = digits[i] >= 0;
        }
        if (all_hex) {
            result.effect = CHAT_EFFECT_CUSTOM_COLOUR;
            result.text = text.substr(7);
            result.colour = ImVec4(static_cast<float>(digits[0] * 16 + digits[1]) / 255.0f,
                                   static_cast<float>(digits[2] * 16 + digits[3]) / 255.0f,
                                   static_cast<float>(digits[4] * 16 + digits[5]) / 255.0f, 1.0f);
            return result;
        }
    }
    result.text = text;
    return result;
}

EffectTextPlan plan_effect_text(std::string_view text, int effect, double t, bool reduce_motion,
                                ImVec4 custom_colour) {
    EffectTextPlan plan;
    // Comes before the effect is looked at, so an empty text never asks for redraws, even with an
    // animated id.
    if (text.empty()) {
        plan.mode = EffectDrawMode::WrappedSpace;
        return plan;
    }
    if (effect >= 1 && effect <= 10) {
        plan.mode = EffectDrawMode::Coloured;
        plan.colour = NAMED_EFFECTS[static_cast<size_t>(effect - 1)].colour;
        return plan;
    }
    // Id 18 lies above the animated range, so it has to be handled before the range test below
    // sends it to plain text.
    if (effect == CHAT_EFFECT_CUSTOM_COLOUR) {
        plan.mode = EffectDrawMode::Coloured;
        plan.colour = custom_colour;
        return plan;
    }
    if (effect < CHAT_EFFECT_FIRST_FLASH || effect > CHAT_EFFECT_RAINBOW) {
        plan.mode = EffectDrawMode::Wrapped;
        return plan;
    }

    // Only the animated ids 11 to 17 get this far.
    plan.request_redraw = !reduce_motion;
    if (effect == CHAT_EFFECT_RAINBOW) {
        plan.mode = reduce_motion ? EffectDrawMode::Coloured : EffectDrawMode::Rainbow;
        plan.colour = RAINBOW_STILL;
        return plan;
    }
    plan.mode = EffectDrawMode::Coloured;
    if (effect < CHAT_EFFECT_FIRST_GLOW) {
        const auto i = static_cast<size_t>(effect - CHAT_EFFECT_FIRST_FLASH);
        // The truncated product goes up by one about every 0.3 s, and its parity picks the colour.
        // At t = 0.5 it is 1 (second colour), at t = 0.7 it is 2 (first colour).
        const bool second = !reduce_motion && (static_cast<long long>(t * 3.33) % 2 != 0);
        plan.colour = second ? FLASH_SECOND[i] : NAMED_EFFECTS[static_cast<size_t>(effect - 1)].colour;
        return plan;
    }
    const double tt = reduce_motion ? 0.0 : t;
    switch (effect) {
    case 14: plan.colour = glow_colour(GLOW1, tt); break;
    case 15: plan.colour = glow_colour(GLOW2, tt); break;
    // Only 16 is left here, as the flashes and the rainbow have already returned.
    default: plan.colour = glow_colour(GLOW3, tt); break;
    }
    return plan;
}

// The views point into the caller's text, which must outlive them. Continuation bytes are not
// checked, and a stray one counts as a character of its own.
std::vector<std::string_view> rainbow_characters(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t len = 1;
        if ((lead & 0xE0) == 0xC0) len = 2;
        else if ((lead & 0xF0) == 0xE0) len = 3;
        else if ((lead & 0xF8) == 0xF0) len = 4;
        // An incomplete last character is dropped: "a" followed by a lone 0xC3 yields just "a".
        if (i + len > text.size()) break;
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

ImVec4 rainbow_colour(size_t index, double t) {
    // Neighbours are a twelfth of the colour circle apart, so colours repeat every 12 characters,
    // and the whole pattern cycles every 2 s. The wrap is done in double, before narrowing, so a
    // large clock value does not cost float precision.
    const double hue = std::fmod(static_cast<double>(index) / 12.0 + 0.5 * t, 1.0);
    return hsv_to_rgb(static_cast<float>(hue), 1.0f, 1.0f);
}

SlashEffect parse_slash_effect(const std::string& text) {
    SlashEffect fx;
    if (text == "/confetti" || text == "/celebrate") {
        fx.kind = SlashEffectKind::Confetti;
        return fx;
    }
    if (text == "/fireworks") {
        fx.kind = SlashEffectKind::Fireworks;
        return fx;
    }

    struct Timed {
        std::string_view name;
        SlashEffectKind kind;
        uint32_t default_ms;
    };
    static constexpr Timed TIMED[] = {
        {"/dvd", SlashEffectKind::Dvd, 0},
        {"/matrix", SlashEffectKind::Matrix, 5000},
        {"/snow", SlashEffectKind::Snow, 8000},
        {"/disco", SlashEffectKind::Disco, 4000},
    };
    for (const Timed& cmd : TIMED) {
        if (text == cmd.name) {
            fx.kind = cmd.kind;
            fx.duration_ms = cmd.default_ms;
            return fx;
        }
        // Requiring a space right after the name keeps "/snowman" from being taken for "/snow".
        if (text.size() > cmd.name.size() && text.compare(0, cmd.name.size(), cmd.name) == 0 &&
            text[cmd.name.size()] == ' ') {
            // strtol semantics: leading blanks, optional sign, digits; the rest is ignored. An
            // overflow saturates at LONG_MAX, which the 600 s cap absorbs.
            const char* arg = text.c_str() + cmd.name.size() + 1;
            const long n = std::strtol(arg, nullptr, 10);
            // "/snow " with nothing after the space also ends here, because strtol returns 0 when
            // it finds no digits.
            if (n <= 0) return SlashEffect{};
            fx.kind = cmd.kind;
            // "/dvd N" needs a positive number like the others, but the number is then discarded
            // and the duration stays 0.
            if (cmd.kind != SlashEffectKind::Dvd) {
                // Capping before multiplying keeps the product within 32 bits: "/matrix 30" gives
                // 30000 ms, and 9999 becomes 600 and gives 600000 ms.
                fx.duration_ms = static_cast<uint32_t>(std::min(n, 600L)) * 1000u;
            }
            return fx;
        }
    }
    return fx;
}

namespace {

// rand() never returns a negative value; a test source that did would index outside the colour
// tables, so fold it into the non-negative range.
int next_random(const EffectRandom& rnd) {
    const int v = rnd();
    // Adding 1 before negating avoids overflow: -1 becomes 0 and INT_MIN becomes INT_MAX.
    return v < 0 ? -(v + 1) : v;
}

}  // namespace

// Each particle takes nine random numbers, one per statement, so a fixed sequence gives a
// repeatable result; reordering the lines changes it. An empty source throws
// std::bad_function_call.
std::vector<Particle> make_confetti(float viewport_width, int64_t now_ms, const EffectRandom& source) {
    const auto rnd = [&source] { return next_random(source); };
    static constexpr ImU32 COLOURS[8] = {
        IM_COL32(255, 60, 80, 255),  IM_COL32(60, 200, 255, 255), IM_COL32(255, 220, 40, 255),
        IM_COL32(80, 255, 120, 255), IM_COL32(220, 80, 255, 255), IM_COL32(255, 140, 40, 255),
        IM_COL32(40, 220, 220, 255), IM_COL32(255, 100, 200, 255),
    };
    // The width is an integer modulus: a zero-width (minimised) viewport must not divide by zero.
    const int w = static_cast<int>(viewport_width);
    std::vector<Particle> out;
    out.reserve(150);
    for (int i = 0; i < 150; ++i) {
        Particle p;
        // Drawn even when the width is zero, so the later values use the same numbers of the
        // sequence whatever the viewport.
        const int rx = rnd();
        p.x = static_cast<float>(w > 0 ? rx % w : 0);
        // Starts 20 to 219 pixels above the top edge. With downward speeds of 100 to 299, the
        // pieces enter the view at different moments.
        p.y = static_cast<float>(-20 - rnd() % 200);
        p.vx = static_cast<float>(rnd() % 200 - 100);
        p.vy = static_cast<float>(rnd() % 200 + 100);
        p.rotation = static_cast<float>(rnd() % 360) * 3.14159f / 180.0f;
        p.spin = static_cast<float>(rnd() % 600 - 300) * 0.01f;
        p.width = static_cast<float>(rnd() % 6 + 4);
        p.height = static_cast<float>(rnd() % 10 + 6);
        p.color = COLOURS[rnd() % 8];
        p.born_ms = now_ms;
        out.push_back(p);
    }
    return out;
}

std::vector<Particle> make_fireworks(float viewport_width, float viewport_height, int64_t now_ms,
                                     const EffectRandom& source) {
    const auto rnd = [&source] { return next_random(source); };
    static constexpr ImU32 COLOURS[6] = {
        IM_COL32(255, 80, 80, 255),  IM_COL32(255, 200, 60, 255),  IM_COL32(80, 200, 255, 255),
        IM_COL32(255, 120, 255, 255), IM_COL32(120, 255, 80, 255), IM_COL32(255, 255, 120, 255),
    };
    const float cx = 0.5f * viewport_width;
    const float cy = 0.4f * viewport_height;
    std::vector<Particle> out;
    out.reserve(120);
    for (int i = 0; i < 120; ++i) {
        Particle p;
        p.x = cx + static_cast<float>(rnd() % 40 - 20);
        p.y = cy + static_cast<float>(rnd() % 40 - 20);
        // An angle in tenths of a degree, turned into radians. A draw of 900 is 90 degrees, which
        // sends the particle straight down, as y grows downwards.
        const float a = static_cast<float>(rnd() % 3600) * 3.14159f / 1800.0f;
        // Speeds run from 150 to 549 in any direction, so the burst fills out instead of forming a
        // thin ring.
        const auto s = static_cast<float>(rnd() % 400 + 150);
        p.vx = std::cos(a) * s;
        p.vy = std::sin(a) * s;
        p.rotation = a;
        p.spin = static_cast<float>(rnd() % 400 - 200) * 0.01f;
        p.width = static_cast<float>(rnd() % 4 + 3);
        p.height = static_cast<float>(rnd() % 4 + 3);
        p.color = COLOURS[rnd() % 6];
        p.born_ms = now_ms;
        out.push_back(p);
    }
    return out;
}

}  // namespace zenth::client
