/*
 * Exercises the colour theme end to end: its key table, built-in presets, text file format,
 * contrast-corrected colours and the copy into the ImGui style. Tests start from a preset or a
 * default theme, change it through set_color, load or direct writes, then read back colours, saved
 * text or the global style. File tests work in a temporary folder, and saved files are also put to
 * python3 as an independent JSON judge. Tests that touch the style must create an ImGui context
 * first and destroy it at the end. Contrast and opacity checks run over the presets plus the theme
 * files of the source tree.
 */
#include "client/ui/theme.hpp"

#include "client/ui/readable_colour.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/client/ui/every_theme.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::read_file;
using zenth::test::TempDir;
using zenth::test::write_file;

// EXPECT_FLOAT_EQ tolerates a few units in the last place, so decimal literals match values parsed
// from text. Being EXPECT and not ASSERT, a wrong red channel still lets the other three report.
// Failures point at these lines, not at the caller, so looping tests add SCOPED_TRACE to say which
// case failed.
void expect_color(const ImVec4& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
    EXPECT_FLOAT_EQ(c.w, a);
}

// Exact comparison, for proving that nothing was written. Name and roundings are not compared, so
// callers check those separately, and a NaN channel makes a theme differ even from itself.
bool same_colors(const Theme& a, const Theme& b) {
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        const ImVec4& x = a.colors[i];
        const ImVec4& y = b.colors[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.w != y.w) return false;
    }
    return true;
}

// Runs python3's own JSON parser on files; true when it accepts every one.
bool python_json_accepts(const std::vector<std::string>& paths) {
    // The script is in single quotes, so the shell passes the newline through unchanged. Python
    // needs that newline, because a for statement cannot follow an import after a semicolon.
    std::string cmd = "python3 -c 'import json, sys\nfor p in sys.argv[1:]: json.load(open(p, encoding=\"utf-8\"))'";
    // The quotes keep a path with spaces as one argument.
    for (const std::string& p : paths) cmd += " '" + p + "'";
    cmd += " > /dev/null 2>&1";
    // A file that does not parse raises an exception in Python, which ends it with a nonzero
    // status. A machine without python3 also gives false here, while an empty list of paths gives
    // true.
    return std::system(cmd.c_str()) == 0;
}
// Naming the vector type selects the overload above; a bare {path} would match this string
// overload again and recurse.
bool python_json_accepts(const std::string& path) { return python_json_accepts(std::vector<std::string>{path}); }

// A row with a null key ends the table. Each row's index must equal its position, since the enum
// value is what indexes Theme::colors, and insert().second turns false on a repeated key. Lookup
// is case-sensitive and answers -1 for a key it does not know.
TEST(ThemeKeys, TableHasSixtyOneDistinctKeysInIndexOrder) {
    std::set<std::string> seen;
    int n = 0;
    for (const ThemeColorKey* row = Theme::color_keys(); row->key; ++row, ++n) {
        EXPECT_EQ(row->index, n) << row->key;
        EXPECT_TRUE(seen.insert(row->key).second) << row->key;
    }
    EXPECT_EQ(n, Theme::color_count());
    EXPECT_EQ(n, 61);
    EXPECT_EQ(Theme::color_index("window_bg"), ThemeWindowBg);
    EXPECT_EQ(Theme::color_index("tab_active"), ThemeTabActive);
    EXPECT_EQ(Theme::color_index("player_inactive_text"), ThemePlayerInactiveText);
    EXPECT_EQ(Theme::color_index("Window_Bg"), -1);
}

