#include "client/chat/chat_effects_render.hpp"

#include <cstdlib>
#include <string_view>

#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// Dear ImGui draws the bytes it is given; text that is already safe is passed without a copy.
void text_unformatted(std::string_view text) {
    if (is_display_safe_utf8(text)) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    } else {
        const std::string safe = display_safe_utf8(text);
        ImGui::TextUnformatted(safe.c_str(), safe.c_str() + safe.size());
    }
}

void wrapped_text(std::string_view text, const ImVec4* colour) {
    // A colour the author picked keeps its hue and is made to read on the theme's background.
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, readable_here(*colour));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    if (colour) ImGui::PopStyleColor();
}

ImVec2 viewport_size() {
    if (ImGui::GetCurrentContext() == nullptr) return ImVec2(0, 0);
    return ImGui::GetMainViewport()->Size;
}

int c_random() { return std::rand(); }

}  // namespace

void draw_effect_text(const std::string& text, int effect, AppState& state, bool reduce_motion,
                      ImVec4 custom_colour) {
    const EffectTextPlan plan = plan_effect_text(text, effect, ImGui::GetTime(), reduce_motion, custom_colour);
    if (plan.request_redraw) state.redraw_requested = true;
    switch (plan.mode) {
    case EffectDrawMode::WrappedSpace:
        wrapped_text(" ", nullptr);
        return;
    case EffectDrawMode::Wrapped:
        wrapped_text(text, nullptr);
        return;
    case EffectDrawMode::Coloured:
        // One piece in one colour. It wraps at the window's edge: a long coloured message drawn as
        // a single unwrapped line would run out of the window and could not be read.
        wrapped_text(text, &plan.colour);
        return;
    case EffectDrawMode::Rainbow: {
        const double t = ImGui::GetTime();
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        const std::vector<std::string_view> chars = rainbow_characters(text);
        for (size_t i = 0; i < chars.size(); ++i) {
            const std::string piece = display_safe_utf8(chars[i]);
            if (i > 0) {
                // Characters follow each other without spacing; one that would cross the right
                // edge starts the next line.
                ImGui::SameLine(0.0f, 0.0f);
                const float w = ImGui::CalcTextSize(piece.c_str()).x;
                if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
            }
            ImGui::PushStyleColor(ImGuiCol_Text, readable_here(rainbow_colour(i, t)));
            ImGui::TextUnformatted(piece.c_str());
            ImGui::PopStyleColor();
        }
        return;
    }
    }
}

bool apply_slash_effect(const std::string& text, AppState& state) {
    const SlashEffect cmd = parse_slash_effect(text);
    const int64_t now = now_ms();
    switch (cmd.kind) {
    case SlashEffectKind::None:
        return false;
    case SlashEffectKind::Confetti:
        spawn_confetti(state);
        return true;
    case SlashEffectKind::Fireworks:
        spawn_fireworks(state);
        return true;
    case SlashEffectKind::Dvd:
        state.dvd_started_ms = now;
        return true;
    case SlashEffectKind::Matrix:
        state.matrix_rain_started_ms = now;
        state.matrix_rain_duration_ms = cmd.duration_ms;
        return true;
    case SlashEffectKind::Snow:
        state.snow_started_ms = now;
        state.snow_duration_ms = cmd.duration_ms;
        return true;
    case SlashEffectKind::Disco:
        state.disco_started_ms = now;
        state.disco_duration_ms = cmd.duration_ms;
        return true;
    }
    return false;
}

void spawn_confetti(AppState& state) {
    std::vector<Particle> added = make_confetti(viewport_size().x, now_ms(), c_random);
    state.particles.insert(state.particles.end(), added.begin(), added.end());
}

void spawn_fireworks(AppState& state) {
    const ImVec2 size = viewport_size();
    std::vector<Particle> added = make_fireworks(size.x, size.y, now_ms(), c_random);
    state.particles.insert(state.particles.end(), added.begin(), added.end());
}

}  // namespace zenth::client
