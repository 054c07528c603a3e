#include "client/ui/sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "client/admin/admin_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/navigation.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/user_menu.hpp"
#include "client/ui/voice_panel.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr size_t GROUP_KEY_SIZE = 32;
// The own-user bar's least height (scaled): what its separator, name line and button row take at
// the default style, with room to spare.
constexpr float OWN_BAR_HEIGHT = 55.0f;
constexpr float BANNER_MAX_HEIGHT = 120.0f;

const char* const KIND_LABELS[] = {"Text", "Voice", "Voice + Text", "Announcements", "Media", "Forum", "Spoiler"};

// The height of the own-user bar at the bottom of the current window: its separator, the name line,
// the button row and the window's bottom padding, in the font and style in use (all of them grow
// with the interface scale); never less than OWN_BAR_HEIGHT scaled.
// Whether "Settings" and "Disconnect" read whole side by side in the current window; else each
// takes a line of its own.
bool own_buttons_side_by_side() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float half = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) * 0.5f;
    return half >= std::max(ImGui::CalcTextSize("Settings").x, ImGui::CalcTextSize("Disconnect").x) +
                       2.0f * style.FramePadding.x;
}

float own_bar_height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = own_buttons_side_by_side() ? ImGui::GetFrameHeight()
                                                     : ImGui::GetFrameHeightWithSpacing() + ImGui::GetFrameHeight();
    const float needed = 1.0f + style.ItemSpacing.y + ImGui::GetTextLineHeightWithSpacing() + buttons +
                         ImGui::GetCurrentWindow()->WindowPadding.y;
    return std::max(OWN_BAR_HEIGHT * ui_scale(), needed);
}

ImTextureID current_frame(const AnimatedTexture& animation, AppState& state) {
    state.redraw_requested = true;
    return animation.texture_at(static_cast<int>(SDL_GetTicks()));
}

}  // namespace

bool valid_channel_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
               c == '_';
    });
}

std::string dms_tab_label(const AppState& state) {
    const size_t n = static_cast<size_t>(std::count_if(state.friends.begin(), state.friends.end(),
                                                       [](const FriendInfo& f) { return f.status == 1; })) +
                     state.friend_requests.size();
    return n == 0 ? std::string("DMs") : "DMs (" + std::to_string(n) + ")";
}

float sidebar_min_width(const AppState& state) {
    const ImGuiStyle& style = ImGui::GetStyle();
    auto button = [&](const char* label) { return ImGui::CalcTextSize(label).x + style.FramePadding.x * 2; };
    const std::string dms = dms_tab_label(state);
    float tabs = button("Channels") + style.ItemInnerSpacing.x + button(dms.c_str());
    if (admin_tab_offered(state.own_permissions, state.is_owner)) tabs += style.ItemInnerSpacing.x + button("Admin");
    // The own-user bar lays its two buttons out at half the width each.
    const float half = std::max(button("Settings"), button("Disconnect"));
    // In a call, the voice panel's rows below the list (0 outside one).
    const float content = std::max({tabs, 2.0f * half + style.ItemSpacing.x, voice_panel_min_width(state)});
    // The column is a bordered child: its padding and border on both sides, and a pixel to spare.
    return content + 2.0f * (style.WindowPadding.x + style.ChildBorderSize) + 1.0f;
}

float Sidebar::tab_list_min_height() { return 3.0f * ImGui::GetFrameHeightWithSpacing(); }

std::string bell_label(uint32_t unread) {
    if (unread == 0) return "Bell";
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Bell (%u)", unread);
    return buffer;
}

BannerSize banner_size(int image_width, int image_height, float available_width) {
    if (image_width <= 0) return {};
    const float h = available_width * static_cast<float>(image_height) / static_cast<float>(image_width);
    return {available_width, std::min(h, BANNER_MAX_HEIGHT)};
}

CreateChannelRequest build_create_channel_request(AppState& state, const std::string& name, int kind,
                                                  bool encrypted, const std::vector<uint32_t>& members,
                                                  std::vector<uint8_t>& group_key) {
    CreateChannelRequest req;
    req.name = name;
    req.kind = static_cast<uint8_t>(kind);
    req.is_encrypted = encrypted;
    group_key.clear();
    if (!encrypted) return req;
    group_key.resize(GROUP_KEY_SIZE);
    random_bytes(group_key.data(), static_cast<int>(group_key.size()));
    req.member_ids = members;
    for (uint32_t id : members) {
        const FriendInfo* f = state.find_friend(id);
        const std::vector<uint8_t> peer = f ? f->public_key : std::vector<uint8_t>{};
        // A member whose key cannot be wrapped keeps its index with an empty entry.
        req.wrapped_keys.push_back(wrap_group_key(group_key, state.identity_keys.private_key, peer));
    }
    // The creator is a key holder too: the server keeps her copy, wrapped for her own identity key,
    // and hands it back in every channel list, so the key outlives this session (and she can still
    // add members after a restart).
    const bool own_listed = std::find(members.begin(), members.end(), state.own_user_id) != members.end();
    if (state.own_user_id != 0 && !own_listed) {
        std::vector<uint8_t> own_copy =
            wrap_group_key(group_key, state.identity_keys.private_key, state.identity_keys.public_key);
        if (!own_copy.empty()) {
            req.member_ids.push_back(state.own_user_id);
            req.wrapped_keys.push_back(std::move(own_copy));
        }
    }
    return req;
}