// Checks a few rows of each preset against literal values, and that a default-constructed Theme is
// Dark, which the load tests below rely on for their expected defaults.
TEST(ThemePresets, SpotValuesOfEachPreset) {
    const Theme dark = Theme::dark(), light = Theme::light(), ostra = Theme::ostra();
    EXPECT_EQ(dark.name, "Dark");
    EXPECT_EQ(light.name, "Light");
    EXPECT_EQ(ostra.name, "Ostra");
    EXPECT_EQ(Theme().name, "Dark");
    EXPECT_TRUE(same_colors(Theme(), dark));
    for (const Theme* t : {&dark, &light, &ostra}) {
        EXPECT_FLOAT_EQ(t->window_rounding, 4.0f);
        EXPECT_FLOAT_EQ(t->frame_rounding, 3.0f);
    }
    expect_color(dark.colors[ThemeWindowBg], 0.18f, 0.19f, 0.21f, 1);
    expect_color(dark.colors[ThemePopupBg], 0.15f, 0.16f, 0.17f, 0.95f);
    expect_color(dark.colors[ThemeEncrypted], 0.3f, 0.9f, 0.3f, 0.8f);
    expect_color(dark.colors[ThemePlayerBtn], 0, 0, 0, 0);
    expect_color(dark.colors[ThemePlayerInactiveText], 0.8f, 0.8f, 0.8f, 0.9f);

    expect_color(light.colors[ThemeWindowBg], 0.95f, 0.95f, 0.96f, 1);
    expect_color(light.colors[ThemeText], 0.1f, 0.1f, 0.12f, 1);
    expect_color(light.colors[ThemeTabActive], 0.75f, 0.77f, 0.85f, 1);
    expect_color(light.colors[ThemePlayerSeekGrab], 0.3f, 0.35f, 0.65f, 1);
    // Light keeps Dark's danger buttons.
    for (int c : {ThemeDangerButton, ThemeDangerButtonHovered, ThemeDangerButtonActive}) {
        expect_color(light.colors[c], dark.colors[c].x, dark.colors[c].y, dark.colors[c].z, dark.colors[c].w);
    }

    expect_color(ostra.colors[ThemeWindowBg], 0.13f, 0.09f, 0.07f, 1);
    expect_color(ostra.colors[ThemeDangerButtonActive], 0.9f, 0.15f, 0.12f, 1);
    expect_color(ostra.colors[ThemeCheckMark], 0.13f, 0.61f, 0.02f, 1);
    expect_color(ostra.colors[ThemePlayerSeekBg], 0.25f, 0.17f, 0.12f, 0.7f);
    expect_color(ostra.colors[ThemePlayerInactiveText], 0.7f, 0.58f, 0.48f, 0.9f);

    // Every preset differs from the others in most colours; a preset table shifted by one row would
    // still pass the spot checks above only by chance.
    int differ = 0;
    // Adds 1 for each index whose red channels differ, so more than 40 of the 61 colours must
    // differ in red alone.
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) differ += dark.colors[i].x != ostra.colors[i].x;
    EXPECT_GT(differ, 40);
}

