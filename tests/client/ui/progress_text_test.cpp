// A progress bar's text over a fill of its own colour (the disk bar of Storage in amber or in the
// error colour, a download bar): each glyph is measured against what is drawn under it, over the
// fill and past its end, on every theme and wherever the fill ends under the text.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "tests/client/ui/every_theme.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client {
namespace {

TEST(ProgressBarText, ReadsOverTheFillAndPastItOnEveryTheme) {
    zenth::test::HeadlessImGui ui;
    const char* overlay = "68.54 GB free of 500.00 GB";
    for (const Theme& theme : every_theme()) {
        theme.apply();
        const ImVec4 fills[] = {ImGui::GetStyle().Colors[ImGuiCol_PlotHistogram], theme.color(ThemeError),
                                ImVec4(0.9f, 0.7f, 0.0f, 1.0f), ImVec4(0.3f, 0.5f, 1.0f, 0.8f)};
        for (const ImVec4& fill : fills) {
            for (const float fraction : {0.0f, 0.3f, 0.86f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << theme.name << ", fill " << ImGui::ColorConvertFloat4ToU32(fill)
                                                << " to " << fraction);
                ui.frame([&] {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(600, 200));
                    ImGui::Begin("Bars", nullptr, ImGuiWindowFlags_NoDecoration);
                    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fill);
                    progress_bar_with_text(fraction, ImVec2(320, 0), overlay);
                    ImGui::PopStyleColor();
                    ImGui::End();
                });
                for (const std::string& f : zenth::test::unreadable_text({}, zenth::test::READABLE_RATIO)) ADD_FAILURE() << f;
                // Where the fill ends past the text's start the text is drawn in two parts; where
                // it does not, it is drawn whole where ProgressBar puts it.
                if (fraction < 0.5f)
                    EXPECT_NE(zenth::test::drawn_text("Bars").find(overlay), std::string::npos) << zenth::test::drawn_text("Bars");
                else
                    EXPECT_NE(zenth::test::drawn_text("Bars").find("GB"), std::string::npos) << "no text drawn";
            }
        }
    }
}

}  // namespace
}  // namespace zenth::client
