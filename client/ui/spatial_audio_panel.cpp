/*
 * Draws a square pad with the listener at its centre and turns mouse drags into stored participant
 * positions. Each frame maps the positions in the settings, -1 to 1 per axis, to pixels, and a
 * drag writes the mouse position back through spatial_pad_position. One participant is dragged at
 * a time, remembered by user name across frames. Edits change the settings in memory at once; the
 * end of render decides whether they are also saved in that frame.
 */
#include "client/ui/spatial_audio_panel.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

namespace {

// Only alpha is clamped, because the speaking rings compute theirs from a voice level: a level of
// 2 at the pulse's peak gives 280, which is drawn as 255.
ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, std::clamp(a, 0, 255)); }

// Centres horizontally only. `top` is the upper edge of the text, so a caller that wants vertical
// centring subtracts half the text height itself.
void centred_text(ImDrawList* dl, float cx, float top, ImU32 colour, const std::string& text) {
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    dl->AddText(ImVec2(cx - size.x / 2.0f, top), colour, text.c_str());
}

}  // namespace

// With centre (300, 300) and half 200, a mouse at (400, 200) gives (0.5, -0.5); one at x = 700
// gives 2 and is held at 1. Negative y is above the listener. A pad without size yields the centre
// instead of dividing by zero.
std::pair<float, float> spatial_pad_position(ImVec2 mouse, ImVec2 centre, float half) {
    if (half <= 0.0f) return {0.0f, 0.0f};
    return {std::clamp((mouse.x - centre.x) / half, -1.0f, 1.0f), std::clamp((mouse.y - centre.y) / half, -1.0f, 1.0f)};
}

void SpatialAudioPanel::save(ClientConfig& config) {
    config.save();
    ++saves_;
}

