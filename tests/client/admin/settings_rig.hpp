// A settings window on the headless Dear ImGui fixture, for the settings tests: counting save seams,
// a frozen clock, fed binder input and a fixed device list; `drawn` is the text of the last frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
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
                ImGui::SetWindowSize("Settings", ImVec2(1000, 1980));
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

}  // namespace zenth::client
