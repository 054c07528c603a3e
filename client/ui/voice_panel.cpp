#include "client/ui/voice_panel.hpp"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/user_menu.hpp"
#include "client/ui/widgets.hpp"
#include "client/voice/voice_client.hpp"

namespace zenth::client {

namespace {

ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, std::clamp(a, 0, 255)); }

ImVec4 with_alpha(ImVec4 c, float a) {
    c.w = a;
    return c;
}

const std::vector<VoiceParticipant>* channel_participants(const AppState& state) {
    auto it = state.voice_participants.find(state.voice_channel_id);
    return it == state.voice_participants.end() ? nullptr : &it->second;
}

bool is_whispering(const AppState& state, uint32_t user_id) {
    auto it = state.whisper_states.find(user_id);
    return it != state.whisper_states.end() && !it->second.empty();
}

// A letter in the error colour with a line through its middle (muted "M", deafened "H").
void struck_badge(const char* letter, const Theme& theme) {
    ImGui::SameLine(0, 4);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::TextColored(theme.color(ThemeError), "%s", letter);
    const float w = ImGui::CalcTextSize(letter).x;
    const float y = at.y + ImGui::GetFontSize() * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, y), ImVec2(at.x + w, y), rgba(230, 100, 100), 1.5f);
}

// What changes from frame to frame in a call (the session time, the speaking rings, the level meter)
// is drawn in draw commands of its own: a frame then differs from the last one only in those, and
// only their few pixels are drawn again and put on the window, not the whole panel's.
void own_draw_command() { ImGui::GetWindowDrawList()->AddDrawCmd(); }

// Half of the row's width: taken at the start of a row, before the first of its two buttons.
float half_width() { return (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f; }

// The width a Button needs for its label to read whole.
float button_label_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The widest label the sharing row shows, as a Button needs it.
float sharing_button_width() {
    float widest = 0.0f;
    for (const char* label : {"Share Screen", "Soundboard", "Stop Sharing", "Show Preview", "Hide Preview"})
        widest = std::max(widest, button_label_width(label));
    return widest;
}

// A line of the panel's text in that colour, wrapped at the column's edge: the sidebar is squeezed
// below the panel's widths in a small window at a large scale, and does not scroll sideways.
void wrapped_text(const ImVec4& colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    bounded_text_wrapped(text);
    ImGui::PopStyleColor();
}

// A single word in that colour, drawn smaller where the line is narrower than the word (a word
// cannot wrap): it reads whole and ends within the column.
void word_within(const ImVec4& colour, const char* word) {
    const float room = ImGui::GetContentRegionAvail().x;
    const float width = ImGui::CalcTextSize(word).x;
    if (width <= room || room <= 0.0f) {
        ImGui::TextColored(colour, "%s", word);
        return;
    }
    const float size = ImGui::GetFontSize() * room / width;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size,
                                        ImVec2(at.x, at.y + ImGui::GetTextLineHeight() - size),
                                        ImGui::ColorConvertFloat4ToU32(colour), word);
    ImGui::Dummy(ImVec2(room, ImGui::GetTextLineHeight()));
}

// The own row's square buttons: a side, and the three with the gaps between them.
float own_button_side() { return ImGui::GetFontSize() * 1.4f; }
float own_buttons_width() { return 2.0f * ImGui::GetStyle().ItemSpacing.x + 3.0f * own_button_side(); }

// Room kept for the start of a name that is cut to fit a row: a few letters stay readable.
float name_start_width() { return ImGui::CalcTextSize("Mmm").x; }

// The own row's text after the avatar at its widest: the start of the name, " (you)" and both
// struck badges. Its buttons stand beside it when the row holds this, whether muted or deafened or
// not, so that a click on them never moves them to another line.
float own_row_text_width() {
    return name_start_width() + ImGui::CalcTextSize(" (you)").x + 2.0f * (4.0f + ImGui::CalcTextSize("M").x);
}

void push_danger(const Theme& theme) {
    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeDangerButtonHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme.color(ThemeDangerButtonActive));
}

VoiceStateRequest own_state(const AppState& state, bool muted, bool deafened) {
    VoiceStateRequest r;
    r.state.user_id = state.own_user_id;
    r.state.channel_id = state.voice_channel_id;
    r.state.muted = muted;
    r.state.deafened = deafened;
    return r;
}