void SpatialAudioPanel::render(AppState& state, ClientConfig& config) {
    if (!state.spatial_panel_open) return;
    const float s = ui_scale();
    bool open = true;
    bool changed = false;  // saved at the end of this frame
    ImGui::SetNextWindowSize(ImVec2(520.0f * s, 580.0f * s), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Spatial Audio", &open)) {
        if (ImGui::Checkbox("Enable spatial audio", &config.spatial_enabled)) changed = true;
        help_marker(
            "Drag participants on the pad to position them in stereo space. Horizontal axis controls "
            "left/right panning. Distance from center attenuates volume. Local-only \xE2\x80\x94 others do "
            "not see your layout.",
            280.0f);
        if (ImGui::Button("Reset positions")) {
            // Drops the positions of absent users too. Participants in the channel get their first
            // placement again further down in this same frame.
            config.userpos.clear();
            changed = true;
        }
        ImGui::Separator();

        auto list = state.voice_participants.find(state.voice_channel_id);
        if (state.voice_channel_id == 0 || list == state.voice_participants.end() || list->second.empty()) {
            ImGui::TextDisabled("Join a voice channel to position participants.");
            // Leaving the channel ends a drag, but drag_unsaved_ stays set, so the last moves are
            // still saved below.
            dragging_ = false;
            dragged_.clear();
        } else {
            const ImVec2 o = ImGui::GetCursorScreenPos();
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            // Leaves 30 pixels for the hint under the pad, yet never goes below 200 scaled pixels:
            // at scale 1 a 500 x 480 region gives 450, and a 300 x 150 region gives 200.
            const float side = std::max(std::min(avail.y - 30.0f, avail.x), 200.0f * s);
            const float h = side / 2.0f;
            const ImVec2 c(o.x + h, o.y + h);
            const ImVec2 end(o.x + side, o.y + side);
            // Reserves the pad's space in the layout and takes the mouse press, which would
            // otherwise move the window. Hits on participants are tested by hand below.
            ImGui::InvisibleButton("##spatial_canvas", ImVec2(side, side));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float fs = ImGui::GetFontSize();

            dl->AddRectFilled(o, end, rgba(20, 24, 32), 4.0f);
            dl->AddRect(o, end, rgba(80, 90, 110), 4.0f, 0, 1.0f);
            for (float k : {0.25f, 0.5f, 0.75f}) dl->AddCircle(c, k * h, rgba(80, 100, 130, 50), 64, 1.0f);
            dl->AddCircle(c, h, rgba(80, 100, 130, 100), 64, 1.0f);
            dl->AddLine(ImVec2(o.x, c.y), ImVec2(end.x, c.y), rgba(60, 70, 90, 180), 1.0f);
            dl->AddLine(ImVec2(c.x, o.y), ImVec2(c.x, end.y), rgba(60, 70, 90, 180), 1.0f);
            dl->AddText(ImVec2(o.x + 6.0f, c.y - fs - 2.0f), rgba(140, 150, 170, 200), "L");
            dl->AddText(ImVec2(end.x - ImGui::CalcTextSize("R").x - 6.0f, c.y - fs - 2.0f), rgba(140, 150, 170, 200),
                        "R");

            dl->AddCircleFilled(c, 10.0f * s, rgba(80, 200, 120));
            dl->AddCircle(c, 10.0f * s, rgba(220, 240, 230), 0, 1.5f);
            centred_text(dl, c.x, c.y + 12.0f, rgba(220, 240, 230), "YOU");

            const ImGuiIO& io = ImGui::GetIO();
            const ImVec2 mouse = io.MousePos;
            // Limits only where a drag can start; one already running continues outside the pad,
            // clamped to its edge.
            const bool on_pad = mouse.x >= o.x && mouse.x <= end.x && mouse.y >= o.y && mouse.y <= end.y;
            const float R = 16.0f * s;
            bool any_clicked = false;

            for (const VoiceParticipant& p : list->second) {
                if (p.user_id == state.own_user_id) continue;
                ImGui::PushID(static_cast<int>(p.user_id));
                auto pos = config.userpos.find(p.username);
                if (pos == config.userpos.end()) {
                    pos = config.userpos.emplace(p.username, std::make_pair(SPATIAL_FIRST_X, SPATIAL_FIRST_Y)).first;
                    changed = true;
                }
                ImVec2 sp(c.x + h * pos->second.first, c.y + h * pos->second.second);

                bool clicked = false;
                const float dx = mouse.x - sp.x, dy = mouse.y - sp.y;
                if (on_pad && std::sqrt(dx * dx + dy * dy) <= R && ImGui::IsMouseClicked(0)) {
                    clicked = true;
                    // Where circles overlap, one click hits several; the first in the list gets
                    // the drag and the others are only highlighted for this frame.
                    if (!dragging_) {
                        dragging_ = true;
                        dragged_ = p.username;
                    }
                }
                if (dragging_ && dragged_ == p.username) {
                    if (ImGui::IsMouseDown(0)) {
                        const auto np = spatial_pad_position(mouse, c, h);
                        // A mouse held still leaves nothing to save. The participant's centre
                        // jumps to the mouse, as the grab offset is not kept: with h = 200,
                        // grabbing 10 pixels right of centre moves it by 0.05.
                        if (np != pos->second) {
                            pos->second = np;
                            drag_unsaved_ = true;
                            sp = ImVec2(c.x + h * np.first, c.y + h * np.second);
                        }
                    } else {
                        dragging_ = false;
                        dragged_.clear();
                    }
                }
                any_clicked |= clicked;

                if (p.speaking && !config.reduce_motion) {
                    // The pulse swings between 0.4 and 1.0 times the level, about once every 1.6
                    // seconds. Level 0.5 at its peak gives k = 0.5, so alphas of 70 and 30.
                    const float k = (0.3f * std::sin(static_cast<float>(SDL_GetTicks()) * 0.004f) + 0.7f) * p.level;
                    dl->AddCircle(sp, R + 4.0f, rgba(80, 220, 120, static_cast<int>(k * 140.0f)), 0, 2.0f);
                    dl->AddCircle(sp, R + 8.0f, rgba(80, 220, 120, static_cast<int>(k * 60.0f)), 0, 1.5f);
                }
                auto tex = state.avatars.find(p.user_id);
                if (tex != state.avatars.end() && tex->second != 0) {
                    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->second)),
                                        ImVec2(sp.x - R, sp.y - R), ImVec2(sp.x + R, sp.y + R), ImVec2(0, 0),
                                        ImVec2(1, 1), IM_COL32_WHITE, R);
                } else {
                    dl->AddCircleFilled(sp, R, rgba(70, 90, 130));
                    if (!p.username.empty()) {
                        // The cast to unsigned char is needed because toupper is undefined for
                        // negative values, which bytes above 127 can be.
                        const std::string initial(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p.username[0]))));
                        centred_text(dl, sp.x, sp.y - ImGui::CalcTextSize(initial.c_str()).y / 2.0f, rgba(230, 240, 250),
                                     initial);
                    }
                }
                const bool active = clicked || (dragging_ && dragged_ == p.username);
                dl->AddCircle(sp, R, active ? rgba(230, 240, 250) : rgba(140, 160, 200, 220), 0, 1.5f);
                centred_text(dl, sp.x, sp.y + R + 2.0f, rgba(220, 230, 240, 230), p.username);
                ImGui::PopID();
            }
            // A drag whose participant left the channel ends with the button.
            if (dragging_ && !ImGui::IsMouseDown(0)) {
                dragging_ = false;
                dragged_.clear();
            }
            if (any_clicked || dragging_) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        }

        ImGui::Spacing();
        if (config.spatial_enabled) {
            ImGui::TextDisabled("Drag participants to position them in stereo space.");
        } else {
            ImGui::TextColored(readable_here(ImVec4(0.85f, 0.65f, 0.25f, 1.0f)),
                               "Spatial audio is disabled \xE2\x80\x94 positions are stored but not applied.");
        }
    }
    // Dear ImGui requires End even when Begin returned false for a collapsed window.
    ImGui::End();

    // Drag moves reach the file at most once a second, and when the drag ends.
    const int64_t now = steady_now_ms();
    // After a save at 5000 ms, a move at 5400 waits until the first frame at or after 6000, even
    // if the mouse has stopped by then, or until the button is released.
    if (drag_unsaved_ && (!dragging_ || now - last_drag_save_ms_ >= SPATIAL_DRAG_SAVE_MS)) changed = true;
    if (changed) {
        save(config);
        // Must run before the flag is cleared. A save made for another reason during a drag
        // carries its moves too, so it also restarts the interval.
        if (drag_unsaved_) last_drag_save_ms_ = now;
        drag_unsaved_ = false;
    }
    if (!open) state.spatial_panel_open = false;
}

}  // namespace zenth::client
