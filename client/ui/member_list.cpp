/*
 * Draws a row for the listed users, then a second section for the participants of the current
 * voice channel when it has some. Small functions without state of their own derive the presence
 * look, name colour and icon role from AppState and the config. The render method hands the rows
 * the list clipper asks for to member_row, which merges those results into one ImGui group. The
 * tooltip and menu calls follow directly after that group closes, so they refer to the row as one
 * item.
 */
#include "client/ui/member_list.hpp"

#include <SDL.h>

#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/security/lookalike.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/user_menu.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Linear search in which the first entry with the id wins; null when there is none. The pointer
// refers into state.users and must not be kept past a change of that vector.
const UserInfo* first_user(const AppState& state, uint32_t user_id) {
    for (const UserInfo& u : state.users)
        if (u.user_id == user_id) return &u;
    return nullptr;
}

}  // namespace

// The blend is the weight of the dot colour in the name, so 0 leaves the name colour as it is.
// Value 3 and unknown values share the offline look.
PresenceLook presence_look(uint8_t presence, const Theme& theme) {
    switch (presence) {
        case 0: return {theme.color(ThemePresenceOnline), 0.0f};
        case 1: return {theme.color(ThemePresenceIdle), 0.25f};
        case 2: return {theme.color(ThemePresenceDnd), 0.2f};
        case 4: return {theme.color(ThemePresenceLurking), 0.25f};
        default: return {theme.color(ThemePresenceOffline), 0.0f};
    }
}

// An entry with another status does not end the search, so a later entry for the same user with
// status 2 still counts.
bool is_friend(const AppState& state, uint32_t user_id) {
    for (const FriendInfo& f : state.friends)
        if (f.user_id == user_id && f.status == 2) return true;
    return false;
}

// The friend colour goes before the highlight, and the highlight before the muted default. A
// negative friend_color_r switches the friend colour off; green and blue are not tested.
ImVec4 member_name_colour(const AppState& state, const ClientConfig& config, const UserInfo& user) {
    ImVec4 c;
    if (is_friend(state, user.user_id) && config.friend_color_r >= 0.0f)
        c = ImVec4(config.friend_color_r, config.friend_color_g, config.friend_color_b, 1.0f);
    else if (user.flag_a)  // the server's name highlight
        // The theme's text colour, near-white in Dark: a fixed near-white vanished on Light's pale list.
        c = state.theme.color(ThemeText);
    else
        c = state.theme.color(ThemeTimestampText);
    const PresenceLook look = presence_look(user.presence, state.theme);
    if (look.blend > 0) {
        const float w = look.blend;
        // Linear mix of name and dot, keeping the name's alpha. With weight 0.25, a name channel
        // of 0.8 and a dot channel of 0.4 give 0.8 * 0.75 + 0.4 * 0.25 = 0.7.
        c = ImVec4(c.x * (1 - w) + look.dot.x * w, c.y * (1 - w) + look.dot.y * w, c.z * (1 - w) + look.dot.z * w, c.w);
    }
    return c;
}

uint32_t member_icon_role(const AppState& state, uint32_t user_id) {
    if (state.role_icons.empty()) return 0;
    const UserRoles* held = nullptr;
    for (const UserRoles& r : state.role_members) {
        if (r.user_id == user_id) {
            held = &r;
            break;
        }
    }
    if (held == nullptr) return 0;
    uint32_t chosen = 0;
    uint32_t best = 0;
    for (uint32_t role_id : held->role_ids) {
        auto icon = state.role_icons.find(role_id);
        // A role without a loaded texture is passed over, so a lower role that has one can still
        // supply the icon.
        if (icon == state.role_icons.end() || icon->second.texture == nullptr) continue;
        for (const RoleInfo& role : state.roles) {
            // Comparing with >= lets a role at position 0 win against the initial best of 0. For
            // held roles at positions 3, 5 and 5 the third is chosen. An id missing from
            // state.roles is never chosen.
            if (role.role_id == role_id && role.position >= best) {
                best = role.position;
                chosen = role_id;
            }
        }
    }
    return chosen;
}

