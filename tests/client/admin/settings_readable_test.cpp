// The settings pages read in every built-in theme, from the colours of the glyphs as drawn against
// the page's fill: the About page's title keeps its pale yellow where it reads (Dark, Ostra) and is
// darkened on Light, its credit lines wrap inside the page at the window's first width, and the
// friend colour's preview reads on the Appearance page.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/admin/settings_panel.hpp"
#include "tests/client/admin/settings_rig.hpp"
#include "tests/support/client/contrast.hpp"
#include "tests/support/client/drawn_text.hpp"

namespace zenth::client {
namespace {

constexpr float LEAST_TEXT_CONTRAST = 4.5f;  // WCAG 2, normal text

// A settings window in `preset`, 760 pixels wide as the client first opens it, showing `page`.
struct ThemedSettings {
    Settings s;
    explicit ThemedSettings(const Theme& preset, int page) {
        s.theme = preset;
        s.state.theme = preset;
        preset.apply();
        s.width = 760;
        s.panel.current_page = page;
        s.frame();
        s.frame();
    }
    ImGuiWindow* page() const { return window_starting("Settings/##settings_page"); }
};

// The lowest contrast of any glyph of the drawn lines that hold `needle`, against `background`; 0
// when no line holds it.
float lowest_contrast(const char* window, const std::string& needle, const ImVec4& background) {
    float lowest = 0;
    bool found = false;
    for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(window)) {
        if (line.text.find(needle) == std::string::npos) continue;
        for (ImU32 c : line.colour) {
            const float ratio = zenth::test::drawn_contrast(c, background);
            lowest = found ? std::min(lowest, ratio) : ratio;
            found = true;
        }
    }
    return lowest;
}

TEST(SettingsReadable, AboutPageReadsInEveryThemeAndItsCreditsWrapInsideThePage) {
    const ImU32 pale_yellow = ImGui::ColorConvertFloat4ToU32(ImVec4(0.95f, 0.85f, 0.55f, 1.0f));
    struct Case {
        Theme theme;
        bool keeps_pale_yellow;
    };
    const Case cases[] = {{Theme::dark(), true}, {Theme::light(), false}, {Theme::ostra(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.name);
        ThemedSettings t(c.theme, PageAbout);
        ImGuiWindow* page = t.page();
        ASSERT_NE(page, nullptr);
        const ImVec4 background = zenth::test::drawn_background(page);
        for (const char* needle : {"Vyn v1.3.0", "Source:", "Built with", "Fonts:", "Emojis:"})
            EXPECT_GE(lowest_contrast(page->Name, needle, background), LEAST_TEXT_CONTRAST) << needle;
        const auto title = zenth::test::drawn_colour(page->Name, "Vyn v1.3.0");
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(*title == pale_yellow, c.keeps_pale_yellow);

        // Every line ends inside the page, and the credits are read whole.
        std::string joined;
        for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(page->Name)) {
            joined += line.text + " ";
            EXPECT_LE(line.right, page->InnerClipRect.Max.x + 0.5f) << "runs past the page: " << line.text;
        }
        for (const char* credit :
             {"Built with SDL2, Dear ImGui, Opus, Speex DSP, libvpx, FFmpeg, OpenSSL, SQLite, PulseAudio and libsecret.",
              "Fonts: JetBrains Mono (Apache-2.0) and DejaVu (Bitstream Vera licence) - see assets/fonts/*-LICENSE.txt",
              "Emojis: Noto Emoji (Apache-2.0) - see assets/emoji_reactions-LICENSE.txt"})
            EXPECT_NE(joined.find(credit), std::string::npos) << credit << "\nin: " << joined;
    }
}

// The friend colour's "Preview" reads on the page in every theme; where the chosen colour reads
// already (the default green on Dark) it is shown as chosen.
TEST(SettingsReadable, FriendColourPreviewReadsInEveryTheme) {
    for (const Theme& preset : {Theme::dark(), Theme::light(), Theme::ostra()}) {
        SCOPED_TRACE(preset.name);
        ThemedSettings t(preset, PageAppearance);
        ImGuiWindow* page = t.page();
        ASSERT_NE(page, nullptr);
        const ImVec4 background = zenth::test::drawn_background(page);
        const auto preview = zenth::test::drawn_colour(page->Name, "Preview");
        ASSERT_TRUE(preview.has_value()) << zenth::test::drawn_text(page->Name);
        EXPECT_GE(zenth::test::drawn_contrast(*preview, background), LEAST_TEXT_CONTRAST);
        const ClientConfig& config = t.s.config;
        const ImVec4 chosen(config.friend_color_r, config.friend_color_g, config.friend_color_b, 1.0f);
        if (preset.name == "Dark") {
            EXPECT_EQ(*preview, ImGui::ColorConvertFloat4ToU32(chosen));
        }
    }
}

}  // namespace
}  // namespace zenth::client
