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

// The footer's buttons while logged in, in their order along the line. A Button is as wide as a
// SmallButton of the same label (the two differ in height only): small_button_width measures them.
constexpr const char* FOOTER_BUTTONS[] = {"Copy Invite Link", "Export .vyn File", "Disconnect", "Close"};
constexpr int FOOTER_BUTTON_COUNT = 4;

float footer_widest_button() {
    float widest = 0.0f;
    for (const char* label : FOOTER_BUTTONS) widest = std::max(widest, small_button_width(label));
    return widest;
}

// The four buttons side by side on one line, with the spacing between them.
float footer_buttons_width() {
    float buttons = static_cast<float>(FOOTER_BUTTON_COUNT - 1) * ImGui::GetStyle().ItemSpacing.x;
    for (const char* label : FOOTER_BUTTONS) buttons += small_button_width(label);
    return buttons;
}

// How the footer lies in a window whose content is `width` pixels wide. Logged in, the server's name
// and address and the four buttons share one line where the buttons fit whole with a few letters of
// the name before them; else the name and address take a line of their own and the buttons follow
// on as many lines as they need, each line holding what fits, so that every button stays whole and
// inside the window at any width. Logged out there is "Close" alone.
struct FooterLayout {
    bool one_line = true;
    int lines = 1;                                // each one frame high
    bool break_before[FOOTER_BUTTON_COUNT] = {};  // the button starts a line of its own
};

FooterLayout footer_layout(float width, bool logged_in) {
    FooterLayout layout;
    if (!logged_in) return layout;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (width >= footer_buttons_width() + spacing + ImGui::CalcTextSize("Mmmmm").x) return layout;
    layout.one_line = false;
    layout.lines = 2;
    float x = 0.0f;
    for (int i = 0; i < FOOTER_BUTTON_COUNT; ++i) {
        const float w = small_button_width(FOOTER_BUTTONS[i]);
        if (x > 0.0f && x + spacing + w > width) {
            layout.break_before[i] = true;
            ++layout.lines;
            x = 0.0f;
        }
        x += (x > 0.0f ? spacing : 0.0f) + w;
    }
    return layout;
}

// The height the footer takes below the pages: its separator and its lines.
float footer_height(float width, bool logged_in) {
    return static_cast<float>(footer_layout(width, logged_in).lines) * ImGui::GetFrameHeightWithSpacing() +
           ImGui::GetStyle().ItemSpacing.y + 2.0f;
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
    // main window shrinks, so that the close box and the footer are seen whole; once the main window
    // has room again, the window takes its own size and place again.
    const float margin = 16.0f;
    // The window takes its size for the scale in use when it first opens and again whenever the
    // scale changes: a size kept from a smaller scale cut the footer's buttons off.
    if (sized_for_scale != s) {
        sized_for_scale = s;
        const ImVec2 own(760.0f * s, 560.0f * s);
        if (ImGui::FindWindowByName("Settings") == nullptr) {
            // Where Dear ImGui puts a new window, moved in as far as the size it opens at needs.
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            const ImVec2 size(std::min(own.x, vp->WorkSize.x - 2.0f * margin),
                              std::min(own.y, vp->WorkSize.y - 2.0f * margin));
            const ImVec2 high(vp->WorkPos.x + vp->WorkSize.x - margin - size.x,
                              vp->WorkPos.y + vp->WorkSize.y - margin - size.y);
            ImGui::SetNextWindowPos(ImVec2(std::max(vp->WorkPos.x + margin, std::min(vp->WorkPos.x + 60.0f, high.x)),
                                           std::max(vp->WorkPos.y + margin, std::min(vp->WorkPos.y + 60.0f, high.y))));
        }
        ImGui::SetNextWindowSize(own);
    }
    // Never narrower than the footer's widest button with the window's padding, nor lower than the
    // title bar, the footer at its tallest and a few lines of the page.
    const ImGuiStyle& window_style = ImGui::GetStyle();
    const ImVec2 least(footer_widest_button() + 2.0f * window_style.WindowPadding.x,
                       ImGui::GetFrameHeight() + footer_height(0.0f, true) + 6.0f * ImGui::GetFrameHeightWithSpacing());
    keep_window_inside("Settings", margin, least);
    const bool expanded = ImGui::Begin("Settings", open);
    if (expanded) {
        const bool logged_in = state.connection_state == ConnectionState::LoggedIn ||
                               state.connection_state == ConnectionState::ReconnectWait;
        bool visible[SettingsPageCount];
        settings_page_visibility(logged_in, state.own_permissions, visible);
        if (current_page < 0 || current_page >= SettingsPageCount || !visible[current_page]) current_page = 0;

        const ImGuiStyle& style = ImGui::GetStyle();
        const float footer = footer_height(ImGui::GetContentRegionAvail().x, logged_in);
        const float height = std::max(ImGui::GetFrameHeightWithSpacing(), ImGui::GetContentRegionAvail().y - footer);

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
    const float line_x = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    const FooterLayout layout = footer_layout(width, logged_in);
    if (!logged_in) {
        ImGui::SetCursorPosX(std::max(line_x, ImGui::GetWindowContentRegionMax().x - small_button_width("Close")));
        if (ImGui::Button("Close")) {
            stop_mic_test();
            *open = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    // The server's name and address take what the buttons leave on a shared line, or the whole of a
    // line of their own, cut with an ellipsis (whole in their tooltips).
    float room = layout.one_line ? width - footer_buttons_width() - style.ItemSpacing.x : width;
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

    // Each button continues its line unless the layout starts a new one with it; on a shared line
    // "Disconnect" and "Close" stand at its right end.
    for (int i = 0; i < FOOTER_BUTTON_COUNT; ++i) {
        const char* label = FOOTER_BUTTONS[i];
        if (layout.one_line || (i > 0 && !layout.break_before[i])) ImGui::SameLine();
        if (layout.one_line && i == 2) {
            const float right = ImGui::GetWindowContentRegionMax().x - small_button_width("Disconnect") -
                                small_button_width("Close") - style.ItemSpacing.x;
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
        }
        if (i == 2) {
            // The theme's danger button, drawn so that the theme's text reads on it.
            ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeDangerButton));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, state.theme.color(ThemeDangerButtonHovered));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, state.theme.color(ThemeDangerButtonActive));
        }
        const bool clicked = ImGui::Button(label);
        if (i == 2) ImGui::PopStyleColor(3);
        if (!clicked) continue;
        switch (i) {
        case 0: {
            const std::string link =
                invite_link(config.server_host, config.server_port, state.server_name, state.server_fingerprint);
            ImGui::SetClipboardText(link.c_str());
            state.toasts.push_back(Toast{"Invite copied!", now_ms(), 0.4f, 1.0f, 0.4f});
            break;
        }
        case 1:
            state.toasts.push_back(Toast{"Export not available on this platform", now_ms(), 1.0f, 0.8f, 0.3f});
            break;
        case 2:
            stop_mic_test();
            state.disconnect_requested = true;
            *open = false;
            break;
        default:
            stop_mic_test();
            *open = false;
            break;
        }
    }
}

}  // namespace zenth::client
