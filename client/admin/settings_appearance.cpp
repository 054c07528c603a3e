// The Appearance page: theme presets and theme files, import and export, the server's theme, the
// interface scale and custom font, chat effects, friend colour, screensaver and the colour editor.
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace fs = std::filesystem;

namespace {

// The last entry of the preset list spells this file name out in its label, so a change here needs
// the same change there.
constexpr const char* CUSTOM_THEME_FILE = "vyn_theme.json";
const ImVec4 GOOD(0.5f, 0.9f, 0.5f, 1.0f);
const ImVec4 BAD(1.0f, 0.4f, 0.4f, 1.0f);

// The "name" value of a theme file: in the first line of the first 10 that holds "name" in double
// quotes, the text between the first two double quotes after the ':' that follows it.
bool read_theme_name(const fs::path& path, std::string& name) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    for (int i = 0; i < 10 && std::getline(in, line); ++i) {
        const size_t key = line.find("\"name\"");
        if (key == std::string::npos) continue;
        // The 6 is the length of the key with its two quotes. For a line of two spaces and then
        // "name": "Night", the key is at 2, the colon at 8, the quotes at 10 and 16, and
        // substr(11, 5) gives Night.
        const size_t colon = line.find(':', key + 6);
        if (colon == std::string::npos) return false;
        const size_t open = line.find('"', colon + 1);
        if (open == std::string::npos) return false;
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos) return false;
        name = line.substr(open + 1, close - open - 1);
        return true;
    }
    return false;
}

// One swatch of the colour editor. ImGui shows the label only up to the ## but uses the whole
// string as the widget's ID; colour is the index into Theme::colors.
struct ColourRow {
    const char* label;
    ThemeColor colour;
};
// A collapsible block of swatches. Its title is also the tree node's ID, and the title Misc is
// compared by text in render_appearance to add the rounding sliders, so renaming that group here
// alone would drop them.
struct ColourGroup {
    const char* title;
    std::vector<ColourRow> rows;
};

// The table is built on the first call and shared afterwards, so drawing the editor each frame
// doesn't rebuild the vectors.
const std::vector<ColourGroup>& colour_groups() {
    static const std::vector<ColourGroup> groups = {
        {"Background Colors", {{"Window##bg", ThemeWindowBg}, {"Child##bg", ThemeChildBg}, {"Popup##bg", ThemePopupBg}}},
        {"Text Colors", {{"Text##clr", ThemeText}, {"Text Disabled##clr", ThemeTextDisabled}}},
        {"Button Colors",
         {{"Button##clr", ThemeButton}, {"Button Hover##clr", ThemeButtonHovered}, {"Button Active##clr", ThemeButtonActive}}},
        {"Frame Colors",
         {{"Frame##clr", ThemeFrameBg}, {"Frame Hover##clr", ThemeFrameBgHovered}, {"Frame Active##clr", ThemeFrameBgActive}}},
        {"Header Colors",
         {{"Header##clr", ThemeHeader}, {"Header Hover##clr", ThemeHeaderHovered}, {"Header Active##clr", ThemeHeaderActive}}},
        {"Title Bar", {{"Title##clr", ThemeTitleBg}, {"Title Active##clr", ThemeTitleBgActive}}},
        {"Tabs", {{"Tab##clr", ThemeTab}, {"Tab Hover##clr", ThemeTabHovered}, {"Tab Active##clr", ThemeTabActive}}},
        {"Danger Buttons",
         {{"Danger##clr", ThemeDangerButton},
          {"Danger Hover##clr", ThemeDangerButtonHovered},
          {"Danger Active##clr", ThemeDangerButtonActive}}},
        {"Accent Buttons", {{"Accent##clr", ThemeAccentButton}, {"Accent Hover##clr", ThemeAccentButtonHovered}}},
        {"Semantic Text",
         {{"Username##clr", ThemeUsernameText},
          {"Timestamp##clr", ThemeTimestampText},
          {"Section Label##clr", ThemeSectionLabel},
          {"Muted##clr", ThemeMutedText},
          {"Link##clr", ThemeLinkText}}},
        {"Status Indicators",
         {{"Success##clr", ThemeSuccess},
          {"Warning##clr", ThemeWarning},
          {"Error##clr", ThemeError},
          {"Info##clr", ThemeInfo},
          {"Encrypted##clr", ThemeEncrypted},
          {"Transmitting##clr", ThemeTransmitting},
          {"Pinned Label##clr", ThemePinnedLabel},
          {"Badge##clr", ThemeBadgeUnread}}},
        {"Containers", {{"Embed BG##clr", ThemeEmbedBg}, {"Input Bar BG##clr", ThemeInputBarBg}, {"Media BG##clr", ThemeMediaBg}}},
        {"Media Player",
         {{"Player BG##clr", ThemePlayerBg},
          {"Play Button##clr", ThemePlayerBtn},
          {"Play Hover##clr", ThemePlayerBtnHovered},
          {"Play Active##clr", ThemePlayerBtnActive},
          {"Play Icon##clr", ThemePlayerBtnText},
          {"Seek Track##clr", ThemePlayerSeekBg},
          {"Seek Thumb##clr", ThemePlayerSeekGrab},
          {"Time Text##clr", ThemePlayerTimeText},
          {"Inactive Text##clr", ThemePlayerInactiveText}}},
        {"Misc",
         {{"Border##clr", ThemeBorder},
          {"Separator##clr", ThemeSeparator},
          {"Scrollbar BG##clr", ThemeScrollbarBg},
          {"Scrollbar Grab##clr", ThemeScrollbarGrab},
          {"Check Mark##clr", ThemeCheckMark},
          {"Slider Grab##clr", ThemeSliderGrab}}},
    };
    return groups;
}

