// Chat effects without a window: recognising an effect prefix at the start of a message, deciding
// how an effect text is coloured at a given moment, recognising the local celebration commands and
// making their particles. Drawing the text and the overlays is left to the views.
//
// An effect travels in the message text itself ("rainbow:hello", "ff8800:hi"), so every receiver
// parses it the same way; the slash commands ("/confetti", "/matrix 30") are never sent.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/chat/chat_effects.hpp"

namespace zenth::client {

// Effect ids: 0 none, 1..17 the named prefixes below, 18 a custom colour from six hex digits.
inline constexpr int CHAT_EFFECT_NONE = 0;
inline constexpr int CHAT_EFFECT_FIRST_FLASH = 11;
inline constexpr int CHAT_EFFECT_FIRST_GLOW = 14;
inline constexpr int CHAT_EFFECT_RAINBOW = 17;
inline constexpr int CHAT_EFFECT_CUSTOM_COLOUR = 18;
inline constexpr int CHAT_EFFECT_NAMED_COUNT = 17;

// Result of parse_chat_effect: the effect, the text without its prefix (the whole text when there
// is none) and, for effect 18, the colour; white otherwise.
struct ChatEffect {
    int effect = CHAT_EFFECT_NONE;
    std::string text;
    ImVec4 colour{1, 1, 1, 1};
};

// The prefix of a named effect ("yellow:" for 1 ... "rainbow:" for 17); empty for any other id.
std::string_view chat_effect_prefix(int effect);

// Recognises an effect prefix at the very start of the text. Named prefixes are compared ignoring
// ASCII case and are tried in id order; then six hex digits followed by ':' give a custom colour.
// A text that is exactly a prefix (nothing after it) is not an effect.
ChatEffect parse_chat_effect(const std::string& text);

// How a view draws an effect text in one frame.
enum class EffectDrawMode {
    WrappedSpace,  // the text is empty: draw a single wrapped space
    Wrapped,       // plain text wrapped at the window's edge (no effect, or an unknown id)
    Coloured,      // the whole text as one unwrapped piece in `colour`
    Rainbow,       // one piece per character (rainbow_characters), coloured by rainbow_colour
};

struct EffectTextPlan {
    EffectDrawMode mode = EffectDrawMode::Wrapped;
    ImVec4 colour{1, 1, 1, 1};
    bool request_redraw = false;  // the colours move: the view sets AppState::redraw_requested
};

// Decides the drawing of `text` with `effect` at `t_seconds` of the interface clock. With
// reduce_motion nothing moves and nothing asks for redraws: flashes keep their first colour, glows
// their first palette colour and rainbow becomes the whole text in yellow.
EffectTextPlan plan_effect_text(std::string_view text, int effect, double t_seconds, bool reduce_motion,
                                ImVec4 custom_colour);

// The characters of a rainbow text, cut by their lead byte (110xxxxx two bytes, 1110xxxx three,
// 11110xxx four, anything else one). A character that would run past the end ends the list, so a
// multi-byte character is never split into coloured parts.
std::vector<std::string_view> rainbow_characters(std::string_view text);

// Colour of the index-th rainbow character: hue fmod(index / 12 + 0.5 t, 1), full saturation and
// value, alpha 1.
ImVec4 rainbow_colour(size_t index, double t_seconds);

// Local celebration commands, compared exactly and case-sensitively.
enum class SlashEffectKind { None, Confetti, Fireworks, Dvd, Matrix, Snow, Disco };

struct SlashEffect {
    SlashEffectKind kind = SlashEffectKind::None;
    // For Matrix, Snow and Disco: how long the overlay runs (5000, 8000, 4000 by default, or
    // min(N, 600) s from "/matrix N"). 0 for the others.
    uint32_t duration_ms = 0;
};

// "/confetti", "/celebrate", "/fireworks", "/dvd" and "/dvd N", "/matrix", "/snow", "/disco", and
// those three followed by a space and a positive number N (read like strtol: leading blanks skipped,
// anything after the digits ignored). Anything else, or a number that is not positive, is None and
// the caller treats the text as an ordinary message.
SlashEffect parse_slash_effect(const std::string& text);

// Source of random numbers for the particle makers: the C library's rand() in the client, a fixed
// sequence in tests. Must return values >= 0.
using EffectRandom = std::function<int()>;

// 150 confetti particles falling from above a viewport `viewport_width` pixels wide; born at now_ms.
// A viewport without width puts them all at the left edge.
std::vector<Particle> make_confetti(float viewport_width, int64_t now_ms, const EffectRandom& rnd);

// 120 firework particles bursting from (0.5 W, 0.4 H) of the viewport; born at now_ms.
std::vector<Particle> make_fireworks(float viewport_width, float viewport_height, int64_t now_ms,
                                     const EffectRandom& rnd);

}  // namespace zenth::client
