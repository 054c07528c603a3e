// The settings window's frame: page table, navigation, search, dispatch, autosave, footer.
#include "client/admin/settings_panel.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

const char* const SETTINGS_PAGE_NAMES[SettingsPageCount] = {
    "Voice & Video", "Notifications",      "Appearance", "Chat & Media", "My Account",
    "Privacy & Safety", "Keyboard Shortcuts", "Soundboard", "System",       "About",
};
const int SETTINGS_PAGE_GROUPS[SettingsPageCount] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};

namespace {

constexpr uint64_t PERM_MANAGE_SOUNDBOARD = 0x2000;
constexpr uint64_t PERM_ADMINISTRATOR = 0x80000000ULL;

std::string lower_ascii(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void settings_page_visibility(bool logged_in, uint64_t own_permissions, bool visible[SettingsPageCount]) {
    for (int i = 0; i < SettingsPageCount; ++i) visible[i] = true;
    visible[PageMyAccount] = logged_in;
    visible[PageSoundboard] =
        logged_in && (own_permissions & (PERM_MANAGE_SOUNDBOARD | PERM_ADMINISTRATOR)) != 0;
}

std::string invite_link(const std::string& host, uint16_t port, const std::string& server_name,
                        const std::string& fingerprint) {
    return format_connect_url(host, port, server_name, fingerprint);
}

SettingsPanel::SettingsPanel() : input(BinderInput::sdl()) {
    save_config = [](const ClientConfig& c) { return c.save(); };
    save_theme = [](const Theme& t, const std::string& path) { return t.save(path); };
    list_devices = [](bool playback) { return AudioDevice::list_devices(playback); };
    read_capture = [this](int16_t* out, int max) { return mic_test_device.read(out, max); };
    run_chooser = [](const std::vector<std::string>& argv) { return run_command_first_line(argv); };
    open_dialog = [](const char* filter, const char* patterns) { return open_file_dialog(filter, patterns); };
    save_dialog = [](const char* filter, const char* patterns, const char* name) {
        return save_file_dialog(filter, patterns, name);
    };
    ticks = [] { return static_cast<uint32_t>(SDL_GetTicks()); };
}

SettingsPanel::~SettingsPanel() {
    if (mic_test_running) mic_test_device.close();
    for (char* b : {disable_password, current_password, new_password, confirm_password}) wipe_buffer(b, 64);
}

bool SettingsPanel::matches_search(const char* text) const {
    if (search_text[0] == '\0') return true;
    return lower_ascii(text).find(lower_ascii(search_text)) != std::string::npos;
}

bool SettingsPanel::section_header(const char* title, const char* keywords) {
    if (search_text[0] != '\0') {
        if (!page_title_matches && !matches_search(title) && !matches_search(keywords)) return false;
        if (!section_shown) {
            ImGui::Spacing();
            ImGui::TextDisabled("%s", SETTINGS_PAGE_NAMES[search_page]);
        }
    }
    section_shown = true;
    ImGui::Spacing();
    imgui_compat::separator_text(title);
    return true;
}

void SettingsPanel::render_page(int page, ClientConfig& config, AppState& state, NetworkClient& net, Theme& theme,
                                bool logged_in) {
    switch (page) {
    case PageVoiceVideo: render_voice_video(config, state, net, logged_in); break;
    case PageNotifications: render_notifications(config, state); break;
    case PageAppearance: render_appearance(config, state, theme); break;
    case PageChatMedia: render_chat_media(config); break;
    case PageMyAccount: render_my_account(state, net); break;
    case PagePrivacySafety: render_privacy_safety(config, state, net, logged_in); break;
    case PageKeyboardShortcuts: render_keyboard_shortcuts(config); break;
    case PageSoundboard: render_soundboard(state, net); break;
    case PageSystem: render_system(config); break;
    case PageAbout:
        if (section_header("Vyn", "about version license credits source build protocol")) render_about_page();
        break;
    default: break;
    }
}

void SettingsPanel::autosave(ClientConfig& config, const Theme& theme) {
    const std::string text = config.to_text();
    if (text != last_saved_text && save_config(config)) last_saved_text = text;
    if (theme_edited && config.theme_preset == "custom") save_theme(theme, "vyn_theme.json");
    theme_edited = false;
}

void SettingsPanel::closing_steps(ClientConfig& config, const Theme& theme) {
    stop_mic_test();
    if (was_open) {
        was_open = false;
        autosave(config, theme);
    }
}

void SettingsPanel::render(bool* open, ClientConfig& config, AppState& state, NetworkClient& net, Theme& theme) {
    if (!*open) {
        closing_steps(config, theme);
        return;
    }
    if (!was_open) {
        was_open = true;
        last_saved_text = config.to_text();
        ImGui::SetNextWindowFocus();
    }
    const float s = ui_scale();
    // The size and place stay inside the main viewport (16 pixels from its edges), also after the
    // main window shrinks, so that the close box and the footer are seen whole.
    const float margin = 16.0f;
    keep_window_inside("Settings", margin);
    // The window takes its size for the scale in use when it first opens and again whenever the
    // scale changes: a size kept from a smaller scale cut the footer's buttons off.
    if (sized_for_scale != s) {
        sized_for_scale = s;
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        const ImVec2 size(std::max(1.0f, std::min(760.0f * s, vp->WorkSize.x - 2.0f * margin)),
                          std::max(1.0f, std::min(560.0f * s, vp->WorkSize.y - 2.0f * margin)));
        // Where Dear ImGui puts a new window, or where the window stands now.
        ImVec2 pos(vp->WorkPos.x + 60.0f, vp->WorkPos.y + 60.0f);
        if (const ImGuiWindow* window = ImGui::FindWindowByName("Settings")) pos = window->Pos;
        pos.x = std::max(vp->WorkPos.x + margin, std::min(pos.x, vp->WorkPos.x + vp->WorkSize.x - margin - size.x));
        pos.y = std::max(vp->WorkPos.y + margin, std::min(pos.y, vp->WorkPos.y + vp->WorkSize.y - margin - size.y));
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
    }
    const bool expanded = ImGui::Begin("Settings", open);
    if (expanded) {
        const bool logged_in = state.connection_state == ConnectionState::LoggedIn ||
                               state.connection_state == ConnectionState::ReconnectWait;
        bool visible[SettingsPageCount];
        settings_page_visibility(logged_in, state.own_permissions, visible);
        if (current_page < 0 || current_page >= SettingsPageCount || !visible[current_page]) current_page = 0;

        const ImGuiStyle& style = ImGui::GetStyle();
        const float footer = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y + 2.0f;
        const float height = ImGui::GetContentRegionAvail().y - footer;

        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f * s, 8.0f * s));
        imgui_compat::begin_child("##settings_nav", ImVec2(180.0f * s, height), true, true);
        ImGui::PopStyleVar();
        ImGui::SetNextItemWidth(-1);
        input_text_with_hint("##settings_filter", "Search settings...", search_text, sizeof(search_text));
        ImGui::Spacing();
        int previous_group = -1;
        for (int page = 0; page < SettingsPageCount; ++page) {
            if (!visible[page]) continue;
            if (previous_group != -1 && previous_group != SETTINGS_PAGE_GROUPS[page]) {
                ImGui::Spacing();
                ImGui::Separator();
                ImGui::Spacing();
            }
            previous_group = SETTINGS_PAGE_GROUPS[page];
            if (search_text[0] == '\0') {
                if (ImGui::Selectable(SETTINGS_PAGE_NAMES[page], current_page == page)) current_page = page;
            } else {
                if (!page_matches[page]) ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
                const bool clicked = ImGui::Selectable(SETTINGS_PAGE_NAMES[page], false);
                if (!page_matches[page]) ImGui::PopStyleColor();
                if (clicked) {
                    current_page = page;
                    search_text[0] = '\0';
                }
            }
        }
        ImGui::EndChild();
        ImGui::SameLine();

        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 10.0f * s));
        // A row wider than a small window at a large scale is reached by scrolling sideways.
        imgui_compat::begin_child("##settings_page", ImVec2(0, height), false, true,
                                  ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PopStyleVar();
        if (search_text[0] != '\0') {
            bool any = false;
            for (int page = 0; page < SettingsPageCount; ++page) {
                page_matches[page] = false;
                if (!visible[page]) continue;
                search_page = page;
                section_shown = false;
                page_title_matches = matches_search(SETTINGS_PAGE_NAMES[page]);
                render_page(page, config, state, net, theme, logged_in);
                page_matches[page] = section_shown;
                any = any || section_shown;
            }
            if (!any) ImGui::TextDisabled("No settings match \"%s\".", search_text);
        } else {
            section_shown = false;
            page_title_matches = false;
            search_page = current_page;
            ImGui::TextUnformatted(SETTINGS_PAGE_NAMES[current_page]);
            render_page(current_page, config, state, net, theme, logged_in);
            ImGui::Spacing();
        }
        ImGui::EndChild();
        render_footer(open, config, state, logged_in);
    }
    ImGui::End();
    if (!*open) {
        closing_steps(config, theme);
        return;
    }
    const int64_t now = now_ms();
    if (now - last_autosave_ms > 999) {
        last_autosave_ms = now;
        autosave(config, theme);
    }
}