// The avatar circle of a row: a pulse while speaking, the picture or an initial, the ring.
void draw_participant_avatar(AppState& state, NetworkClient& net, const VoiceParticipant& p, bool whispering,
                             bool reduce_motion, bool retro) {
    const float A = 24.0f * ui_scale();
    const float r = A / 2.0f;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 c(cursor.x + r + 2.0f, cursor.y + r);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    own_draw_command();
    const int cr = whispering ? 240 : 80, cg = whispering ? 200 : 220, cb = whispering ? 60 : 120;
    if (p.speaking && !reduce_motion) {
        const float k = (0.3f * std::sin(static_cast<float>(SDL_GetTicks()) * 0.004f) + 0.7f) * p.level;
        dl->AddCircle(c, r + 4.0f, rgba(cr, cg, cb, static_cast<int>(k * 120.0f)), 0, 2.0f);
        dl->AddCircle(c, r + 7.0f, rgba(cr, cg, cb, static_cast<int>(k * 60.0f)), 0, 1.5f);
    }
    auto tex = state.avatars.find(p.user_id);
    if (tex != state.avatars.end() && tex->second != 0) {
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->second)), ImVec2(c.x - r, c.y - r),
                            ImVec2(c.x + r, c.y + r), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, r);
    } else {
        dl->AddCircleFilled(c, r, rgba(60, 70, 90));
        if (!p.username.empty()) {
            const char initial[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(p.username[0]))), 0};
            const ImVec2 size = ImGui::CalcTextSize(initial);
            dl->AddText(ImVec2(c.x - size.x / 2, c.y - size.y / 2), rgba(200, 200, 200), initial);
        }
        if (const UserInfo* u = state.find_user(p.user_id);
            u && u->has_avatar && !state.avatar_requests.contains(p.user_id)) {
            UserAvatarRequest request;
            request.user_id = p.user_id;
            net.send(MessageType::UserAvatarRequest, request);
            state.avatar_requests.insert(p.user_id);
        }
    }
    const ImU32 ring = p.speaking ? rgba(cr, cg, cb) : rgba(80, 80, 80);
    dl->AddCircle(c, r, ring, 0, retro ? 2.0f : 1.0f);
    own_draw_command();
    ImGui::Dummy(ImVec2(A + 4.0f, A));
    ImGui::SameLine(0, 6);
}

// How far a row's avatar moves the cursor: its square, 4 pixels and the 6 before the name.
float avatar_advance() { return 24.0f * ui_scale() + 4.0f + 6.0f; }

}  // namespace

float voice_panel_min_width(const AppState& state) {
    if (state.voice_channel_id == 0) return 0.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The header needs no room of its own: FX and Spatial take a line of their own in a narrow
    // panel and the name is cut to what is left. The own row: avatar, the start of the name and
    // " (you)", two struck badges and its three buttons.
    const float own = avatar_advance() + own_row_text_width() + style.ItemSpacing.x + own_buttons_width() + 4.0f;
    // Two buttons side by side, each as wide as the widest label that row can show.
    const float sharing = 2.0f * sharing_button_width() + style.ItemSpacing.x;
    return std::max(own, sharing);
}