// A refused call must leave the theme untouched, which the comparison with the copy taken up front
// proves. Keys are neither trimmed nor case-folded, and one non-finite channel, alpha included,
// rejects the whole colour.
TEST(ThemeSetColor, ExactKeysOnlyAndFiniteValuesOnly) {
    Theme t;
    const Theme before = t;
    EXPECT_FALSE(t.set_color("Window_Bg", ImVec4(1, 0, 0, 1)));
    EXPECT_FALSE(t.set_color("", ImVec4(1, 0, 0, 1)));
    EXPECT_FALSE(t.set_color("window_bg ", ImVec4(1, 0, 0, 1)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(t.set_color("window_bg", ImVec4(nan, 0, 0, 1)));
    EXPECT_FALSE(t.set_color("window_bg", ImVec4(0, 0, 0, inf)));
    EXPECT_TRUE(same_colors(t, before));
    EXPECT_TRUE(t.set_color("window_bg", ImVec4(1, 0, 0, 1)));
    expect_color(t.colors[ThemeWindowBg], 1, 0, 0, 1);
    EXPECT_TRUE(t.set_color("player_inactive_text", ImVec4(2, -1, 0.5f, 1)));  // not limited to [0, 1]
    expect_color(t.colors[ThemePlayerInactiveText], 2, -1, 0.5f, 1);
}

// The first save rounds to three decimals; from then on the text must be stable. For example
// 0.12345 is written as 0.123, loads as 0.123 and is written as 0.123 again, so files a and b
// match byte for byte.
TEST(ThemeFile, SaveLoadSaveGivesTheSameFileAndValidJson) {
    TempDir dir;
    Theme t = Theme::ostra();
    // Covers a quote, a backslash, a two-byte UTF-8 character and a control character, which need
    // different treatment in a JSON string.
    t.name = "My \"quoted\" \\ theme \xC3\xA9\t";
    t.set_color("text", ImVec4(0.12345f, 1.5f, -0.25f, 1));
    t.window_rounding = 9;
    const std::string a = dir.file("a.json"), b = dir.file("b.json");
    ASSERT_TRUE(t.save(a));
    EXPECT_FALSE(std::filesystem::exists(a + ".tmp"));
    // Starting from Light means that a colour or name the load failed to set would show up as a
    // difference in the second file.
    Theme loaded = Theme::light();
    ASSERT_TRUE(loaded.load(a));
    EXPECT_EQ(loaded.name, t.name);
    expect_color(loaded.colors[ThemeText], 0.123f, 1.5f, -0.25f, 1);  // three decimals
    EXPECT_FLOAT_EQ(loaded.window_rounding, 4.0f);                   // roundings are not saved
    EXPECT_FLOAT_EQ(loaded.frame_rounding, 3.0f);
    ASSERT_TRUE(loaded.save(b));
    EXPECT_EQ(read_file(a), read_file(b));
    EXPECT_TRUE(python_json_accepts(a));

    const std::string text = read_file(a);
    EXPECT_EQ(text.rfind("{\n    \"name\": \"My \\\"quoted\\\" \\\\ theme \xC3\xA9\\u0009\",\n", 0), 0u) << text;
    EXPECT_NE(text.find("    \"window_bg\": [0.130, 0.090, 0.070, 1.000],\n"), std::string::npos);
    // The last entry carries no comma, as JSON allows none before the closing brace.
    EXPECT_NE(text.find("    \"player_inactive_text\": [0.700, 0.580, 0.480, 0.900]\n}\n"), std::string::npos);
}

// The lone 0xFF and the 0xC3 with no continuation byte after it each become U+FFFD (EF BF BD), and
// the bracket after 0xC3 survives. The control character comes back through its escape, and the
// NaN channel is written as a number that loads as 0.
TEST(ThemeFile, NamesThatAreNotUtf8AndValuesThatAreNotFiniteStillGiveJson) {
    TempDir dir;
    Theme t;
    t.name = std::string("bad\xFF\xC3(") + '\x01';
    t.colors[ThemeText] = ImVec4(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1);
    const std::string path = dir.file("t.json");
    ASSERT_TRUE(t.save(path));
    EXPECT_TRUE(python_json_accepts(path)) << read_file(path);
    Theme back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.name, "bad\xEF\xBF\xBD\xEF\xBF\xBD(\x01");
    expect_color(back.colors[ThemeText], 0, 0, 0, 1);
}

// Loading is lenient and works line by line: a line it cannot use is skipped and load still
// returns true, so even an empty file succeeds and yields the Dark defaults.
TEST(ThemeFile, LoadTable) {
    // One input text with the name and text colour expected after loading it; `what` labels a
    // failure.
    struct Case {
        const char* what;
        const char* text;
        const char* name;
        ImVec4 text_color;
    };
    const ImVec4 dark_text = Theme().colors[ThemeText];
    const Case cases[] = {
        {"only line sets text", "\"text\": [1, 0, 0, 1]\n", "Dark", ImVec4(1, 0, 0, 1)},
        {"empty file", "", "Dark", dark_text},
        {"name not in quotes", "{\n\"name\": Fancy,\n}\n", "", dark_text},
        {"name without colon", "\"name\" \"x\"\n", "", dark_text},
        {"unescaped older name is cut at the quote", "\"name\": \"a\"b\",\n", "a", dark_text},
        {"unknown escape keeps the backslash", "\"name\": \"C:\\Themes\",\n", "C:\\Themes", dark_text},
        {"unicode escape and surrogate pair", "\"name\": \"\\u00e9\\ud83d\\ude00\",\n", "\xC3\xA9\xF0\x9F\x98\x80",
         dark_text},
        {"last value wins, spaces optional", "\"text\":[0.1,0.2,0.3,0.4]\n\"text\": [ 0.5 , 0.6 ,0.7, 0.8 ]\n",
         "Dark", ImVec4(0.5f, 0.6f, 0.7f, 0.8f)},
        {"three numbers ignored", "\"text\": [1, 0, 0]\n", "Dark", dark_text},
        {"no bracket ignored", "\"text\": 1, 0, 0, 1\n", "Dark", dark_text},
        {"number that is not one", "\"text\": [1, x, 0, 1]\n", "Dark", dark_text},
        {"nan ignored", "\"text\": [nan, 0, 0, 1]\n", "Dark", dark_text},
        {"unknown and wrong-case keys ignored", "\"Text\": [1, 1, 1, 1]\n\"bogus\": [1, 1, 1, 1]\n", "Dark",
         dark_text},
        {"single quote on a line", "\"\n\"text\n", "Dark", dark_text},
        {"CRLF lines", "{\r\n\"name\": \"Win\",\r\n\"text\": [0.25, 0.5, 0.75, 1]\r\n}\r\n", "Win",
         ImVec4(0.25f, 0.5f, 0.75f, 1)},
        {"plus sign and exponent", "\"text\": [+1e-1, 2.5E0, 0, 1]\n", "Dark", ImVec4(0.1f, 2.5f, 0, 1)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.json");
        write_file(path, c.text);
        // Ostra with a rounding of 12 differs from the defaults, so values left over from before
        // the load would fail the checks below.
        Theme t = Theme::ostra();
        t.window_rounding = 12;
        ASSERT_TRUE(t.load(path));
        EXPECT_EQ(t.name, c.name);
        expect_color(t.colors[ThemeText], c.text_color.x, c.text_color.y, c.text_color.z, c.text_color.w);
        // Everything else is the Dark default, whatever the theme held before.
        expect_color(t.colors[ThemeWindowBg], 0.18f, 0.19f, 0.21f, 1);
        EXPECT_FLOAT_EQ(t.window_rounding, 4.0f);
    }
}

// A failed load must not leave a half-changed theme, so name, colours and rounding are checked
// after each refusal.
TEST(ThemeFile, UnreadableOrMalformedFilesAreRefusedWithoutChange) {
    TempDir dir;
    Theme t = Theme::ostra();
    t.name = "Kept";
    t.window_rounding = 7;
    const Theme before = t;
    // Captures by reference, so each call looks at t as it is at that moment.
    auto unchanged = [&] {
        EXPECT_EQ(t.name, "Kept");
        EXPECT_TRUE(same_colors(t, before));
        EXPECT_FLOAT_EQ(t.window_rounding, 7.0f);
    };

    EXPECT_FALSE(t.load(dir.file("missing.json")));
    unchanged();
    EXPECT_FALSE(t.load(dir.path().string()));  // a folder
    unchanged();

    const std::string binary = dir.file("image.json");
    // The explicit length is needed because the data holds NUL bytes, at which a plain C string
    // would end.
    write_file(binary, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\"text\": [1, 1, 1, 1]\n", 32));
    EXPECT_FALSE(t.load(binary));
    unchanged();

    const std::string huge = dir.file("huge.json");
    // The valid 21-byte colour line comes on top of MAX_FILE_BYTES spaces, so the file is 21 bytes
    // over the limit. Its content would parse; size alone is the ground for refusal.
    write_file(huge, "\"text\": [1, 1, 1, 1]\n" + std::string(Theme::MAX_FILE_BYTES, ' '));
    EXPECT_FALSE(t.load(huge));
    unchanged();

    // Saving into a folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(t.save(dir.file("no/such/folder/t.json")));
    // A failed save keeps the old file.
    const std::string kept = dir.file("kept.json");
    ASSERT_TRUE(Theme::light().save(kept));
    const std::string old_text = read_file(kept);
    // save writes to the path plus ".tmp" first, so a folder of that name makes it fail before the
    // old file is touched.
    std::filesystem::create_directory(kept + ".tmp");  // the temporary cannot be created
    EXPECT_FALSE(t.save(kept));
    EXPECT_EQ(read_file(kept), old_text);
}

TEST(ThemeApply, SetsMappedColoursAndRoundingsOnly) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiStyle& style = ImGui::GetStyle();
    // An unlikely colour put in each style slot beforehand, so that a slot apply() leaves alone
    // can be recognised afterwards. The padding and popup rounding below serve the same purpose.
    const ImVec4 marker(0.01f, 0.02f, 0.03f, 0.04f);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) style.Colors[i] = marker;
    style.WindowPadding = ImVec2(13, 17);
    style.PopupRounding = 11;

    Theme t = Theme::ostra();
    t.window_rounding = 6;
    t.frame_rounding = 2;
    t.apply();

    int mapped = 0;
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        const int target = theme_imgui_color(i);
        // A negative target means the theme colour has no ImGui slot; it is used by the client's
        // own drawing code or not at all by the style.
        if (target < 0 || i == ThemePopupBg) continue;  // popups: see PopupsAreOpaqueInEveryTheme
        ++mapped;
        const ImVec4 drawn = t.color(i);  // the colour as drawn: the file's where it reads
        expect_color(style.Colors[target], drawn.x, drawn.y, drawn.z, drawn.w);
    }
    // Counts the popup background skipped in the loop, so 24 compared colours and this one make
    // 25.
    ++mapped;
    EXPECT_EQ(mapped, 25);
    EXPECT_EQ(theme_imgui_color(ThemeTabActive), ImGuiCol_TabActive);
    EXPECT_EQ(theme_imgui_color(ThemeSliderGrab), ImGuiCol_SliderGrab);
    EXPECT_EQ(theme_imgui_color(ThemeDangerButton), -1);
    for (int c : {ImGuiCol_PlotLines, ImGuiCol_TabUnfocused, ImGuiCol_MenuBarBg, ImGuiCol_ResizeGrip}) {
        expect_color(style.Colors[c], marker.x, marker.y, marker.z, marker.w);
    }
    EXPECT_FLOAT_EQ(style.WindowRounding, 6);
    // The single frame_rounding value drives these four style fields, while window_rounding sets
    // WindowRounding alone.
    for (float r : {style.FrameRounding, style.GrabRounding, style.ChildRounding, style.ScrollbarRounding}) {
        EXPECT_FLOAT_EQ(r, 2);
    }
    EXPECT_FLOAT_EQ(style.PopupRounding, 11);
    EXPECT_FLOAT_EQ(style.WindowPadding.x, 13);
    ImGui::DestroyContext(ctx);
}

