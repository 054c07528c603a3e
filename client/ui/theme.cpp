#include "client/ui/theme.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/ui/readable_colour.hpp"

namespace zenth::client {

const ThemeColorKey theme_color_keys[THEME_COLOR_COUNT + 1] = {
    {"window_bg", 0},
    {"child_bg", 1},
    {"popup_bg", 2},
    {"border", 3},
    {"separator", 4},
    {"frame_bg", 5},
    {"frame_bg_hovered", 6},
    {"frame_bg_active", 7},
    {"title_bg", 8},
    {"title_bg_active", 9},
    {"header", 10},
    {"header_hovered", 11},
    {"header_active", 12},
    {"button", 13},
    {"button_hovered", 14},
    {"button_active", 15},
    {"text", 16},
    {"text_disabled", 17},
    {"tab", 18},
    {"tab_hovered", 19},
    {"tab_active", 20},
    {"scrollbar_bg", 21},
    {"scrollbar_grab", 22},
    {"danger_button", 23},
    {"danger_button_hovered", 24},
    {"danger_button_active", 25},
    {"check_mark", 26},
    {"slider_grab", 27},
    {"username_text", 28},
    {"timestamp_text", 29},
    {"section_label", 30},
    {"muted_text", 31},
    {"link_text", 32},
    {"success", 33},
    {"warning", 34},
    {"error", 35},
    {"info", 36},
    {"encrypted", 37},
    {"accent_button", 38},
    {"accent_button_hovered", 39},
    {"badge_unread", 40},
    {"transmitting", 41},
    {"presence_online", 42},
    {"presence_idle", 43},
    {"presence_dnd", 44},
    {"presence_lurking", 45},
    {"presence_offline", 46},
    {"whisper_accent", 47},
    {"embed_bg", 48},
    {"input_bar_bg", 49},
    {"media_bg", 50},
    {"pinned_label", 51},
    {"player_bg", 52},
    {"player_btn", 53},
    {"player_btn_hovered", 54},
    {"player_btn_active", 55},
    {"player_btn_text", 56},
    {"player_seek_bg", 57},
    {"player_seek_grab", 58},
    {"player_time_text", 59},
    {"player_inactive_text", 60},
    {nullptr, -1},
};

namespace {

// The three presets, one colour per key in key order. Light keeps the Dark danger-button colours.
const ImVec4 DARK[THEME_COLOR_COUNT] = {
    ImVec4(0.18f, 0.19f, 0.21f, 1.0f),  // window_bg
    ImVec4(0.2f, 0.21f, 0.23f, 1.0f),  // child_bg
    ImVec4(0.15f, 0.16f, 0.17f, 0.95f),  // popup_bg
    ImVec4(0.12f, 0.13f, 0.14f, 1.0f),  // border
    ImVec4(0.28f, 0.28f, 0.3f, 1.0f),  // separator
    ImVec4(0.25f, 0.26f, 0.28f, 1.0f),  // frame_bg
    ImVec4(0.3f, 0.31f, 0.33f, 1.0f),  // frame_bg_hovered
    ImVec4(0.35f, 0.36f, 0.38f, 1.0f),  // frame_bg_active
    ImVec4(0.12f, 0.13f, 0.14f, 1.0f),  // title_bg
    ImVec4(0.15f, 0.16f, 0.17f, 1.0f),  // title_bg_active
    ImVec4(0.28f, 0.3f, 0.35f, 1.0f),  // header
    ImVec4(0.33f, 0.35f, 0.4f, 1.0f),  // header_hovered
    ImVec4(0.38f, 0.4f, 0.45f, 1.0f),  // header_active
    ImVec4(0.35f, 0.4f, 0.61f, 1.0f),  // button
    ImVec4(0.4f, 0.45f, 0.68f, 1.0f),  // button_hovered
    ImVec4(0.45f, 0.5f, 0.75f, 1.0f),  // button_active
    ImVec4(0.9f, 0.91f, 0.92f, 1.0f),  // text
    ImVec4(0.5f, 0.51f, 0.52f, 1.0f),  // text_disabled
    ImVec4(0.2f, 0.21f, 0.23f, 1.0f),  // tab
    ImVec4(0.35f, 0.4f, 0.61f, 1.0f),  // tab_hovered
    ImVec4(0.28f, 0.32f, 0.5f, 1.0f),  // tab_active
    ImVec4(0.15f, 0.16f, 0.17f, 1.0f),  // scrollbar_bg
    ImVec4(0.35f, 0.36f, 0.38f, 1.0f),  // scrollbar_grab
    ImVec4(0.7f, 0.2f, 0.2f, 1.0f),  // danger_button
    ImVec4(0.8f, 0.3f, 0.3f, 1.0f),  // danger_button_hovered
    ImVec4(0.9f, 0.1f, 0.1f, 1.0f),  // danger_button_active
    ImVec4(0.45f, 0.55f, 0.85f, 1.0f),  // check_mark
    ImVec4(0.4f, 0.45f, 0.68f, 1.0f),  // slider_grab
    ImVec4(0.7f, 0.7f, 1.0f, 1.0f),  // username_text
    ImVec4(0.5f, 0.5f, 0.5f, 1.0f),  // timestamp_text
    ImVec4(0.6f, 0.6f, 0.6f, 1.0f),  // section_label
    ImVec4(0.45f, 0.45f, 0.45f, 1.0f),  // muted_text
    ImVec4(0.4f, 0.6f, 0.9f, 1.0f),  // link_text
    ImVec4(0.4f, 0.8f, 0.4f, 1.0f),  // success
    ImVec4(1.0f, 0.85f, 0.3f, 1.0f),  // warning
    ImVec4(1.0f, 0.4f, 0.4f, 1.0f),  // error
    ImVec4(0.6f, 0.8f, 1.0f, 1.0f),  // info
    ImVec4(0.3f, 0.9f, 0.3f, 0.8f),  // encrypted
    ImVec4(0.2f, 0.6f, 0.3f, 1.0f),  // accent_button
    ImVec4(0.3f, 0.7f, 0.4f, 1.0f),  // accent_button_hovered
    ImVec4(0.4f, 0.4f, 0.5f, 1.0f),  // badge_unread
    ImVec4(0.3f, 0.85f, 0.4f, 1.0f),  // transmitting
    ImVec4(0.2f, 0.9f, 0.3f, 1.0f),  // presence_online
    ImVec4(0.95f, 0.6f, 0.1f, 1.0f),  // presence_idle
    ImVec4(0.9f, 0.2f, 0.2f, 1.0f),  // presence_dnd
    ImVec4(0.6f, 0.3f, 0.9f, 1.0f),  // presence_lurking
    ImVec4(0.4f, 0.4f, 0.4f, 1.0f),  // presence_offline
    ImVec4(0.6f, 0.4f, 1.0f, 1.0f),  // whisper_accent
    ImVec4(0.14f, 0.15f, 0.18f, 1.0f),  // embed_bg
    ImVec4(0.15f, 0.18f, 0.25f, 1.0f),  // input_bar_bg
    ImVec4(0.18f, 0.19f, 0.22f, 1.0f),  // media_bg
    ImVec4(0.9f, 0.7f, 0.2f, 1.0f),  // pinned_label
    ImVec4(0.16f, 0.16f, 0.18f, 0.86f),  // player_bg
    ImVec4(0.0f, 0.0f, 0.0f, 0.0f),  // player_btn
    ImVec4(1.0f, 1.0f, 1.0f, 0.2f),  // player_btn_hovered
    ImVec4(1.0f, 1.0f, 1.0f, 0.3f),  // player_btn_active
    ImVec4(1.0f, 1.0f, 1.0f, 0.9f),  // player_btn_text
    ImVec4(0.3f, 0.3f, 0.3f, 0.6f),  // player_seek_bg
    ImVec4(1.0f, 1.0f, 1.0f, 0.8f),  // player_seek_grab
    ImVec4(1.0f, 1.0f, 1.0f, 0.8f),  // player_time_text
    ImVec4(0.8f, 0.8f, 0.8f, 0.9f),  // player_inactive_text
};
const ImVec4 LIGHT[THEME_COLOR_COUNT] = {
    ImVec4(0.95f, 0.95f, 0.96f, 1.0f),  // window_bg
    ImVec4(0.92f, 0.92f, 0.93f, 1.0f),  // child_bg
    ImVec4(0.97f, 0.97f, 0.98f, 0.98f),  // popup_bg
    ImVec4(0.78f, 0.78f, 0.8f, 1.0f),  // border
    ImVec4(0.8f, 0.8f, 0.82f, 1.0f),  // separator
    ImVec4(0.88f, 0.88f, 0.9f, 1.0f),  // frame_bg
    ImVec4(0.82f, 0.82f, 0.85f, 1.0f),  // frame_bg_hovered
    ImVec4(0.76f, 0.76f, 0.8f, 1.0f),  // frame_bg_active
    ImVec4(0.85f, 0.85f, 0.87f, 1.0f),  // title_bg
    ImVec4(0.8f, 0.8f, 0.83f, 1.0f),  // title_bg_active
    ImVec4(0.82f, 0.83f, 0.88f, 1.0f),  // header
    ImVec4(0.75f, 0.77f, 0.85f, 1.0f),  // header_hovered
    ImVec4(0.68f, 0.7f, 0.8f, 1.0f),  // header_active
    ImVec4(0.35f, 0.4f, 0.61f, 1.0f),  // button
    ImVec4(0.4f, 0.45f, 0.68f, 1.0f),  // button_hovered
    ImVec4(0.45f, 0.5f, 0.75f, 1.0f),  // button_active
    ImVec4(0.1f, 0.1f, 0.12f, 1.0f),  // text
    ImVec4(0.55f, 0.55f, 0.58f, 1.0f),  // text_disabled
    ImVec4(0.88f, 0.88f, 0.9f, 1.0f),  // tab
    ImVec4(0.35f, 0.4f, 0.61f, 1.0f),  // tab_hovered
    ImVec4(0.75f, 0.77f, 0.85f, 1.0f),  // tab_active
    ImVec4(0.9f, 0.9f, 0.92f, 1.0f),  // scrollbar_bg
    ImVec4(0.7f, 0.7f, 0.73f, 1.0f),  // scrollbar_grab
    ImVec4(0.7f, 0.2f, 0.2f, 1.0f),  // danger_button
    ImVec4(0.8f, 0.3f, 0.3f, 1.0f),  // danger_button_hovered
    ImVec4(0.9f, 0.1f, 0.1f, 1.0f),  // danger_button_active
    ImVec4(0.3f, 0.35f, 0.65f, 1.0f),  // check_mark
    ImVec4(0.35f, 0.4f, 0.61f, 1.0f),  // slider_grab
    ImVec4(0.25f, 0.25f, 0.7f, 1.0f),  // username_text
    ImVec4(0.5f, 0.5f, 0.55f, 1.0f),  // timestamp_text
    ImVec4(0.45f, 0.45f, 0.5f, 1.0f),  // section_label
    ImVec4(0.6f, 0.6f, 0.63f, 1.0f),  // muted_text
    ImVec4(0.25f, 0.45f, 0.8f, 1.0f),  // link_text
    ImVec4(0.2f, 0.65f, 0.2f, 1.0f),  // success
    ImVec4(0.8f, 0.65f, 0.1f, 1.0f),  // warning
    ImVec4(0.8f, 0.25f, 0.25f, 1.0f),  // error
    ImVec4(0.3f, 0.55f, 0.85f, 1.0f),  // info
    ImVec4(0.2f, 0.7f, 0.2f, 0.8f),  // encrypted
    ImVec4(0.2f, 0.5f, 0.3f, 1.0f),  // accent_button
    ImVec4(0.25f, 0.6f, 0.35f, 1.0f),  // accent_button_hovered
    ImVec4(0.5f, 0.5f, 0.6f, 1.0f),  // badge_unread
    ImVec4(0.2f, 0.7f, 0.3f, 1.0f),  // transmitting
    ImVec4(0.15f, 0.7f, 0.25f, 1.0f),  // presence_online
    ImVec4(0.85f, 0.55f, 0.05f, 1.0f),  // presence_idle
    ImVec4(0.8f, 0.18f, 0.18f, 1.0f),  // presence_dnd
    ImVec4(0.5f, 0.25f, 0.8f, 1.0f),  // presence_lurking
    ImVec4(0.55f, 0.55f, 0.58f, 1.0f),  // presence_offline
    ImVec4(0.5f, 0.3f, 0.85f, 1.0f),  // whisper_accent
    ImVec4(0.9f, 0.9f, 0.92f, 1.0f),  // embed_bg
    ImVec4(0.85f, 0.86f, 0.9f, 1.0f),  // input_bar_bg
    ImVec4(0.88f, 0.88f, 0.9f, 1.0f),  // media_bg
    ImVec4(0.75f, 0.55f, 0.1f, 1.0f),  // pinned_label
    ImVec4(0.2f, 0.2f, 0.22f, 0.9f),  // player_bg
    ImVec4(0.0f, 0.0f, 0.0f, 0.0f),  // player_btn
    ImVec4(1.0f, 1.0f, 1.0f, 0.2f),  // player_btn_hovered
    ImVec4(1.0f, 1.0f, 1.0f, 0.3f),  // player_btn_active
    ImVec4(1.0f, 1.0f, 1.0f, 0.9f),  // player_btn_text
    ImVec4(0.4f, 0.4f, 0.42f, 0.6f),  // player_seek_bg
    ImVec4(0.3f, 0.35f, 0.65f, 1.0f),  // player_seek_grab
    ImVec4(1.0f, 1.0f, 1.0f, 0.85f),  // player_time_text
    ImVec4(0.9f, 0.9f, 0.92f, 0.9f),  // player_inactive_text
};
const ImVec4 OSTRA[THEME_COLOR_COUNT] = {
    ImVec4(0.13f, 0.09f, 0.07f, 1.0f),  // window_bg
    ImVec4(0.16f, 0.12f, 0.09f, 1.0f),  // child_bg
    ImVec4(0.11f, 0.07f, 0.06f, 0.95f),  // popup_bg
    ImVec4(0.25f, 0.17f, 0.12f, 1.0f),  // border
    ImVec4(0.3f, 0.21f, 0.15f, 1.0f),  // separator
    ImVec4(0.19f, 0.14f, 0.1f, 1.0f),  // frame_bg
    ImVec4(0.24f, 0.17f, 0.13f, 1.0f),  // frame_bg_hovered
    ImVec4(0.29f, 0.2f, 0.15f, 1.0f),  // frame_bg_active
    ImVec4(0.11f, 0.07f, 0.06f, 1.0f),  // title_bg
    ImVec4(0.16f, 0.12f, 0.09f, 1.0f),  // title_bg_active
    ImVec4(0.29f, 0.2f, 0.14f, 1.0f),  // header
    ImVec4(0.37f, 0.25f, 0.17f, 1.0f),  // header_hovered
    ImVec4(0.47f, 0.3f, 0.2f, 1.0f),  // header_active
    ImVec4(0.53f, 0.3f, 0.2f, 1.0f),  // button
    ImVec4(0.67f, 0.47f, 0.37f, 1.0f),  // button_hovered
    ImVec4(0.47f, 0.25f, 0.17f, 1.0f),  // button_active
    ImVec4(0.9f, 0.84f, 0.77f, 1.0f),  // text
    ImVec4(0.5f, 0.38f, 0.3f, 1.0f),  // text_disabled
    ImVec4(0.16f, 0.12f, 0.09f, 1.0f),  // tab
    ImVec4(0.53f, 0.3f, 0.2f, 1.0f),  // tab_hovered
    ImVec4(0.4f, 0.27f, 0.19f, 1.0f),  // tab_active
    ImVec4(0.11f, 0.07f, 0.06f, 1.0f),  // scrollbar_bg
    ImVec4(0.3f, 0.21f, 0.15f, 1.0f),  // scrollbar_grab
    ImVec4(0.7f, 0.22f, 0.18f, 1.0f),  // danger_button
    ImVec4(0.8f, 0.3f, 0.25f, 1.0f),  // danger_button_hovered
    ImVec4(0.9f, 0.15f, 0.12f, 1.0f),  // danger_button_active
    ImVec4(0.13f, 0.61f, 0.02f, 1.0f),  // check_mark
    ImVec4(0.88f, 0.47f, 0.26f, 1.0f),  // slider_grab
    ImVec4(0.88f, 0.65f, 0.45f, 1.0f),  // username_text
    ImVec4(0.5f, 0.38f, 0.3f, 1.0f),  // timestamp_text
    ImVec4(0.55f, 0.4f, 0.3f, 1.0f),  // section_label
    ImVec4(0.4f, 0.3f, 0.22f, 1.0f),  // muted_text
    ImVec4(0.88f, 0.47f, 0.26f, 1.0f),  // link_text
    ImVec4(0.13f, 0.61f, 0.02f, 1.0f),  // success
    ImVec4(0.88f, 0.72f, 0.26f, 1.0f),  // warning
    ImVec4(0.8f, 0.25f, 0.2f, 1.0f),  // error
    ImVec4(0.6f, 0.5f, 0.8f, 1.0f),  // info
    ImVec4(0.13f, 0.61f, 0.02f, 0.8f),  // encrypted
    ImVec4(0.13f, 0.5f, 0.05f, 1.0f),  // accent_button
    ImVec4(0.18f, 0.61f, 0.08f, 1.0f),  // accent_button_hovered
    ImVec4(0.35f, 0.24f, 0.17f, 1.0f),  // badge_unread
    ImVec4(0.13f, 0.61f, 0.02f, 1.0f),  // transmitting
    ImVec4(0.13f, 0.61f, 0.02f, 1.0f),  // presence_online
    ImVec4(0.88f, 0.72f, 0.26f, 1.0f),  // presence_idle
    ImVec4(0.8f, 0.25f, 0.2f, 1.0f),  // presence_dnd
    ImVec4(0.65f, 0.4f, 0.85f, 1.0f),  // presence_lurking
    ImVec4(0.4f, 0.3f, 0.22f, 1.0f),  // presence_offline
    ImVec4(0.88f, 0.47f, 0.26f, 1.0f),  // whisper_accent
    ImVec4(0.11f, 0.07f, 0.06f, 1.0f),  // embed_bg
    ImVec4(0.16f, 0.1f, 0.08f, 1.0f),  // input_bar_bg
    ImVec4(0.14f, 0.1f, 0.08f, 1.0f),  // media_bg
    ImVec4(0.88f, 0.72f, 0.26f, 1.0f),  // pinned_label
    ImVec4(0.11f, 0.07f, 0.06f, 0.9f),  // player_bg
    ImVec4(0.0f, 0.0f, 0.0f, 0.0f),  // player_btn
    ImVec4(0.9f, 0.84f, 0.77f, 0.2f),  // player_btn_hovered
    ImVec4(0.9f, 0.84f, 0.77f, 0.3f),  // player_btn_active
    ImVec4(0.9f, 0.84f, 0.77f, 0.9f),  // player_btn_text
    ImVec4(0.25f, 0.17f, 0.12f, 0.7f),  // player_seek_bg
    ImVec4(0.88f, 0.47f, 0.26f, 1.0f),  // player_seek_grab
    ImVec4(0.9f, 0.84f, 0.77f, 0.8f),  // player_time_text
    ImVec4(0.7f, 0.58f, 0.48f, 0.9f),  // player_inactive_text
};

}  // namespace

int theme_imgui_color(int theme_index) {
    // tab_active is the selected tab, which Dear ImGui 1.86 calls TabActive.
    switch (theme_index) {
    case ThemeWindowBg: return ImGuiCol_WindowBg;
    case ThemeChildBg: return ImGuiCol_ChildBg;
    case ThemePopupBg: return ImGuiCol_PopupBg;
    case ThemeBorder: return ImGuiCol_Border;
    case ThemeSeparator: return ImGuiCol_Separator;
    case ThemeFrameBg: return ImGuiCol_FrameBg;
    case ThemeFrameBgHovered: return ImGuiCol_FrameBgHovered;
    case ThemeFrameBgActive: return ImGuiCol_FrameBgActive;
    case ThemeTitleBg: return ImGuiCol_TitleBg;
    case ThemeTitleBgActive: return ImGuiCol_TitleBgActive;
    case ThemeHeader: return ImGuiCol_Header;
    case ThemeHeaderHovered: return ImGuiCol_HeaderHovered;
    case ThemeHeaderActive: return ImGuiCol_HeaderActive;
    case ThemeButton: return ImGuiCol_Button;
    case ThemeButtonHovered: return ImGuiCol_ButtonHovered;
    case ThemeButtonActive: return ImGuiCol_ButtonActive;
    case ThemeText: return ImGuiCol_Text;
    case ThemeTextDisabled: return ImGuiCol_TextDisabled;
    case ThemeTab: return ImGuiCol_Tab;
    case ThemeTabHovered: return ImGuiCol_TabHovered;
    case ThemeTabActive: return ImGuiCol_TabActive;
    case ThemeScrollbarBg: return ImGuiCol_ScrollbarBg;
    case ThemeScrollbarGrab: return ImGuiCol_ScrollbarGrab;
    case ThemeCheckMark: return ImGuiCol_CheckMark;
    case ThemeSliderGrab: return ImGuiCol_SliderGrab;
    default: return -1;
    }
}

namespace {

bool finite(const ImVec4& c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w);
}

void fill_preset(Theme& t, const ImVec4 (&table)[THEME_COLOR_COUNT], const char* name) {
    std::copy(std::begin(table), std::end(table), t.colors.begin());
    t.name = name;
    t.window_rounding = 4.0f;
    t.frame_rounding = 3.0f;
}

// Appends one number with three decimals. Locale-independent, so a file written under any
// LC_NUMERIC reads back the same; a value that is not finite is written as 0 to keep the file JSON.
void append_number(std::string& out, float v) {
    if (!std::isfinite(v)) v = 0.0f;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (res.ec != std::errc()) {
        out += "0.000";
        return;
    }
    out.append(buf, res.ptr);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_sequence_length(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr uint32_t MIN_FOR_LENGTH[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN_FOR_LENGTH[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The name as a JSON string body: quotes, backslashes and control characters escaped, bytes that are
// not UTF-8 replaced by U+FFFD, so that any JSON reader accepts the file.
std::string json_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (const size_t n = utf8_sequence_length(s, i); n > 0) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool read_hex4(const std::string& s, size_t at, uint32_t& value) {
    if (at + 4 > s.size()) return false;
    value = 0;
    for (size_t k = at; k < at + 4; ++k) {
        const char c = s[k];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
        else return false;
    }
    return true;
}

// The value of the name line: the string that starts at the first double quote after the first ':'
// and ends at the next double quote that is not escaped. Empty when the line has no ':' or no such
// pair of quotes. Escapes that JSON defines are decoded; any other backslash is kept as written, so
// a name saved without escaping by an older writer reads back the same.
std::string parse_name_value(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return "";
    const size_t open = line.find('"', colon + 1);
    if (open == std::string::npos) return "";
    std::string out;
    for (size_t i = open + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') return out;
        if (c != '\\' || i + 1 >= line.size()) {
            out += c;
            continue;
        }
        const char e = line[i + 1];
        switch (e) {
        case '"': out += '"'; ++i; break;
        case '\\': out += '\\'; ++i; break;
        case '/': out += '/'; ++i; break;
        case 'b': out += '\b'; ++i; break;
        case 'f': out += '\f'; ++i; break;
        case 'n': out += '\n'; ++i; break;
        case 'r': out += '\r'; ++i; break;
        case 't': out += '\t'; ++i; break;
        case 'u': {
            uint32_t cp = 0;
            if (!read_hex4(line, i + 2, cp)) {
                out += c;
                break;
            }
            size_t used = 5;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low = 0;
                if (i + 7 < line.size() && line[i + 6] == '\\' && line[i + 7] == 'u' &&
                    read_hex4(line, i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    used = 11;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            append_utf8(out, cp);
            i += used;
            break;
        }
        default: out += c; break;
        }
    }
    return "";  // no closing quote
}

// Four numbers from the first '[' of the line in the pattern "[n, n, n, n]" (white space around the
// commas optional). False when the line has no '[' or fewer than four numbers.
bool parse_color_value(const std::string& line, ImVec4& out) {
    size_t pos = line.find('[');
    if (pos == std::string::npos) return false;
    ++pos;
    float v[4];
    for (int k = 0; k < 4; ++k) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        if (k > 0) {
            if (pos >= line.size() || line[pos] != ',') return false;
            ++pos;
            while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        }
        if (pos < line.size() && line[pos] == '+') ++pos;
        const char* first = line.data() + pos;
        const char* last = line.data() + line.size();
        const auto res = std::from_chars(first, last, v[k]);
        if (res.ec != std::errc() || res.ptr == first) return false;
        pos = static_cast<size_t>(res.ptr - line.data());
    }
    out = ImVec4(v[0], v[1], v[2], v[3]);
    return true;
}

}  // namespace

Theme::Theme() { fill_preset(*this, DARK, "Dark"); }

Theme Theme::dark() { return Theme(); }

Theme Theme::light() {
    Theme t;
    fill_preset(t, LIGHT, "Light");
    return t;
}

Theme Theme::ostra() {
    Theme t;
    fill_preset(t, OSTRA, "Ostra");
    return t;
}

int Theme::color_index(const std::string& key) {
    for (const ThemeColorKey* row = theme_color_keys; row->key; ++row) {
        if (key == row->key) return row->index;
    }
    return -1;
}

bool Theme::set_color(const std::string& key, const ImVec4& color) {
    const int index = color_index(key);
    if (index < 0 || !finite(color)) return false;
    colors[static_cast<size_t>(index)] = color;
    return true;
}

std::string Theme::to_text() const {
    std::string out = "{\n    \"name\": \"" + json_escape(name) + "\",\n";
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        const ImVec4& c = colors[static_cast<size_t>(theme_color_keys[i].index)];
        out += "    \"";
        out += theme_color_keys[i].key;
        out += "\": [";
        append_number(out, c.x);
        out += ", ";
        append_number(out, c.y);
        out += ", ";
        append_number(out, c.z);
        out += ", ";
        append_number(out, c.w);
        out += i + 1 < THEME_COLOR_COUNT ? "],\n" : "]\n";
    }
    out += "}\n";
    return out;
}

Theme Theme::from_text(const std::string& text) {
    Theme t;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        const size_t q1 = line.find('"');
        if (q1 == std::string::npos || q1 + 1 >= line.size()) continue;
        const size_t q2 = line.find('"', q1 + 1);
        if (q2 == std::string::npos) continue;
        const std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        if (key == "name") {
            t.name = parse_name_value(line);
            continue;
        }
        ImVec4 c;
        if (parse_color_value(line, c)) t.set_color(key, c);
    }
    return t;
}

bool Theme::save(const std::string& path) const {
    const std::string text = to_text();
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "[Theme] Cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "[Theme] Cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool Theme::load(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "[Theme] Cannot open %s\n", path.c_str());
        return false;
    }
    std::string text;
    char buf[4096];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
        if (text.size() > MAX_FILE_BYTES) {
            std::fprintf(stderr, "[Theme] Refused %s: larger than %zu bytes\n", path.c_str(), MAX_FILE_BYTES);
            ok = false;
            break;
        }
        if (n < sizeof buf) {
            if (std::ferror(f)) {  // a folder, or a read error
                std::fprintf(stderr, "[Theme] Cannot read %s\n", path.c_str());
                ok = false;
            }
            break;
        }
    }
    std::fclose(f);
    if (!ok) return false;
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "[Theme] Refused %s: not a text file\n", path.c_str());
        return false;
    }
    *this = from_text(text);
    std::printf("[Theme] Loaded '%s' from %s\n", name.c_str(), path.c_str());
    return true;
}

