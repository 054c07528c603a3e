// The colour scheme: a name, 61 RGBA colours in key order and two roundings.
//
// Minimal form: the three presets carry their window, text and button colours over Dear ImGui's own
// dark or light style; the full key table and the theme files arrive with the theme editor. Until
// then load() reads no theme file and reports that, so start-up falls back to a preset.
#pragma once

#include <imgui.h>

#include <array>
#include <string>

namespace zenth::client {

inline constexpr int THEME_COLOR_COUNT = 61;

// Indices of the colours the application core reads.
enum ThemeColor : int { ThemeWindowBg = 0, ThemeText = 16, ThemeButton = 13 };

struct Theme {
    std::string name = "Dark";
    std::array<ImVec4, THEME_COLOR_COUNT> colors{};
    float window_rounding = 4.0f;
    float frame_rounding = 3.0f;
    bool light_base = false;  // built on Dear ImGui's light style

    Theme() { set_preset(Preset::Dark); }

    static Theme dark();
    static Theme light();
    static Theme ostra();

    // Resets to the defaults, then reads the theme file; false when the file cannot be read.
    bool load(const std::string& path);
    // Copies the colours and roundings into the Dear ImGui style.
    void apply() const;

private:
    enum class Preset { Dark, Light, Ostra };
    void set_preset(Preset p);
};

}  // namespace zenth::client