// Popups, menus, combo lists and tooltips open over text: whatever alpha a theme gives `popup_bg`
// (0.95 in Dark and the bundled files), the style fills them opaque, with the colour the popup
// shows on an empty window (popup over window over black).
// Every theme as drawn: each text colour reads (4.5:1) on the window, on a child region laid over
// it, on a popup and in a text box; each fill that carries the theme's text (buttons, danger and accent buttons,
// headers, tabs, frames) has that text reading on it; a colour that already reads is drawn as the
// file has it, and the file's colours are never changed.
TEST(ThemeColours, EveryTextAndEveryFillUnderTextReadsInEveryTheme) {
    const std::vector<Theme> themes = every_theme();
    // Three presets plus one theme per listed file: a bundled file that every_theme() left out
    // would otherwise go untested unnoticed.
    ASSERT_EQ(themes.size(), 3 + list_theme_files(std::string(VYN_SOURCE_DIR) + "/themes").size());
    // Draws one colour over an opaque one by its alpha and returns an opaque result, since
    // contrast has to be measured on what ends up on screen.
    auto over = [](const ImVec4& top, const ImVec4& under) {
        const float a = top.w;
        return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1);
    };
    const int texts[] = {ThemeText, ThemeTextDisabled, ThemeUsernameText, ThemeTimestampText, ThemeSectionLabel,
                         ThemeMutedText, ThemeLinkText, ThemeSuccess, ThemeWarning, ThemeError, ThemeInfo,
                         ThemeEncrypted, ThemeTransmitting, ThemeWhisperAccent, ThemePinnedLabel};
    const int fills[] = {ThemeButton, ThemeButtonHovered, ThemeButtonActive, ThemeDangerButton,
                         ThemeDangerButtonHovered, ThemeDangerButtonActive, ThemeAccentButton,
                         ThemeAccentButtonHovered, ThemeHeader, ThemeTab, ThemeTabActive, ThemeFrameBg};
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.name);
        // Taken before the color() calls, to show at the end that working out drawn colours does
        // not write back into the theme.
        const Theme as_loaded = theme;
        const ImVec4 window = over(theme.colors[ThemeWindowBg], ImVec4(0, 0, 0, 1));
        const ImVec4 grounds[] = {window, over(theme.colors[ThemeChildBg], window), over(theme.colors[ThemePopupBg], window),
                                  over(theme.colors[ThemeFrameBg], window)};
        for (int c : texts) {
            const ImVec4 drawn = theme.color(c);
            for (const ImVec4& ground : grounds) EXPECT_GE(colour_contrast(drawn, ground), 4.5f) << "text colour " << c;
            // The bar is 4.6 and not 4.5, so a colour right at the limit may be adjusted without
            // failing. Above it on all four grounds, the drawn colour must equal the stored one
            // once both are packed to 8 bits per channel.
            if (std::all_of(std::begin(grounds), std::end(grounds),
                            [&](const ImVec4& g) { return colour_contrast(theme.colors[c], g) >= 4.6f; })) {
                EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(drawn), ImGui::ColorConvertFloat4ToU32(theme.colors[c]))
                    << "colour " << c << " read already and was changed";
            }
        }
        // Both sides are drawn colours from color(), and the fill is laid over the window first
        // because it may be translucent.
        for (int c : fills)
            EXPECT_GE(colour_contrast(theme.color(ThemeText), over(theme.color(c), window)), 4.5f) << "fill " << c;
        EXPECT_TRUE(same_colors(theme, as_loaded)) << "the file's colours were changed";
    }
    // Light's danger button carried dark text at 2.2:1 and its blue button 3.1:1 before.
    const Theme light = Theme::light();
    const ImVec4 window = over(light.colors[ThemeWindowBg], ImVec4(0, 0, 0, 1));
    // Reads the stored colours, not color(), to confirm that Light still holds a pair that needs
    // correcting; without one, the checks above could pass with no correction happening.
    EXPECT_LT(colour_contrast(light.colors[ThemeText], over(light.colors[ThemeButton], window)), 4.5f)
        << "the case this covers is gone from the Light preset";
}

