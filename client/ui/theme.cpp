#include "client/ui/theme.hpp"

#include <cstdio>

namespace zenth::client {

void Theme::set_preset(Preset p) {
    colors.fill(ImVec4(0, 0, 0, 1));
    window_rounding = 4.0f;
    frame_rounding = 3.0f;
    switch (p) {
    case Preset::Dark:
        name = "Dark";
        light_base = false;
        colors[ThemeWindowBg] = ImVec4(0.18f, 0.19f, 0.21f, 1.0f);
        colors[ThemeButton] = ImVec4(0.35f, 0.4f, 0.61f, 1.0f);
        colors[ThemeText] = ImVec4(0.9f, 0.91f, 0.92f, 1.0f);
        break;
    case Preset::Light:
        name = "Light";
        light_base = true;
        colors[ThemeWindowBg] = ImVec4(0.95f, 0.95f, 0.96f, 1.0f);
        colors[ThemeButton] = ImVec4(0.35f, 0.4f, 0.61f, 1.0f);
        colors[ThemeText] = ImVec4(0.1f, 0.1f, 0.12f, 1.0f);
        break;
    case Preset::Ostra:
        name = "Ostra";
        light_base = false;
        colors[ThemeWindowBg] = ImVec4(0.13f, 0.09f, 0.07f, 1.0f);
        colors[ThemeButton] = ImVec4(0.53f, 0.3f, 0.2f, 1.0f);
        colors[ThemeText] = ImVec4(0.9f, 0.84f, 0.77f, 1.0f);
        break;
    }
}

Theme Theme::dark() { return Theme(); }

Theme Theme::light() {
    Theme t;
    t.set_preset(Preset::Light);
    return t;
}

Theme Theme::ostra() {
    Theme t;
    t.set_preset(Preset::Ostra);
    return t;
}

bool Theme::load(const std::string& path) {
    set_preset(Preset::Dark);
    // Theme files are read by the theme editor's reader; a file that cannot be opened is the only
    // case told apart here, and every file counts as not loaded until that reader exists.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return false;
}

void Theme::apply() const {
    ImGuiStyle& style = ImGui::GetStyle();
    if (light_base) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
    style.Colors[ImGuiCol_WindowBg] = colors[ThemeWindowBg];
    style.Colors[ImGuiCol_Text] = colors[ThemeText];
    style.Colors[ImGuiCol_Button] = colors[ThemeButton];
    style.WindowRounding = window_rounding;
    style.FrameRounding = frame_rounding;
}

}  // namespace zenth::client