bool draw_voice_icon_button(const char* id, VoiceIcon icon, bool danger, const Theme& theme, const char* tooltip,
                            float size) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImVec2 p1(p0.x + size, p0.y + size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec4 bg;
    if (danger) {
        bg = theme.color(held ? ThemeDangerButtonActive : hovered ? ThemeDangerButtonHovered : ThemeDangerButton);
    } else {
        bg = ImGui::GetStyleColorVec4(held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
    }
    dl->AddRectFilled(p0, p1, ImGui::GetColorU32(bg), ImGui::GetStyle().FrameRounding);

    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    const float W = size, m = 0.55f * W;
    const float cx = p0.x + W / 2, cy = p0.y + W / 2;
    auto microphone = [&] {
        dl->AddRectFilled(ImVec2(cx - 0.32f * m, cy - 0.58f * m), ImVec2(cx + 0.32f * m, cy + 0.025f * m), ink,
                          0.32f * m);
        dl->PathArcTo(ImVec2(cx, cy + 0.025f * m), 0.44f * m, 0.0f, IM_PI, 16);
        dl->PathStroke(ink, 0, 0.07f * m);
        const float stem_top = cy + 0.025f * m + 0.44f * m;
        dl->AddLine(ImVec2(cx, stem_top), ImVec2(cx, stem_top + 0.18f * m), ink, 0.07f * m);
        dl->AddLine(ImVec2(cx - 0.32f * m, stem_top + 0.18f * m), ImVec2(cx + 0.32f * m, stem_top + 0.18f * m), ink,
                    0.07f * m);
    };
    auto headphones = [&] {
        dl->PathArcTo(ImVec2(cx, cy + 0.05f * m), 0.45f * m, IM_PI, 2.0f * IM_PI, 24);
        dl->PathStroke(ink, 0, 0.1f * m);
        dl->AddRectFilled(ImVec2(cx - 0.55f * m, cy + 0.02f * m), ImVec2(cx - 0.35f * m, cy + 0.32f * m), ink, 0.07f * m);
        dl->AddRectFilled(ImVec2(cx + 0.35f * m, cy + 0.02f * m), ImVec2(cx + 0.55f * m, cy + 0.32f * m), ink, 0.07f * m);
    };
    switch (icon) {
        case VoiceIcon::Microphone:
            microphone();
            break;
        case VoiceIcon::MicrophoneMuted:
            microphone();
            dl->AddLine(ImVec2(p0.x + 0.2f * W, p1.y - 0.2f * W - 0.022f * m),
                        ImVec2(p1.x - 0.2f * W, p0.y + 0.2f * W + 0.022f * m), ink, 0.044f * m);
            break;
        case VoiceIcon::Headphones:
            headphones();
            break;
        case VoiceIcon::HeadphonesDeafened:
            headphones();
            dl->AddLine(ImVec2(p0.x + 0.18f * W, p1.y - 0.18f * W), ImVec2(p1.x - 0.18f * W, p0.y + 0.18f * W), ink,
                        0.1f * m);
            break;
        case VoiceIcon::Leave: {
            const ImVec2 a(cx + 0.194f * m, cy + 0.194f * m), b(cx - 0.194f * m, cy - 0.194f * m);
            dl->AddLine(a, b, ink, 0.2f * m);
            dl->AddCircleFilled(a, 0.14f * m, ink);
            dl->AddCircleFilled(b, 0.14f * m, ink);
            break;
        }
    }
    if (hovered && tooltip) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

std::string voice_session_time_text(int64_t seconds) {
    const int64_t s = std::max<int64_t>(seconds, 0);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, " %dh %dm", static_cast<int>(s / 3600), static_cast<int>((s % 3600) / 60));
    } else if (s % 3600 < 60) {
        std::snprintf(text, sizeof text, " %ds", static_cast<int>(s % 60));
    } else {
        std::snprintf(text, sizeof text, " %dm %ds", static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
    }
    return text;
}

int64_t voice_session_time_change_in(int64_t elapsed_ms) {
    if (elapsed_ms < 0) return 1000 - elapsed_ms;  // shown as " 0s" until a second has passed
    const int64_t step = elapsed_ms >= 3600 * 1000 ? 60 * 1000 : 1000;
    return step - elapsed_ms % step;
}

std::string voice_row_badges(bool own, int voice_mode, bool muted, bool deafened) {
    std::string badges;
    const bool gate_only = own && (voice_mode == 1 || voice_mode == 2);
    if (muted && !gate_only) badges += 'M';
    if (deafened) badges += 'H';
    return badges;
}

float voice_gate_marker_x(float threshold, float width) {
    return 3.0f * threshold > 1.0f ? width : 3.0f * threshold * width;
}

const char* voice_mic_tooltip(bool muted, int voice_mode) {
    if (!muted) return "Mute microphone";
    if (voice_mode == 1) return "Unmute microphone (then PTT key opens mic)";
    if (voice_mode == 2) return "Unmute microphone (lets VAD transmit)";
    return "Unmute microphone";
}

void voice_panel_toggle_mute(AppState& state, NetworkClient& net, VoiceClient& voice) {
    const bool muted = !voice.muted.load();
    voice.muted.exchange(muted);
    net.send(MessageType::VoiceStateRequest, own_state(state, muted, voice.deafened));
}

void voice_panel_toggle_deafen(AppState& state, NetworkClient& net, VoiceClient& voice, const ClientConfig& config) {
    const bool deafened = !voice.deafened.load();
    voice.deafened.exchange(deafened);
    net.send(MessageType::VoiceStateRequest,
             own_state(state, config.voice_mode == 1 ? false : voice.muted.load(), deafened));
}

void voice_panel_leave(AppState& state, NetworkClient& net) {
    net.send(MessageType::VoiceLeaveRequest, VoiceLeaveRequest{state.voice_channel_id});
    state.voice_channel_id = 0;
    state.voice_udp_port = 0;
    state.voice_token = {};
    state.whisper_targets.clear();
}

std::vector<uint32_t> voice_panel_streams(const AppState& state) {
    std::vector<uint32_t> ids;
    for (const auto& [user_id, stream] : state.streams) {
        if (user_id != state.own_user_id) ids.push_back(user_id);
    }
    return ids;
}

void VoicePanel::render(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config,
                        bool* settings_open) {
    if (state.voice_channel_id == 0) return;
    const Theme& theme = state.theme;
    const float s = ui_scale();
    const ImVec2 panel_top = ImGui::GetCursorScreenPos();

    // Header: channel, session time, the two window buttons on the right.
    ImGui::Separator();
    std::string channel_name;
    for (const ChannelInfo& c : state.channels) {
        if (c.id == state.voice_channel_id) {
            channel_name = c.name;
            break;
        }
    }
    // The two window buttons stand right-aligned on the header's line, at a place that depends only
    // on the panel's width: the session time and then the label share what they leave, the label
    // cut (whole in its tooltip). So nothing moves under the pointer while the time grows from
    // "3s" to "1h 2m"; only a panel too narrow for the buttons beside the widest time puts them on
    // a line of their own, for the whole call.
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* fx = config.voice_effects_enabled ? "FX*###voice_fx" : "FX###voice_fx";
    const char* spatial = config.spatial_enabled ? "Spatial*###voice_spatial" : "Spatial###voice_spatial";
    const float buttons = small_button_width(fx) + small_button_width(spatial) + style.ItemSpacing.x;
    const float widest_time = std::max(ImGui::CalcTextSize(" 59m 59s").x, ImGui::CalcTextSize(" 99h 59m").x);
    const float line_x = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool buttons_beside = avail >= widest_time + style.ItemSpacing.x + buttons + 4.0f;
    const float text_room = avail - (buttons_beside ? style.ItemSpacing.x + buttons + 4.0f : 0.0f);

    const int64_t start_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(state.voice_session_start.time_since_epoch()).count();
    const int64_t elapsed_ms = start_ms != 0 ? now_ms() - start_ms : 0;
    const std::string time = start_ms != 0 ? voice_session_time_text(elapsed_ms / 1000) : std::string();
    const float time_w = time.empty() ? 0.0f : style.ItemSpacing.x + ImGui::CalcTextSize(time.c_str()).x;
    const std::string label = "Voice: " + channel_name;
    const std::string shown = bounded_text_fitted(label, std::max(0.0f, text_room - time_w));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeSuccess));
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopStyleColor();
    if (shown != bounded_display_text(label) && ImGui::IsItemHovered()) bounded_tooltip(label);
    if (!time.empty()) {
        ImGui::SameLine();
        own_draw_command();
        ImGui::TextColored(theme.color(ThemeTimestampText), "%s", time.c_str());
        own_draw_command();
        // A quiet call draws nothing else that moves: the next frame comes when the time shown changes.
        state.request_redraw_in(voice_session_time_change_in(elapsed_ms));
    }
    {
        if (buttons_beside) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(line_x + avail - buttons - 4.0f);
        } else if (avail > buttons + 4.0f) {
            ImGui::SetCursorPosX(line_x + avail - buttons - 4.0f);
        }
        // The voice-effects window is drawn by the main window while its flag is set.
        if (small_button_within(fx)) state.voice_effects_panel_open = !state.voice_effects_panel_open;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Voice effects: pitch, reverb, robot, telephone, etc.");
        // A panel narrower than both buttons puts Spatial on the next line rather than past its edge.
        same_line_if_fits(small_button_width(spatial));
        if (small_button_within(spatial)) state.spatial_panel_open = !state.spatial_panel_open;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Spatial audio: position voice participants in 2D");
    }

    // Participants.
    ImGui::Spacing();
    // The list is looked up for every row: leaving (own row) or a menu action can change it.
    for (size_t i = 0;; ++i) {
        const auto* list = channel_participants(state);
        if (!list || i >= list->size()) break;
        render_participant(state, net, voice, config, i);
    }

    if (state.voice_today_sessions > 0) {
        char today[48];
        std::snprintf(today, sizeof today, "Session: %dh %dm", state.voice_today_minutes / 60,
                      state.voice_today_minutes % 60);
        wrapped_text(readable_here(with_alpha(theme.color(ThemeTimestampText), 0.7f)), today);
    }
    render_transmission(state, voice, config);
    render_sharing_and_streams(state, net);

    // The soundboard popup, 420 x 500. The size is given every frame: a popup otherwise sizes
    // itself to its contents each frame but is placed only when it opens, so the upload form grew
    // past the window's bottom edge (the popup opens at its button, low in the window).
    if (ImGui::IsPopupOpen("SoundboardPopup")) ImGui::SetNextWindowSize(ImVec2(420.0f * s, 500.0f * s));
    if (ImGui::BeginPopup("SoundboardPopup")) {
        if (soundboard_contents) soundboard_contents(state, net);
        ImGui::EndPopup();
    }

    ImGui::Spacing();
    ImGui::Separator();
    // Side by side where both labels read whole, else one under the other.
    const bool pair = half_width() >= std::max(button_label_width("Settings"), button_label_width("Disconnect"));
    const float half = pair ? half_width() : -1.0f;
    if (button_within("Settings", ImVec2(half, 0)) && settings_open) *settings_open = !*settings_open;
    if (pair) ImGui::SameLine();
    push_danger(theme);
    if (button_within("Disconnect", ImVec2(half, 0))) state.disconnect_requested = true;
    ImGui::PopStyleColor(3);

    if (config.retro_voice_style) {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float bottom = w->Pos.y + w->Size.y;
        for (float y = std::min(panel_top.y, w->Pos.y + w->Size.y); y < bottom; y += 3.0f) {
            dl->AddLine(ImVec2(w->Pos.x, y), ImVec2(w->Pos.x + w->Size.x, y), IM_COL32(0, 0, 0, 25), 1.0f);
        }
    }
}