TEST(ThemeApply, PopupsAreOpaqueInEveryTheme) {
    std::vector<Theme> themes = every_theme();
    ASSERT_EQ(themes.size(), 3 + list_theme_files(std::string(VYN_SOURCE_DIR) + "/themes").size());
    Theme see_through = Theme::light();
    see_through.colors[ThemePopupBg] = ImVec4(1.0f, 0.0f, 0.0f, 0.25f);
    see_through.colors[ThemeWindowBg] = ImVec4(0.0f, 0.0f, 1.0f, 0.5f);
    // Must stay the last element: the loop recognises it by address, and the check after the loop
    // reads the style its apply() left behind.
    themes.push_back(see_through);

    ImGuiContext* ctx = ImGui::CreateContext();
    for (const Theme& t : themes) {
        SCOPED_TRACE(t.name);
        t.apply();
        const ImVec4& applied = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
        EXPECT_FLOAT_EQ(applied.w, 1.0f);
        // Its popup is far from opaque, so the closeness check below would not hold for it.
        if (&t == &themes.back()) continue;
        // Nearly opaque already: it looks as it did.
        const ImVec4& popup = t.colors[ThemePopupBg];
        // At high alpha, blending hardly moves the colour. In Dark, red 0.15 at alpha 0.95 over a
        // window of 0.18 gives 0.1515, well inside the tolerance.
        EXPECT_NEAR(applied.x, popup.x, 0.02f);
        EXPECT_NEAR(applied.y, popup.y, 0.02f);
        EXPECT_NEAR(applied.z, popup.z, 0.02f);
    }
    const ImVec4& applied = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
    // A quarter red over half blue over black: 0.25 red, 0.375 blue.
    expect_color(applied, 0.25f, 0.0f, 0.375f, 1.0f);
    ImGui::DestroyContext(ctx);
}

