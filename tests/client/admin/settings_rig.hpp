// A settings window on the headless Dear ImGui fixture, for the settings tests: counting save seams,
// a frozen clock, fed binder input and a fixed device list; `drawn` is the text of the last frame.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/theme.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {

using CS = ConnectionState;

inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One settings window with counting save seams and a frozen clock. `drawn` holds every text the
// last frame drew (Dear ImGui's text log), so tests read the window as a user would.
struct Settings {
    zenth::test::HeadlessImGui ui{1280, 2000};
    ManualClock clock;
    ClientConfig config;
    AppState state;
    NetworkClient net;
    Theme theme;
    SettingsPanel panel;
    bool open = true;
    int config_saves = 0;
    bool save_ok = true;
    std::vector<std::string> theme_saves;
    std::string drawn;
    bool capture_text = true;  // off where the test reads the clipboard itself
    std::set<int> keys_down;
    int modifiers = 0;
    uint32_t mouse = 0;
    float width = 1000;  // the window's; it opens 760 pixels wide in the client

    Settings() {
        config.settings_path = "/nonexistent-dir/vyn_settings.ini";  // the seam must be the only writer
        panel.save_config = [this](const ClientConfig&) {
            ++config_saves;
            return save_ok;
        };
        panel.save_theme = [this](const Theme&, const std::string& path) {
            theme_saves.push_back(path);
            return true;
        };
        panel.list_devices = [](bool playback) {
            return playback ? std::vector<std::string>{"Speakers"} : std::vector<std::string>{"Mic A", "Mic B"};
        };
        panel.input.key_down = [this](int sc) { return keys_down.count(sc) != 0; };
        panel.input.modifiers = [this] { return modifiers; };
        panel.input.mouse_buttons = [this] { return mouse; };
    }

    std::function<void()> body() {
        return [this] {
            // A tall window so that no section is clipped away from the text log.
            if (ImGui::FindWindowByName("Settings")) {
                ImGui::SetWindowPos("Settings", ImVec2(0, 0));
                ImGui::SetWindowSize("Settings", ImVec2(width, 1980));
            }
            if (!capture_text) {
                panel.render(&open, config, state, net, theme);
                return;
            }
            // Dear ImGui's log ends with the window's End and hands its text to the clipboard.
            ImGui::SetClipboardText("");
            ImGui::LogToClipboard();
            panel.render(&open, config, state, net, theme);
            ImGui::LogFinish();
            drawn = ImGui::GetClipboardText();
        };
    }
    void frame() { ui.frame(body()); }
    void login() { state.connection_state = CS::LoggedIn; }
    void search(const char* text) {
        std::snprintf(panel.search_text, sizeof(panel.search_text), "%s", text);
    }
};

// The active window whose name starts with `prefix`, not one of its own child windows (a multi-line
// text box is a child window named after its parent).
inline ImGuiWindow* window_starting(const char* prefix) {
    ImGuiWindow* found = nullptr;
    const size_t n = std::strlen(prefix);
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, prefix, n) == 0 && std::strchr(w->Name + n, '/') == nullptr && w->Active) found = w;
    return found;
}

// Clicks the widget `label` of `window` by moving the mouse down one column of the window, `x`
// pixels from its left edge (every widget of the settings pages starts at the left).
// `pushed` is the id a PushID(int) put in front of the label (-1 for none).
inline bool click_in_column(Settings& s, ImGuiWindow* window, const char* label, float x = 40, int pushed = -1) {
    if (!window) return false;
    ImGuiID seed = window->ID;
    if (pushed >= 0) seed = ImHashData(&pushed, sizeof(int), seed);
    const ImGuiID id = ImHashStr(label, 0, seed);
    for (float y = window->Pos.y + 2; y < window->Pos.y + window->Size.y; y += 5) {
        s.ui.io().MousePos = ImVec2(window->Pos.x + x, y);
        s.frame();
        if (GImGui->HoveredId == id) {
            s.ui.click(ImVec2(window->Pos.x + x, y), s.body());
            return true;
        }
    }
    return false;
}

inline ImGuiWindow* page(Settings& s) {
    s.frame();
    return window_starting("Settings/##settings_page");
}

// Opens a combo of the page and picks one of its items.
inline bool choose(Settings& s, const char* combo, const char* item, int pushed = -1) {
    if (!click_in_column(s, page(s), combo, 60)) {
        ADD_FAILURE() << "combo not found: " << combo;
        return false;
    }
    s.frame();
    ImGuiWindow* popup = window_starting("##Combo_00");
    if (!popup) ADD_FAILURE() << "no popup after clicking " << combo;
    return click_in_column(s, popup, item, 20, pushed);
}

}  // namespace zenth::client
