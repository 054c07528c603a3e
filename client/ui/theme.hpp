// The colour scheme: a name, 61 named RGBA colours in key order and two roundings.
//
// apply() pushes the general colours and the roundings into the Dear ImGui style; every other colour
// is read by the panels directly, by index or by key. Themes travel as small JSON files ("name" and
// one four-number array per key); the same keys name the colours a server imposes.
#pragma once

#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace zenth::client {

inline constexpr int THEME_COLOR_COUNT = 61;

// The index of each colour in Theme::colors; the order is the order of the theme file.
enum ThemeColor : int {
    ThemeWindowBg = 0,
    ThemeChildBg,
    ThemePopupBg,
    ThemeBorder,
    ThemeSeparator,
    ThemeFrameBg,
    ThemeFrameBgHovered,
    ThemeFrameBgActive,
    ThemeTitleBg,
    ThemeTitleBgActive,
    ThemeHeader,  // 10
    ThemeHeaderHovered,
    ThemeHeaderActive,
    ThemeButton,
    ThemeButtonHovered,
    ThemeButtonActive,
    ThemeText,
    ThemeTextDisabled,
    ThemeTab,
    ThemeTabHovered,
    ThemeTabActive,  // 20
    ThemeScrollbarBg,
    ThemeScrollbarGrab,
    ThemeDangerButton,
    ThemeDangerButtonHovered,
    ThemeDangerButtonActive,
    ThemeCheckMark,
    ThemeSliderGrab,
    ThemeUsernameText,
    ThemeTimestampText,
    ThemeSectionLabel,  // 30
    ThemeMutedText,
    ThemeLinkText,
    ThemeSuccess,
    ThemeWarning,
    ThemeError,
    ThemeInfo,
    ThemeEncrypted,
    ThemeAccentButton,
    ThemeAccentButtonHovered,
    ThemeBadgeUnread,  // 40
    ThemeTransmitting,
    ThemePresenceOnline,
    ThemePresenceIdle,
    ThemePresenceDnd,
    ThemePresenceLurking,
    ThemePresenceOffline,
    ThemeWhisperAccent,
    ThemeEmbedBg,
    ThemeInputBarBg,
    ThemeMediaBg,  // 50
    ThemePinnedLabel,
    ThemePlayerBg,
    ThemePlayerBtn,
    ThemePlayerBtnHovered,
    ThemePlayerBtnActive,
    ThemePlayerBtnText,
    ThemePlayerSeekBg,
    ThemePlayerSeekGrab,
    ThemePlayerTimeText,
    ThemePlayerInactiveText,  // 60
};

// One row of the key table: the key used in theme files and server themes, and its colour index.
struct ThemeColorKey {
    const char* key;  // lower case with underscores; null in the row that ends the table
    int index;
};

// The 61 keys in colour order, followed by one row {nullptr, -1}.
extern const ThemeColorKey theme_color_keys[THEME_COLOR_COUNT + 1];

struct Theme {
    std::string name = "Dark";
    std::array<ImVec4, THEME_COLOR_COUNT> colors{};
    float window_rounding = 4.0f;
    float frame_rounding = 3.0f;

    // The Dark preset.
    Theme();

    static Theme dark();
    static Theme light();
    static Theme ostra();

    static const ThemeColorKey* color_keys() { return theme_color_keys; }
    static constexpr int color_count() { return THEME_COLOR_COUNT; }
    // The index of an exact, case-sensitive key; -1 when there is none.
    static int color_index(const std::string& key);

    // The colour as panels draw it: `colors` as the theme file has it where that reads, and made
    // readable where it does not. A text colour (the text, labels, names, states, links) reaches
    // 4.5:1 on the window's background; a fill that carries the theme's text (buttons, danger and
    // accent buttons, headers, tabs, frames, title bars) is moved until that text reaches 4.5:1 on
    // it; the player's texts on the player's fills. Every other colour is returned as it is. The
    // file's colours are never changed: saving writes them as they were read.
    ImVec4 color(ThemeColor c) const;
    ImVec4 color(int index) const { return color(static_cast<ThemeColor>(index)); }

    // Sets the colour of a known key. False, with nothing changed, for an unknown key or a component
    // that is not a finite number (server themes and files are outside input).
    bool set_color(const std::string& key, const ImVec4& color);

    // Writes the theme file (through a temporary file in the same folder, renamed into place). The
    // name is written as a JSON string with its quotes and backslashes escaped, so every saved file is
    // valid JSON. False when the file cannot be written; the old file is then left as it was.
    bool save(const std::string& path) const;

    // Reads a theme file over the defaults: the Dark colours, name "Dark" and the two roundings, then
    // every usable line (name, or a known key with four numbers). Unusable lines are skipped. False,
    // with this theme unchanged and one "[Theme]" line on stderr, when the file cannot be read, is
    // larger than MAX_FILE_BYTES or is not text (holds a NUL byte).
    bool load(const std::string& path);
    static constexpr size_t MAX_FILE_BYTES = 64 * 1024;

    // Copies the roundings and the colours that have a Dear ImGui counterpart into the current style;
    // every other style value keeps what it had. Popups are filled opaque: `popup_bg` laid over
    // `window_bg` (over black), so text behind a popup, menu or combo list never shows through.
    void apply() const;

    // The file text that save() writes.
    std::string to_text() const;
    // Parses file text over the defaults (the part of load() after reading the file).
    static Theme from_text(const std::string& text);

private:
    // The drawn colours, worked out again whenever `colors` differs from the copy they were made from.
    mutable std::array<ImVec4, THEME_COLOR_COUNT> readable_source_{};
    mutable std::array<ImVec4, THEME_COLOR_COUNT> readable_{};
    mutable bool readable_valid_ = false;
};

// The Dear ImGui style colour a theme key feeds, or -1 for colours only the panels read.
int theme_imgui_color(int theme_index);

// The shared theme files of a folder: the names ending in ".json", sorted; empty when the folder
// cannot be read.
std::vector<std::string> list_theme_files(const std::string& folder);

}  // namespace zenth::client