struct ScaleButton {
    const char* label;
    float value;
};
const ScaleButton SCALE_BUTTONS[] = {{"100%", 1.0f}, {"125%", 1.25f}, {"150%", 1.5f}, {"175%", 1.75f}, {"200%", 2.0f}};

// Accepts both kinds of slash whatever the platform. A path without a slash comes back whole, and
// one that ends in a slash gives an empty string.
std::string file_name_part(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Lists the theme files directly inside the folder, without descending into subfolders. A folder
// that is missing or can't be opened gives an empty list, not an error.
std::vector<ThemeFileEntry> scan_theme_folder(const std::string& folder) {
    std::vector<ThemeFileEntry> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    for (const fs::directory_entry& entry : it) {
        // Links and entries of unknown type count by their target.
        std::error_code type_ec;
        if (!fs::is_regular_file(entry.path(), type_ec)) continue;
        // The comparison is case-sensitive, so a file ending in .JSON is not listed.
        if (entry.path().extension().string() != ".json") continue;
        ThemeFileEntry file;
        // The file's stem stands in as the name until read_theme_name finds a better one; its
        // result can be ignored because a failure leaves the stem in place.
        file.name = entry.path().stem().string();
        // Joined by hand with a forward slash because this exact string is stored after "file:" in
        // the config and compared again in theme_preset_index. The import code builds its path the
        // same way; a different separator in either place would break the match.
        file.path = folder + "/" + entry.path().filename().string();
        read_theme_name(entry.path(), file.name);
        files.push_back(std::move(file));
    }
    // Byte-wise by name; equal names keep a fixed order by path, whatever the folder's order.
    std::sort(files.begin(), files.end(), [](const ThemeFileEntry& a, const ThemeFileEntry& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    return files;
}

// Maps the saved preset to its row in the combo: 0 Dark, 1 Light, 2 Ostra, then the scanned files
// from 3, then Custom last. With two files, Custom is 5 and the second file is 4. The files must
// be the same list, in the same order, that the combo is filled from.
int theme_preset_index(const std::string& preset, const std::vector<ThemeFileEntry>& files) {
    if (preset == "light") return 1;
    if (preset == "ostra") return 2;
    if (preset == "custom") return 3 + static_cast<int>(files.size());
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test;
    // the 5 below is the length of that prefix.
    if (preset.rfind("file:", 0) == 0) {
        const std::string path = preset.substr(5);
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].path == path) return 3 + static_cast<int>(i);
    }
    // Reached for "dark", for an unknown preset and for a file that is no longer in the list. The
    // result is therefore always a valid row of the combo.
    return 0;
}

// Slashes and colons would be read as parts of a path, so each becomes an underscore: a/b:c gives
// a_b_c.json, and an empty name gives MyTheme.json.
std::string theme_export_file_name(const std::string& theme_name) {
    std::string name = theme_name.empty() ? std::string("MyTheme") : theme_name;
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return name + ".json";
}

// Reads the folder again from scratch, replacing the old list. Positions in theme_files taken
// before the call may point at a different file afterwards.
void SettingsPanel::scan_theme_files() {
    theme_files = scan_theme_folder(themes_folder);
    theme_files_loaded = true;
}

// Runs once per frame while the page is shown, and the widgets write straight into config and
// theme. The sections are independent: each draws its content only when its section_header returns
// true.
void SettingsPanel::render_appearance(ClientConfig& config, AppState& state, Theme& theme) {
    const ImVec4 disabled = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    if (section_header("Theme", "theme preset dark light ostra import export server theme")) {
        // The flag limits this to the first time the section is drawn, so the disk isn't read
        // every frame. Import and export below rescan on their own after they have written a file.
        if (!theme_files_loaded) scan_theme_files();
        // Both positions and the items below are worked out from the list as it stands now. An
        // import or export later in this frame may change theme_files, so don't use them past the
        // combo; the next frame computes them afresh.
        const int current = theme_preset_index(config.theme_preset, theme_files);
        const int custom = 3 + static_cast<int>(theme_files.size());
        std::vector<std::string> items = {"Dark", "Light", "Ostra"};
        for (const ThemeFileEntry& f : theme_files) items.push_back(bounded_name(f.name));
        items.push_back("Custom (vyn_theme.json)");
        if (ImGui::BeginCombo("Theme Preset", items[current].c_str())) {
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                // Two theme files may carry the same name, and ImGui would then see two rows with
                // one ID. The row number keeps them apart.
                ImGui::PushID(i);
                const bool chosen = ImGui::Selectable(items[i].c_str(), i == current);
                ImGui::PopID();
                if (!chosen) continue;
                if (i == 0) {
                    theme = Theme::dark();
                    config.theme_preset = "dark";
                } else if (i == 1) {
                    theme = Theme::light();
                    config.theme_preset = "light";
                } else if (i == 2) {
                    theme = Theme::ostra();
                    config.theme_preset = "ostra";
                } else if (i == custom) {
                    config.theme_preset = "custom";
                    theme.load(CUSTOM_THEME_FILE);
                } else {
                    // Rows 0 to 2 and the Custom row are handled above, so i lies between 3 and
                    // custom - 1 and i - 3 is a valid position in theme_files.
                    const ThemeFileEntry& f = theme_files[i - 3];
                    // The preset changes only once the file has loaded; after a failed load the
                    // config still names the earlier choice.
                    if (theme.load(f.path)) config.theme_preset = "file:" + f.path;
                }
                theme.apply();
            }
            ImGui::EndCombo();
        }
        if (ImGui::SmallButton("Import...")) {
            const std::string chosen = open_dialog("Theme files", "*.json");
            // An empty path means nothing was picked, and the import ends without a message.
            if (!chosen.empty()) {
                std::error_code ec;
                fs::create_directories(themes_folder, ec);
                // Only the file name of the picked path is kept, so the copy lands directly in the
                // themes folder, in the same form that scan_theme_folder produces.
                const std::string copy = themes_folder + "/" + fs::path(chosen).filename().string();
                ec.clear();
                // A file picked inside the folder is already its own copy.
                const bool same = fs::equivalent(chosen, copy, ec);
                ec.clear();
                // copy_file refuses to copy a file onto itself, so that case must skip it and
                // count as copied. Otherwise a file of the same name in the folder is replaced.
                const bool copied = same || fs::copy_file(chosen, copy, fs::copy_options::overwrite_existing, ec);
                if (copied && theme.load(copy)) {
                    config.theme_preset = "file:" + copy;
                    theme.apply();
                    // The new preset can be found only if its file is in the list; without the
                    // rescan theme_preset_index would fall back to 0 and the combo would show
                    // Dark.
                    scan_theme_files();
                    state.toasts.push_back(Toast{"Imported theme: " + theme.name, now_ms(), GOOD.x, GOOD.y, GOOD.z});
                } else {
                    state.toasts.push_back(Toast{"Theme import failed", now_ms(), BAD.x, BAD.y, BAD.z});
                }
            }
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Export...")) {
            std::error_code ec;
            fs::create_directories(themes_folder, ec);
            // The chooser is handed an absolute path: given a relative one, it drops the folder and
            // offers its own, where a saved theme never shows in the list above.
            fs::path folder = fs::absolute(themes_folder, ec);
            // If the absolute path can't be worked out, the relative folder is still offered as a
            // suggestion.
            if (ec) folder = themes_folder;
            const std::string suggested = (folder / theme_export_file_name(theme.name)).string();
            const std::string chosen = save_dialog("Theme files", "*.json", suggested.c_str());
            // Exporting writes the current theme but leaves the selected preset as it was. The
            // rescan makes the file appear in the combo if it was saved in the themes folder.
            if (!chosen.empty() && theme.save(chosen)) {
                scan_theme_files();
                state.toasts.push_back(Toast{"Exported theme: " + theme.name, now_ms(), GOOD.x, GOOD.y, GOOD.z});
            }
        }
        ImGui::SameLine();
        ImGui::TextDisabled("(share *.json files from themes/)");
        if (!state.server_theme_name.empty()) {
            if (ImGui::Checkbox("Use Server Theme", &config.use_server_theme)) {
                if (config.use_server_theme) {
                    // The server's colours are copied into the working theme and then treated like
                    // a manual edit: the preset becomes custom and theme_edited is set, just as in
                    // the colour editor below.
                    theme = state.server_theme;
                    config.theme_preset = "custom";
                    theme_edited = true;
                }
                theme.apply();
            }
            ImGui::SameLine();
            ImGui::TextDisabled("(%s)", bounded_name(state.server_theme_name).c_str());
        }
    }
    if (section_header("Size and font", "ui scale zoom font size custom font")) {
        ImGui::TextUnformatted("UI Scale");
        bool changed = false;
        for (size_t i = 0; i < std::size(SCALE_BUTTONS); ++i) {
            if (i > 0) ImGui::SameLine();
            // The slider can stop near a preset without hitting it, so a small tolerance decides
            // which button lights up: 1.245 is 0.005 from 1.25 and marks 125%, while 1.27 marks
            // none. The presets lie 0.25 apart, so two can't light at once.
            const bool active = std::abs(config.font_scale - SCALE_BUTTONS[i].value) < 0.01f;
            if (active) ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(80 / 255.0f, 130 / 255.0f, 180 / 255.0f, 1.0f)));
            if (ImGui::Button(SCALE_BUTTONS[i].label)) {
                config.font_scale = SCALE_BUTTONS[i].value;
                changed = true;
            }
            // Tests the value taken before the button was drawn. A click changes font_scale in
            // between, and comparing again here could pop a colour that was never pushed, or leave
            // one on ImGui's stack.
            if (active) ImGui::PopStyleColor();
        }
        if (ImGui::SliderFloat("##scale_slider", &config.font_scale, 0.5f, 3.0f, "%.2fx")) changed = true;
        if (changed) {
            // Clicks and slider moves both end up here. last_saved_text is brought up to date only
            // when the save succeeds, so after a failure it still holds the older text.
            state.fonts_dirty = true;
            // Written at once: a scale that makes the window unusable must not be lost to a crash
            // before the next autosave.
            if (save_config(config)) last_saved_text = config.to_text();
        }
        ImGui::Spacing();
        ImGui::TextUnformatted("Custom Font");
        ImGui::Spacing();
        if (!config.custom_font_path.empty()) {
            bounded_text_wrapped(bounded_name(file_name_part(config.custom_font_path)));
        } else {
            ImGui::TextDisabled("Default (built-in)");
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Browse...")) {
            const std::string chosen = open_dialog("Font files", "*.ttf;*.otf");
            if (!chosen.empty()) {
                // The font is used from where it lies: only its path is stored, unlike an imported
                // theme, which is copied into the themes folder.
                config.custom_font_path = chosen;
                state.fonts_dirty = true;
            }
        }
        // Tested again instead of being part of the check above, because Browse may just have set
        // the path and Reset then shows in the same frame.
        if (!config.custom_font_path.empty()) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Reset")) {
                config.custom_font_path.clear();
                state.fonts_dirty = true;
            }
        }
    }
    if (section_header("Chat effects", "reduce motion animation retro voice style scanlines")) {
        ImGui::Checkbox("Reduce motion (disable flash/glow/rainbow animations)", &config.reduce_motion);
        ImGui::Checkbox("Retro voice style (scanlines + chunky outlines)", &config.retro_voice_style);
    }
    if (section_header("Friend highlight color", "friend color highlight")) {
        // ColorEdit3 needs three floats in a row, while the config holds separate fields, so the
        // colour goes through an array and is written back only when edited.
        float colour[3] = {config.friend_color_r, config.friend_color_g, config.friend_color_b};
        if (ImGui::ColorEdit3("##FriendColor", colour,
                              ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
            config.friend_color_r = colour[0];
            config.friend_color_g = colour[1];
            config.friend_color_b = colour[2];
        }
        ImGui::SameLine();
        // As the member list shows it: moved towards black or white just enough to read on this theme.
        ImGui::TextColored(readable_here(ImVec4(config.friend_color_r, config.friend_color_g, config.friend_color_b, 1.0f)),
                           "Preview");
    }
    if (section_header("Screensaver", "screensaver dvd idle timeout")) {
        ImGui::SliderInt("Timeout (minutes)##screensaver", &config.screensaver_timeout, 0, 60, "%d");
        imgui_compat::item_tooltip(
            "Start DVD bouncing logo screensaver after this many minutes of inactivity.\n0 = disabled.");
        if (config.screensaver_timeout == 0) {
            ImGui::SameLine();
            ImGui::TextColored(disabled, "Off");
        }
    }
    if (section_header("Theme colors", "color colour background text button frame header title tab rounding custom")) {
        for (const ColourGroup& group : colour_groups()) {
            // TreeNode returns true only for an open group, and TreePop must be called exactly for
            // those; a closed group therefore skips the rest of the loop body.
            if (!ImGui::TreeNode(group.title)) continue;
            bool changed = false;
            for (const ColourRow& row : group.rows) {
                // The |= evaluates its right side every time, so each swatch is drawn even after
                // an earlier one has changed; a short-circuiting || would make the remaining rows
                // vanish for that frame. The pointer to x serves as an array of four floats
                // because ImVec4 holds x, y, z and w one after another.
                changed |= ImGui::ColorEdit4(row.label, &theme.colors[row.colour].x, ImGuiColorEditFlags_AlphaBar);
            }
            if (std::string(group.title) == "Misc") {
                changed |= ImGui::SliderFloat("Window Rounding", &theme.window_rounding, 0.0f, 12.0f, "%.3f");
                changed |= ImGui::SliderFloat("Frame Rounding", &theme.frame_rounding, 0.0f, 12.0f, "%.3f");
            }
            // Any edit turns the selection into Custom, whichever preset it started from, and is
            // applied at once so the window shows it while the user drags.
            if (changed) {
                theme.apply();
                config.theme_preset = "custom";
                theme_edited = true;
            }
            ImGui::TreePop();
        }
    }
}

}  // namespace zenth::client
