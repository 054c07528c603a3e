// Text colours made readable on the window they are drawn in, on a light and on a dark window.
#include <gtest/gtest.h>
#include <imgui.h>

#include "client/ui/readable_colour.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

// What readable_here gives inside a window filled with `background`, on a headless frame.
ImVec4 readable_inside(zenth::test::HeadlessImGui& ui, const ImVec4& background, const ImVec4& colour) {
    ImVec4 out;
    ui.frame([&] {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
        ImGui::Begin("Readable");
        out = readable_here(colour);
        ImGui::End();
        ImGui::PopStyleColor();
    });
    return out;
}

// A colour that reads is kept; one that does not is moved until it reads; a faded one is laid over
// the window and made to read; one of alpha 0 is text hidden on purpose and stays invisible.
TEST(ReadableHere, KeepsMovesLaysOverOrLeavesInvisible) {
    zenth::test::HeadlessImGui ui;
    const ImVec4 light(0.95f, 0.95f, 0.95f, 1.0f), dark(0.12f, 0.12f, 0.14f, 1.0f);
    const ImVec4 grey(0.5f, 0.5f, 0.5f, 1.0f), black(0, 0, 0, 1), white(1, 1, 1, 1);
    struct Case {
        const char* what;
        ImVec4 background, colour;
        bool kept;   // returned exactly as given
        bool reads;  // opaque and at least 4.5:1 on the background
    };
    const Case cases[] = {
        {"black on light", light, black, true, true},
        {"white on dark", dark, white, true, true},
        {"grey on light", light, grey, false, true},
        {"grey on dark", dark, grey, false, true},
        {"faded black on light", light, ImVec4(0, 0, 0, 0.3f), false, true},
        {"faded white on dark", dark, ImVec4(1, 1, 1, 0.3f), false, true},
        {"invisible on light", light, ImVec4(0, 0, 0, 0), true, false},
        {"invisible on dark", dark, ImVec4(0.5f, 0.5f, 0.5f, 0), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImVec4 got = readable_inside(ui, c.background, c.colour);
        if (c.kept) {
            EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(got), ImGui::ColorConvertFloat4ToU32(c.colour));
        }
        if (c.reads) {
            EXPECT_FLOAT_EQ(got.w, 1.0f);
            EXPECT_GE(colour_contrast(got, c.background), READABLE_TEXT_RATIO);
        } else {
            EXPECT_EQ(got.w, 0.0f) << "text hidden on purpose became visible";
        }
    }
}

}  // namespace
}  // namespace zenth::client