void Sidebar::render_header(AppState& state) {
    const Theme& theme = state.theme;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float s = ui_scale();
    if (state.server_icon.texture != nullptr) {
        ImTextureID tex = state.server_icon.texture;
        if (state.server_icon.animated) tex = current_frame(state.server_icon.animation, state);
        ImGui::Image(tex, ImVec2(28 * s, 28 * s));
        ImGui::SameLine(0, 6);
    }

    // The name takes what its line leaves: the server browser button after it, the rules button when
    // it fits beside the whole name, and the bell at the right edge. A longer name is cut with an
    // ellipsis (the whole name in its tooltip) instead of running under the buttons, so every
    // button stays whole and in reach at any scale.
    const std::string name = state.server_name.empty() ? std::string("Vyn") : one_line(state.server_name);
    // The content's right edge: within the padding and left of a scrollbar when the list shows one.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float spacing = style.ItemSpacing.x;
    const uint32_t unread = state.unread_notification_count();
    const std::string bell = bell_label(unread);
    const float switch_w = small_button_width("...");
    // The bell's room is that of its widest usual label, so the name does not move as notifications come.
    const float bell_w = std::max(small_button_width("Bell (99)"), small_button_width(bell.c_str()));
    const float rules_w = state.rules_text.empty() ? 0.0f : small_button_width("Rules") + spacing;
    const float name_x = ImGui::GetCursorPosX();
    const float name_w = bounded_text_size(name).x;
    // The rules button (and the bell after it) moves to a second line when the whole name leaves no
    // room for it on the first.
    const bool rules_wrap =
        rules_w > 0.0f && name_x + name_w + spacing + switch_w + spacing + rules_w + bell_w > right;
    const float room = right - name_x - spacing - switch_w - (rules_wrap ? 0.0f : spacing + rules_w + bell_w);
    const std::string shown = bounded_text_fitted(name, std::max(0.0f, room));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemeInfo));
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopStyleColor();
    if (shown != bounded_display_text(name) && ImGui::IsItemHovered()) bounded_tooltip(name);
    // In a column too narrow for the buttons after what is left of the name, each that does not fit
    // on the line starts the next one instead of running past the column's edge.
    same_line_if_fits(switch_w);
    if (small_button_within("...##switch_server")) state.server_browser_open = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Server browser");

    if (!state.rules_text.empty()) {
        if (!rules_wrap) same_line_if_fits(small_button_width("Rules"));  // else the cursor stands on the next line
        if (small_button_within("Rules##server_rules")) state.rules_window_open = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Server rules");
    }

    same_line_if_fits(small_button_width(bell.c_str()));
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - small_button_width(bell.c_str())));
    if (unread > 0) {
        ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.7f, 0.15f, 0.15f, 1.0f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(0.85f, 0.2f, 0.2f, 1.0f)));
    }
    if (small_button_within(bell.c_str())) notifications_open = !notifications_open;
    if (unread > 0) ImGui::PopStyleColor(2);
    ImGui::Separator();

    const ServerBannerRecord& banner = state.server_banner;
    if (banner.texture != nullptr && banner.width > 0) {
        const BannerSize size = banner_size(banner.width, banner.height, ImGui::GetContentRegionAvail().x);
        ImTextureID tex = banner.texture;
        if (banner.animated) tex = current_frame(banner.animation, state);
        ImGui::Image(tex, ImVec2(size.width, size.height));
    }
}

