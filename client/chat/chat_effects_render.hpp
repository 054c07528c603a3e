// Chat effects on screen: drawing a message text with its effect (colour, flashing, glowing,
// rainbow) and running the local celebration commands ("/confetti", "/matrix 30"...) that start
// particles or a timed overlay on the sender's own screen. Recognising prefixes and commands, the
// colours at a moment and the particle values are decided in chat_effects_parse.hpp; the main window
// ages and draws particles and overlays.
#pragma once

#include <imgui.h>

#include <string>

namespace zenth::client {

class AppState;

// Draws `text` (already without its prefix) at the cursor with effect `effect` (0..18) at the
// interface clock (ImGui::GetTime()). Moving effects set AppState::redraw_requested every frame;
// with `reduce_motion` nothing moves and nothing asks for redraws. Text from other users is passed
// through display_safe_utf8 before Dear ImGui sees it; the caller's string is never changed.
void draw_effect_text(const std::string& text, int effect, AppState& state, bool reduce_motion,
                      ImVec4 custom_colour);

// Runs a local celebration command; true when `text` was one (it must then not be sent), false with
// nothing changed otherwise.
bool apply_slash_effect(const std::string& text, AppState& state);

// Append confetti (150) or firework (120) particles sized to the main viewport, born now.
void spawn_confetti(AppState& state);
void spawn_fireworks(AppState& state);

}  // namespace zenth::client