namespace {

// Popups, menus, combo lists and tooltips open over text, which showed through the themes' slightly
// translucent popup colour. The popup colour laid over the window colour (itself over black) looks
// as the theme means it on an empty window and hides whatever is behind it.
ImVec4 opaque_popup_background(const ImVec4& popup, const ImVec4& window) {
    const float a = std::clamp(popup.w, 0.0f, 1.0f), wa = std::clamp(window.w, 0.0f, 1.0f);
    auto channel = [&](float p, float w) { return p * a + w * wa * (1.0f - a); };
    return ImVec4(channel(popup.x, window.x), channel(popup.y, window.y), channel(popup.z, window.z), 1.0f);
}

}  // namespace

namespace {

// `top` (with its alpha) laid over the opaque `under`; opaque.
ImVec4 over(const ImVec4& top, const ImVec4& under) {
    const float a = std::clamp(top.w, 0.0f, 1.0f);
    return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1.0f);
}

// How a theme colour is drawn: as text on a background, as a fill under the theme's text, or neither.
enum class Role { Other, Text, Fill, PlayerText, PlayerButtonText };

Role role_of(int c) {
    switch (c) {
        case ThemeText: case ThemeTextDisabled: case ThemeUsernameText: case ThemeTimestampText:
        case ThemeSectionLabel: case ThemeMutedText: case ThemeLinkText: case ThemeSuccess: case ThemeWarning:
        case ThemeError: case ThemeInfo: case ThemeEncrypted: case ThemeTransmitting: case ThemePresenceOnline:
        case ThemePresenceIdle: case ThemePresenceDnd: case ThemePresenceLurking: case ThemePresenceOffline:
        case ThemeWhisperAccent: case ThemePinnedLabel:
            return Role::Text;
        case ThemeFrameBg: case ThemeFrameBgHovered: case ThemeFrameBgActive: case ThemeTitleBg:
        case ThemeTitleBgActive: case ThemeHeader: case ThemeHeaderHovered: case ThemeHeaderActive:
        case ThemeButton: case ThemeButtonHovered: case ThemeButtonActive: case ThemeTab: case ThemeTabHovered:
        case ThemeTabActive: case ThemeDangerButton: case ThemeDangerButtonHovered: case ThemeDangerButtonActive:
        case ThemeAccentButton: case ThemeAccentButtonHovered: case ThemeSliderGrab:
            return Role::Fill;
        case ThemePlayerTimeText: case ThemePlayerInactiveText:
            return Role::PlayerText;
        case ThemePlayerBtnText:
            return Role::PlayerButtonText;
        default:
            return Role::Other;
    }
}