void VoicePanel::render_participant(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config,
                                    size_t index) {
    const Theme& theme = state.theme;
    // A copy: the context menu may change the list (a moderation answer arrives only later, but the
    // row must not hold a reference into a vector something else could replace).
    const VoiceParticipant p = channel_participants(state)->at(index);
    const bool own = p.user_id == state.own_user_id;
    const bool whispering = is_whispering(state, p.user_id);
    ImGui::PushID(static_cast<int>(p.user_id));

    draw_participant_avatar(state, net, p, whispering, config.reduce_motion, config.retro_voice_style);

    if (state.streams.contains(p.user_id)) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float fs = ImGui::GetFontSize();
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4.0f, at.y + fs / 2.0f), 4.0f, rgba(255, 50, 50));
        ImGui::Dummy(ImVec2(10.0f * ui_scale(), fs));
        ImGui::SameLine();
    }

    const std::string badges = own ? voice_row_badges(true, config.voice_mode, voice.muted, voice.deafened)
                                   : voice_row_badges(false, config.voice_mode, p.muted, p.deafened);
    // Beside the avatar a row's text needs the start of the name (with " (you)" on the own row) and
    // both badges; in a column squeezed below that (a small window at a large scale) the text takes
    // the whole line under the avatar instead of running past the column's edge. Decided from the
    // widest text, not from the badges shown now, so that muting never moves the row's buttons.
    const float badge_w = 4.0f + ImGui::CalcTextSize("M").x;
    const float widest_text = own ? own_row_text_width() : name_start_width() + 2.0f * badge_w;
    const bool text_below = ImGui::GetContentRegionAvail().x < widest_text;
    if (text_below) ImGui::NewLine();
    // The own row's buttons stand beside its text, or on lines of their own below it in a sidebar
    // too narrow for that: decided from the row's widest text, not from the badges shown now.
    const float buttons_room = ImGui::GetStyle().ItemSpacing.x + own_buttons_width() + 4.0f;
    const bool buttons_beside = own && ImGui::GetContentRegionAvail().x >= own_row_text_width() + buttons_room;
    // The name gives way to what follows it on the line (" (you)" or the volume, the badges and the
    // own row's buttons): cut to the room they leave, whole in a tooltip (on another's row, in the
    // user's card). On a line of its own it keeps no more than what the line leaves it.
    const float badges_w =
        static_cast<float>(badges.size()) * badge_w + (whispering ? 4.0f + ImGui::CalcTextSize("W").x : 0.0f);
    auto name_room = [&](const std::string& after) {
        const float room = ImGui::GetContentRegionAvail().x - badges_w - (buttons_beside ? buttons_room : 0.0f) -
                           ImGui::CalcTextSize(after.c_str()).x;
        return std::max(text_below ? 0.0f : name_start_width(), room);
    };
    // A line of its own too narrow to leave the name a letter beside " (you)" and both badges puts
    // "(you)" on the next line, so that the name keeps its start (again from widths alone).
    const std::string letter_cut = std::string("M") + std::string(DRAWN_TEXT_CUT_MARK);
    const bool you_below = own && text_below &&
                           ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(" (you)").x + 2.0f * badge_w +
                                                                  ImGui::CalcTextSize(letter_cut.c_str()).x;
    if (own) {
        const std::string you = you_below ? "" : " (you)";
        const std::string shown = bounded_text_fitted(p.username, name_room(you)) + you;
        ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
        if (shown != bounded_display_text(p.username) + you && ImGui::IsItemHovered()) bounded_tooltip(p.username);
        const std::string menu = "##ctx_voice_self_" + std::to_string(p.user_id);
        show_user_context_menu(menu.c_str(), p.user_id, p.username, state, net, config, 1);
    } else {
        std::string name = p.username;
        if (auto n = config.nickname.find(p.username); n != config.nickname.end() && !n->second.empty()) name = n->second;
        std::string volume;
        if (auto vol = config.uservol.find(p.username); vol != config.uservol.end() && vol->second != 1.0f) {
            char text[32];
            std::snprintf(text, sizeof text, " (%.0f%%)", static_cast<double>(vol->second * 100.0f));
            volume = text;
        }
        const std::string shown = bounded_text_fitted(name, name_room(volume)) + volume;
        ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
        show_user_tooltip(p.user_id, p.username, state, net);
        const std::string menu = "##ctx_voice_" + std::to_string(p.user_id);
        show_user_context_menu(menu.c_str(), p.user_id, p.username, state, net, config, 0);
    }

    for (char b : badges) {
        const char letter[2] = {b, 0};
        struck_badge(letter, theme);
    }
    if (whispering) {
        ImGui::SameLine(0, 4);
        ImGui::TextColored(theme.color(ThemeWhisperAccent), "W");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Whispering");
    }

    if (you_below) ImGui::TextUnformatted("(you)");
    if (own) {
        const float B = own_button_side();
        const float total = own_buttons_width();
        // Beside the text at the row's right end; else from the next line on, right-aligned where all
        // three fit on it, and where not even that, each following on the line while it fits.
        if (buttons_beside) ImGui::SameLine();
        const float avail = ImGui::GetContentRegionAvail().x;
        if (avail > total + 4.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - total - 2.0f);
        const bool muted = voice.muted;
        if (draw_voice_icon_button("##voice_mic", muted ? VoiceIcon::MicrophoneMuted : VoiceIcon::Microphone, muted,
                                   theme, voice_mic_tooltip(muted, config.voice_mode), B)) {
            voice_panel_toggle_mute(state, net, voice);
        }
        same_line_if_fits(B);
        const bool deafened = voice.deafened;
        if (draw_voice_icon_button("##voice_headphones",
                                   deafened ? VoiceIcon::HeadphonesDeafened : VoiceIcon::Headphones, deafened, theme,
                                   deafened ? "Undeafen" : "Deafen", B)) {
            voice_panel_toggle_deafen(state, net, voice, config);
        }
        same_line_if_fits(B);
        if (draw_voice_icon_button("##voice_leave", VoiceIcon::Leave, true, theme,
                                   "Leave voice channel (instant, no confirmation)", B)) {
            voice_panel_leave(state, net);
        }
    }
    ImGui::PopID();
}