// The result holds bare file names, not paths. A folder ending in .json and a file called just
// ".json" are left out, and a missing folder gives an empty list, not an error.
TEST(ThemeFiles, SharedFolderListsJsonFilesSorted) {
    TempDir dir;
    write_file(dir.file("b.json"), "{}");
    write_file(dir.file("a.json"), "{}");
    write_file(dir.file("notes.txt"), "");
    write_file(dir.file(".json"), "");
    std::filesystem::create_directory(dir.file("folder.json"));
    EXPECT_EQ(list_theme_files(dir.path().string()), (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_TRUE(list_theme_files(dir.file("missing")).empty());
}

TEST(ThemeFiles, BundledThemesLoadAndAreValidJson) {
    const std::string folder = std::string(VYN_SOURCE_DIR) + "/themes";
    const auto names = list_theme_files(folder);
    // Stops here on an empty list, since the python check and the loop below would both pass
    // without testing anything.
    ASSERT_FALSE(names.empty());
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(folder + "/" + n);
    EXPECT_TRUE(python_json_accepts(paths));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Theme t;
        ASSERT_TRUE(t.load(path));
        // "Dark" is the name a load falls back to when the file has no name line, so another name
        // shows that it came from the file.
        EXPECT_NE(t.name, "Dark");
        EXPECT_FALSE(t.name.empty());
        // A bundled file names every key, so saving it back gives the same text.
        EXPECT_EQ(t.to_text(), read_file(path));
    }
}

}  // namespace
}  // namespace zenth::client