// A fill laid over `under`, moved away from `text` (towards black under light text, towards white
// under dark text) until the text reads on it; the fill as it was when it already does. A fill that
// had to move is made opaque, so what is under it cannot take the contrast back.
ImVec4 fill_under(const ImVec4& fill, const ImVec4& under, const ImVec4& text) {
    const ImVec4 drawn = over(fill, under);
    if (colour_contrast(text, drawn) >= READABLE_TEXT_RATIO) return fill;
    return readable_on(drawn, text);
}

}  // namespace

ImVec4 Theme::color(ThemeColor c) const {
    const size_t i = static_cast<size_t>(c);
    if (i >= colors.size()) return ImVec4(0, 0, 0, 1);
    if (!readable_valid_ || std::memcmp(readable_source_.data(), colors.data(), sizeof colors) != 0) {
        readable_source_ = colors;
        readable_valid_ = true;
        // Text stands on the window, on child regions laid over it, on popups (made opaque by
        // apply()) and in text boxes (hints): a text colour is moved until it reads on each of them.
        const ImVec4 window = over(colors[ThemeWindowBg], ImVec4(0, 0, 0, 1));
        const ImVec4 grounds[] = {window, over(colors[ThemeChildBg], window), over(colors[ThemePopupBg], window),
                                  over(colors[ThemeFrameBg], window)};
        auto readable_text = [&](ImVec4 c) {
            for (int pass = 0; pass < 2; ++pass)
                for (const ImVec4& ground : grounds) c = readable_on(c, ground);
            return c;
        };
        const ImVec4 text = readable_text(colors[ThemeText]);
        const ImVec4 player = over(colors[ThemePlayerBg], window);
        for (int k = 0; k < THEME_COLOR_COUNT; ++k) {
            const ImVec4& raw = colors[static_cast<size_t>(k)];
            ImVec4 out = raw;
            switch (role_of(k)) {
                case Role::Text: out = k == ThemeText ? text : readable_text(raw); break;
                case Role::Fill: out = fill_under(raw, window, text); break;
                case Role::PlayerText: out = readable_on(raw, player); break;
                case Role::PlayerButtonText: out = readable_on(raw, over(colors[ThemePlayerBtn], player)); break;
                case Role::Other: break;
            }
            readable_[static_cast<size_t>(k)] = out;
        }
    }
    return readable_[i];
}