void VoicePanel::render_transmission(AppState& state, VoiceClient& voice, ClientConfig& config) {
    const Theme& theme = state.theme;
    const bool muted = voice.muted;
    bool meter = !muted;
    if (config.voice_mode == 1) {
        const auto* list = channel_participants(state);
        bool others = false;
        if (list) {
            for (const VoiceParticipant& p : *list) others |= p.user_id != state.own_user_id;
        }
        if (config.whisper_key != 0 && state.whisper_targets.empty() && others) {
            // Wider than a sidebar at its usual width: wrapped, so the end of the sentence is read.
            ImGui::PushStyleColor(ImGuiCol_Text, readable_here(with_alpha(theme.color(ThemeTimestampText), 0.65f)));
            ImGui::TextWrapped("Tip: right-click a user to set a whisper target");
            ImGui::PopStyleColor();
        }
        if (!state.whisper_targets.empty()) {
            // A band as tall as what it holds: the names follow each other while they fit on the
            // line and wrap after that, and the button stays within the column (its label cut where
            // the column is narrower), at any scale. The band's fill goes under its content when
            // the content's size is known.
            const ImVec4 accent = theme.color(ThemeWhisperAccent);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            ImDrawListSplitter layers;
            layers.Split(draw, 2);
            layers.SetCurrentChannel(draw, 1);
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float band_w = ImGui::GetContentRegionAvail().x;
            ImGui::BeginGroup();
            wrapped_text(accent, "Whispering to:");
            // After a label that took more than a line the names start on the next one.
            bool beside = ImGui::GetItemRectSize().y <= ImGui::GetTextLineHeight() + 0.5f;
            if (list) {
                for (const VoiceParticipant& p : *list) {
                    if (!state.whisper_targets.contains(p.user_id)) continue;
                    // A name longer than the band is cut to it.
                    const std::string name = bounded_text_fitted(one_line(p.username), band_w);
                    if (beside) same_line_if_fits(ImGui::CalcTextSize(name.c_str()).x);
                    beside = true;
                    ImGui::TextUnformatted(name.c_str(), name.c_str() + name.size());
                }
            }
            if (small_button_within("Clear whisper targets")) state.whisper_targets.clear();
            ImGui::EndGroup();
            layers.SetCurrentChannel(draw, 0);
            const ImVec4 fill(accent.x / 2, accent.y / 2, accent.z / 2, 0.4f);
            draw->AddRectFilled(top, ImVec2(top.x + band_w, ImGui::GetItemRectMax().y),
                                ImGui::ColorConvertFloat4ToU32(fill));
            layers.Merge(draw);
        }
        if (config.ptt_key == 0) {
            wrapped_text(theme.color(ThemeWarning), "No PTT key bound! Set one in Settings.");
        } else {
            // The settings page's name of the binding: a mouse button (1001..1005) has no scancode name.
            wrapped_text(readable_here(with_alpha(theme.color(ThemeTimestampText), 0.7f)),
                         "PTT: " + voice_key_text(config.ptt_key));
        }
        meter = true;
    } else if (config.voice_mode == 2) {
        wrapped_text(readable_here(with_alpha(theme.color(ThemeTimestampText), 0.7f)), "Voice Activity");
    }
    // The meter's line and the "TRANSMITTING" line below it keep their room whether they show
    // anything or not (muted, silent): the panel stands at the sidebar's bottom, so a line that came
    // and went with a click on mute moved every control above it under the pointer.
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 transmitting_line(std::min(W, ImGui::CalcTextSize("TRANSMITTING").x), ImGui::GetTextLineHeight());
    if (!meter) {
        ImGui::Dummy(ImVec2(W, 6));
        ImGui::Dummy(transmitting_line);
        return;
    }

    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    own_draw_command();
    dl->AddRectFilled(at, ImVec2(at.x + W, at.y + 6), rgba(40, 40, 40), 2.0f);
    const float level = voice.level;
    const bool transmitting = voice.transmitting;
    if (level * W > 1.0f) {
        dl->AddRectFilled(at, ImVec2(at.x + level * W, at.y + 6),
                          transmitting ? rgba(60, 200, 80) : rgba(100, 100, 100), 2.0f);
    }
    const float threshold = voice.gate_threshold;
    if (threshold > 0.0f) {
        const float x = at.x + voice_gate_marker_x(threshold, W);
        dl->AddLine(ImVec2(x, at.y), ImVec2(x, at.y + 6), rgba(255, 200, 50, 200), 1.5f);
    }
    own_draw_command();
    ImGui::Dummy(ImVec2(W, 6));
    if (transmitting) {
        word_within(theme.color(ThemeTransmitting), "TRANSMITTING");
    } else {
        ImGui::Dummy(transmitting_line);
    }
}