void SettingsPanel::render_footer(bool* open, ClientConfig& config, AppState& state, bool logged_in) {
    ImGui::Separator();
    const ImGuiStyle& style = ImGui::GetStyle();
    if (logged_in) {
        ImGui::AlignTextToFramePadding();
        // The server's name and address take what the four buttons leave, cut with an ellipsis in a
        // narrow window (a large interface scale), so that the buttons stay whole inside the window.
        const float buttons = small_button_width("Copy Invite Link") + small_button_width("Export .vyn File") +
                              small_button_width("Disconnect") + small_button_width("Close") + 3.0f * style.ItemSpacing.x;
        float room = ImGui::GetContentRegionAvail().x - buttons - style.ItemSpacing.x;
        const std::string address =
            bounded_name(config.server_host) + ":" + std::to_string(static_cast<unsigned>(config.server_port));
        if (!state.server_name.empty()) {
            const std::string name = bounded_name(one_line(state.server_name));
            const float name_room = room - ImGui::CalcTextSize(address.c_str()).x - style.ItemSpacing.x;
            const std::string shown = bounded_text_fitted(name, std::max(0.0f, name_room));
            ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
            if (shown != bounded_display_text(name) && ImGui::IsItemHovered()) bounded_tooltip(name);
            ImGui::SameLine();
            room -= ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x + style.ItemSpacing.x;
        }
        const std::string address_shown = bounded_text_fitted(address, std::max(0.0f, room));
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        ImGui::TextUnformatted(address_shown.c_str(), address_shown.c_str() + address_shown.size());
        ImGui::PopStyleColor();
        if (address_shown != bounded_display_text(address) && ImGui::IsItemHovered()) bounded_tooltip(address);
        ImGui::SameLine();
        if (ImGui::Button("Copy Invite Link")) {
            const std::string link =
                invite_link(config.server_host, config.server_port, state.server_name, state.server_fingerprint);
            ImGui::SetClipboardText(link.c_str());
            state.toasts.push_back(Toast{"Invite copied!", now_ms(), 0.4f, 1.0f, 0.4f});
        }
        ImGui::SameLine();
        if (ImGui::Button("Export .vyn File")) {
            state.toasts.push_back(Toast{"Export not available on this platform", now_ms(), 1.0f, 0.8f, 0.3f});
        }
        ImGui::SameLine();
        const float disconnect_w = ImGui::CalcTextSize("Disconnect").x + style.FramePadding.x * 2;
        const float close_w = ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2;
        const float right = ImGui::GetWindowContentRegionMax().x - disconnect_w - close_w - style.ItemSpacing.x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
        // The theme's danger button, drawn so that the theme's text reads on it.
        ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeDangerButton));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, state.theme.color(ThemeDangerButtonHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, state.theme.color(ThemeDangerButtonActive));
        const bool disconnect = ImGui::Button("Disconnect");
        ImGui::PopStyleColor(3);
        if (disconnect) {
            stop_mic_test();
            state.disconnect_requested = true;
            *open = false;
        }
        ImGui::SameLine();
    } else {
        const float close_w = ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2;
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - close_w);
    }
    if (ImGui::Button("Close")) {
        stop_mic_test();
        *open = false;
    }
}

}  // namespace zenth::client