void Theme::apply() const {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = window_rounding;
    style.FrameRounding = frame_rounding;
    style.GrabRounding = frame_rounding;
    style.ChildRounding = frame_rounding;
    style.ScrollbarRounding = frame_rounding;
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        const int target = theme_imgui_color(i);
        if (target >= 0) style.Colors[target] = color(i);
    }
    style.Colors[ImGuiCol_PopupBg] = opaque_popup_background(colors[ThemePopupBg], colors[ThemeWindowBg]);
    // Table headers carry the theme's text like a frame does (Dear ImGui's own dark grey stood under
    // the light themes' dark text).
    style.Colors[ImGuiCol_TableHeaderBg] = color(ThemeFrameBg);
    // Every other row of a table is tinted away from the text, darker under light text and lighter
    // under dark text, so that text reads on it at least as well as on the window (Dear ImGui's
    // white tint took greyed text on dark themes below what it needs).
    const ImVec4 text = color(ThemeText);
    const bool light_text = colour_contrast(text, ImVec4(0, 0, 0, 1)) > colour_contrast(text, ImVec4(1, 1, 1, 1));
    style.Colors[ImGuiCol_TableRowBgAlt] = light_text ? ImVec4(0.0f, 0.0f, 0.0f, 0.12f) : ImVec4(1.0f, 1.0f, 1.0f, 0.06f);
}

std::vector<std::string> list_theme_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0 && it->is_regular_file(ec)) {
            names.push_back(file);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zenth::client