void VoicePanel::render_sharing_and_streams(AppState& state, NetworkClient& net) {
    const Theme& theme = state.theme;
    ImGui::Spacing();
    ImGui::Separator();
    bool open_soundboard = false;
    // The row's two buttons side by side where their labels read whole, else one under the other.
    const bool pair = half_width() >= sharing_button_width();
    const float half = pair ? half_width() : -1.0f;
    if (state.own_stream_active) {
        push_danger(theme);
        if (button_within("Stop Sharing", ImVec2(half, 0))) {
            net.send(MessageType::StopVideoStreamRequest, StopVideoStreamRequest{state.voice_channel_id});
            state.own_stream_active = false;
        }
        ImGui::PopStyleColor(3);
        if (pair) ImGui::SameLine();
        if (button_within(state.preview_visible ? "Hide Preview" : "Show Preview", ImVec2(half, 0))) {
            state.preview_toggle_requested = true;
        }
        if (state.own_stream_active && button_within("Soundboard", ImVec2(-1, 0))) open_soundboard = true;
    } else {
        if (button_within("Share Screen", ImVec2(half, 0))) state.screen_share_dialog_requested = true;
        if (pair) ImGui::SameLine();
        if (button_within("Soundboard", ImVec2(half, 0))) open_soundboard = true;
    }
    if (open_soundboard) ImGui::OpenPopup("SoundboardPopup");

    if (state.streams.empty()) return;
    ImGui::Spacing();
    wrapped_text(theme.color(ThemeInfo), "Live Streams:");
    for (uint32_t id : voice_panel_streams(state)) {
        StreamInfo& stream = state.streams.at(id);
        ImGui::PushID(static_cast<int>(id));
        char size[32];
        std::snprintf(size, sizeof size, " (%ux%u)", unsigned(stream.width), unsigned(stream.height));
        wrapped_text(ImGui::GetStyleColorVec4(ImGuiCol_Text), one_line(bounded_name(stream.username)) + size);
        // Each control continues the line where it fits, else starts the next: a narrow sidebar
        // does not scroll sideways.
        const bool watched = state.auto_rewatch_users.contains(id);
        same_line_if_fits(small_button_width(watched ? "Stop" : "Watch"));
        if (watched) {
            push_danger(theme);
            if (small_button_within("Stop")) state.stop_watching_user_id = id;
            ImGui::PopStyleColor(3);
            if (stream.has_audio) {
                ImGui::Indent(16);
                if (small_button_within(stream.muted ? "Unmute" : "Mute")) stream.muted = !stream.muted;
                // The volume takes 100 pixels, or the line's width where that is less.
                same_line_if_fits(std::min(100.0f, ImGui::GetContentRegionAvail().x));
                float percent = stream.volume * 100.0f;
                ImGui::SetNextItemWidth(std::min(100.0f, ImGui::GetContentRegionAvail().x));
                if (ImGui::SliderFloat("##vol", &percent, 0.0f, 200.0f, "%.0f%%")) stream.volume = percent / 100.0f;
                ImGui::Unindent(16);
            }
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeAccentButton));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemeAccentButtonHovered));
            if (small_button_within("Watch"))
                net.send(MessageType::WatchVideoStreamRequest, WatchVideoStreamRequest{id});
            ImGui::PopStyleColor(2);
        }
        ImGui::PopID();
    }
}

}  // namespace zenth::client