void Sidebar::render(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open) {
    const Theme& theme = state.theme;
    render_header(state);

    const bool own_bar = state.voice_channel_id == 0;
    if (ImGui::BeginTabBar("##SidebarTabs")) {
        ImGuiTabItemFlags channels_flags = 0;
        if (state.select_channels_tab) {
            state.select_channels_tab = false;
            channels_flags = ImGuiTabItemFlags_SetSelected;
        }
        // The tab bodies scroll in a region of their own, so that the own-user bar stays at the bottom.
        const float bar_h = own_bar ? own_bar_height() : 0.0f;
        const float body_h = std::max(tab_list_min_height(), ImGui::GetContentRegionAvail().y - bar_h);
        // What the region needs besides the list, for the height the main window gives it next.
        const float chrome = ImGui::GetCursorPosY() + bar_h;
        if (chrome != chrome_height_) state.redraw_requested = true;
        chrome_height_ = chrome;
        if (ImGui::BeginTabItem("Channels", nullptr, channels_flags)) {
            state.dm_mode = false;
            state.show_admin = false;
            if (ImGui::BeginChild("##channels_body", ImVec2(0, body_h), false))
                render_channel_list(state, net, config);
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
        ImGuiTabItemFlags dms_flags = 0;
        if (state.select_dms_tab) {
            state.select_dms_tab = false;
            dms_flags = ImGuiTabItemFlags_SetSelected;
        }
        // A fixed identity behind the visible count.
        const std::string dms = dms_tab_label(state) + "###dms";
        if (ImGui::BeginTabItem(dms.c_str(), nullptr, dms_flags)) {
            state.dm_mode = true;
            state.show_admin = false;
            if (ImGui::BeginChild("##dms_body", ImVec2(0, body_h), false))
                render_conversation_list(state, net, config);
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
        if (admin_tab_offered(state.own_permissions, state.is_owner) && ImGui::BeginTabItem("Admin")) {
            state.dm_mode = false;
            state.show_admin = true;
            ImGui::TextColored(theme.color(ThemeSectionLabel), "ADMIN PANEL");
            ImGui::TextColored(theme.color(ThemeTimestampText), "Use center panel");
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }

    if (own_bar) render_own_bar(state, net, config, settings_open);
    if (notifications_open) render_notifications(state);
    render_create_dialog(state, net);
}

void Sidebar::render_own_bar(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open) {
    ImGui::SetCursorPosY(ImGui::GetWindowHeight() - own_bar_height());
    ImGui::Separator();
    bounded_text_coloured(state.theme.color(ThemeSuccess), one_line(state.own_username));
    show_user_context_menu("##ctx_sidebar_self", state.own_user_id, state.own_username, state, net, config, 0);
    // Side by side where both labels read whole, else one under the other across the column.
    const bool side_by_side = own_buttons_side_by_side();
    const float w = side_by_side ? (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f : -1.0f;
    if (button_within("Settings", ImVec2(w, 0)) && settings_open != nullptr) *settings_open = !*settings_open;
    if (side_by_side) ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeDangerButton));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, state.theme.color(ThemeDangerButtonHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, state.theme.color(ThemeDangerButtonActive));
    if (button_within("Disconnect", ImVec2(w, 0))) state.disconnect_requested = true;
    ImGui::PopStyleColor(3);
}

void Sidebar::render_create_dialog(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    if (create_channel_requested) {
        ImGui::OpenPopup("Create Channel");
        create_channel_requested = false;
    }
    if (!ImGui::BeginPopupModal("Create Channel", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Channel Name:");
    input_text("##name", create_name, sizeof(create_name));
    const std::string name = create_name;
    const bool valid = valid_channel_name(name);
    if (!valid && !name.empty())
        ImGui::TextColored(state.theme.color(ThemeError), "Only letters, numbers, spaces, - and _ allowed");
    ImGui::TextUnformatted("Type:");
    for (int k = 0; k < 7; ++k) {
        if (k != 0 && k != 3) ImGui::SameLine();
        ImGui::RadioButton(KIND_LABELS[k], &create_kind, k);
    }
    ImGui::Checkbox("Encrypted (E2E)", &create_encrypted);
    if (create_encrypted) {
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "No history stored on server.");
        ImGui::Separator();
        ImGui::TextUnformatted("Select members:");
        for (const FriendInfo& f : state.friends) {
            if (f.status != 2 || f.public_key.empty()) continue;
            ImGui::PushID(static_cast<int>(f.user_id));
            bool ticked = std::find(create_members.begin(), create_members.end(), f.user_id) != create_members.end();
            if (ImGui::Checkbox(f.username.c_str(), &ticked)) {
                if (ticked) create_members.push_back(f.user_id);
                else create_members.erase(std::remove(create_members.begin(), create_members.end(), f.user_id),
                                          create_members.end());
            }
            ImGui::PopID();
        }
    }
    ImGui::Spacing();
    ImGui::BeginDisabled(!valid);
    if (ImGui::Button("Create", ImVec2(120 * s, 0))) {
        std::vector<uint8_t> group_key;
        const CreateChannelRequest req =
            build_create_channel_request(state, name, create_kind, create_encrypted, create_members, group_key);
        // Kept until the server names the new channel (its own wrapped copy comes back with later lists).
        if (!group_key.empty()) state.pending_channel_key = group_key;
        net.send(MessageType::CreateChannelRequest, req);
        state.need_channel_list = true;
        create_members.clear();
        create_encrypted = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120 * s, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace zenth::client