void MemberList::member_row(AppState& state, NetworkClient& net, ClientConfig& config, const UserInfo& user) {
    const Theme& theme = state.theme;
    const float s = ui_scale();
    // The friend colour is the user's own choice, often made on another theme: like its preview on the
    // Appearance page it is darkened or lightened where it would not read on the list.
    const bool friend_row = is_friend(state, user.user_id);
    const ImVec4 chosen = member_name_colour(state, config, user);
    const ImVec4 name_colour = friend_row ? readable_here(chosen) : chosen;
    const PresenceLook look = presence_look(user.presence, theme);

    // Keeps the ImGui ids of the rows apart; the PopID at the end of the method must stay paired
    // with it.
    ImGui::PushID(static_cast<int>(user.user_id));
    ImGui::BeginGroup();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float font_h = ImGui::GetFontSize();
    // The draw list paints without moving the cursor, so the Dummy below reserves the space. The
    // dot spans 0 to 8 and the Dummy 10, both scaled: at scale 1.5 that is a 12 pixel dot in a 15
    // pixel slot.
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 4 * s, p.y + font_h * 0.5f), 4 * s,
                                                ImGui::GetColorU32(look.dot));
    ImGui::Dummy(ImVec2(10 * s, font_h));
    ImGui::SameLine(0, 4);
    auto nick = config.nickname.find(user.username);
    // Nicknames are keyed by username, not by user id. An empty nickname counts as none, which
    // keeps the row from showing a blank name.
    if (nick != config.nickname.end() && !nick->second.empty()) {
        bounded_text_coloured(name_colour, nick->second);
        ImGui::SameLine(0, 4);
        bounded_text_coloured(theme.color(ThemeMutedText), "(" + bounded_name(user.username) + ")");
    } else {
        bounded_text_coloured(name_colour, user.username);
    }
    if (const uint32_t role_id = member_icon_role(state, user.user_id); role_id != 0) {
        // The index operator inserts nothing here, because member_icon_role returns a non-zero id
        // only after finding it in this map.
        const RoleIconTextures& icon = state.role_icons[role_id];
        ImTextureID tex = icon.texture;
        if (icon.animated) {
            tex = icon.animation.texture_at(static_cast<int>(SDL_GetTicks()));
            // The frame is picked from the clock, so another redraw is requested to let the
            // animation advance without user input.
            state.redraw_requested = true;
        }
        ImGui::SameLine(0, 4);
        ImGui::Image(tex, ImVec2(16 * s, 16 * s));
    }
    if (friend_row) {
        ImGui::SameLine();
        ImGui::TextColored(theme.color(ThemeTimestampText), "(friend)");
    }
    ImGui::EndGroup();
    show_user_tooltip(user.user_id, user.username, state, net);
    show_user_context_menu(("##ctx_user_" + std::to_string(user.user_id)).c_str(), user.user_id, user.username, state,
                           net, config, 0);
    render_lookalike_warning(state, user.user_id, user.username);
    // Users with an avatar or a bio get the hover card instead of the plain status tooltip.
    if (!user.custom_status.empty() && state.avatars.count(user.user_id) == 0 && ImGui::IsItemHovered()) {
        // Bio and avatar flag are read from the first entry with this id, which can differ from
        // the drawn row if the list holds the id twice.
        const UserInfo* first = first_user(state, user.user_id);
        if (first != nullptr && first->bio.empty() && !first->has_avatar)
            bounded_tooltip(user.custom_status);
    }
    ImGui::PopID();
}

void MemberList::render(AppState& state, NetworkClient& net, ClientConfig& config) {
    const Theme& theme = state.theme;
    // Reset before anything can return, so an empty list reports 0 rows instead of the previous
    // frame's count.
    rows_drawn_ = 0;
    // The section titles wrap in a narrow list (at large scales) rather than run past its edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(theme.color(ThemeSectionLabel), "ONLINE \xE2\x80\x94 %d", static_cast<int>(state.users.size()));
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    // With no entries the user's own name stands in, so the section is not blank.
    if (state.users.empty()) {
        bounded_text_coloured(theme.color(ThemeSuccess), one_line(state.own_username));
    } else {
        // Copied: a hover card may not change the list, but the row must not outlive a replaced vector.
        ImGuiListClipper clipper;
        // No item height is passed, so the clipper measures the first row and places the others by
        // it. Rows must therefore share one height, or the scroll range and the visible slice
        // drift.
        clipper.Begin(static_cast<int>(state.users.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const UserInfo user = state.users[static_cast<size_t>(i)];
                member_row(state, net, config, user);
                ++rows_drawn_;
            }
        }
        clipper.End();
    }

    if (state.voice_channel_id == 0) return;
    auto voice = state.voice_participants.find(state.voice_channel_id);
    if (voice == state.voice_participants.end() || voice->second.empty()) return;
    // Copied because the tooltip and menu calls in the loop receive the state as mutable; the
    // loop's references stay valid even if the participant list is replaced.
    const std::vector<VoiceParticipant> participants = voice->second;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(theme.color(ThemeSectionLabel), "IN VOICE \xE2\x80\x94 %d", static_cast<int>(participants.size()));
    ImGui::PopTextWrapPos();
    for (const VoiceParticipant& p : participants) {
        // The state colours are bright for a dark list: each is darkened where it would not read.
        ImVec4 c = theme.color(ThemeSuccess);
        // Speaking is tested first, so a participant flagged both speaking and muted is drawn in
        // the speaking colour.
        if (p.speaking) c = ImVec4(0.2f, 1.0f, 0.3f, 1.0f);
        else if (p.muted) c = ImVec4(0.6f, 0.4f, 0.4f, 1.0f);
        c = readable_here(c);
        ImGui::PushID(static_cast<int>(p.user_id));
        ImGui::BeginGroup();
        bounded_text_coloured(c, p.username);
        if (p.speaking) {
            ImGui::SameLine();
            ImGui::TextColored(readable_here(ImVec4(0.3f, 0.85f, 0.4f, 1.0f)), "(speaking)");
        }
        ImGui::EndGroup();
        show_user_tooltip(p.user_id, p.username, state, net);
        // The popup name differs from the one in member_row on purpose: a user shown in both
        // sections pushes the same numeric id twice, and the prefix keeps the two menus apart.
        show_user_context_menu(("##ctx_vusr_" + std::to_string(p.user_id)).c_str(), p.user_id, p.username, state, net,
                               config, 0);
        ImGui::PopID();
    }
}

}  // namespace zenth::client
