// The time of a row that continues its author's group, read from the last rendered frames of a
// message list: the thread view and direct messages draw it the same way (row_pieces.hpp), and their
// tests check it the same way. The group's first row shows "[HH:MM]"; the next row keeps the column
// empty (its text, a quote too, starts after it), and pointing at that column shows the time in a
// tooltip.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client::test {

// The text of every tooltip drawn in the last frame.
inline std::string drawn_tooltips() {
    std::string tips;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tips += zenth::test::drawn_text(w->Name);
    return tips;
}

// `list` finds the list's window after a frame of `body`; the group's first row shows `first_time`,
// the next row (its drawn text holding `next_text`) was sent at `next_time`.
inline void expect_grouped_time_hidden_until_pointed_at(zenth::test::HeadlessImGui& ui,
                                                        const std::function<void()>& body,
                                                        const std::function<ImGuiWindow*()>& list,
                                                        const std::string& first_time, const std::string& next_text,
                                                        const std::string& next_time) {
    ASSERT_NE(first_time, next_time) << "the two rows need times that tell them apart";
    ui.io().MousePos = ImVec2(-100, -100);
    ui.frames(2, body);
    ImGuiWindow* w = list();
    ASSERT_NE(w, nullptr);
    const std::string text = zenth::test::drawn_text(w->Name);
    EXPECT_NE(text.find("[" + first_time + "]"), std::string::npos) << "the group's first row shows no time:\n" << text;
    EXPECT_EQ(text.find(next_time), std::string::npos) << "the grouped row's time is drawn:\n" << text;

    // The pointer on the empty time column of the grouped row, which its text (a quote too) leaves
    // free: text drawn into the column would show the time when pointed at.
    const float stamp = ImGui::CalcTextSize(("[" + next_time + "]").c_str()).x;
    float line_y = -1.0f;
    for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(w->Name)) {
        const size_t at = line.text.find(next_text);
        if (at == std::string::npos) continue;
        line_y = line.y;
        for (const auto& [offset, x] : line.x_at) {
            if (offset == at) {
                EXPECT_GE(x, w->DC.CursorStartPos.x + stamp) << "the grouped row's text lies in the time's column";
            }
        }
    }
    ASSERT_GE(line_y, 0.0f) << "the grouped row is not drawn:\n" << text;
    ui.io().MousePos = ImVec2(w->DC.CursorStartPos.x + stamp * 0.5f, line_y + ImGui::GetTextLineHeight() * 0.5f);
    ui.frames(2, body);
    EXPECT_NE(drawn_tooltips().find(next_time), std::string::npos) << "pointing at the column shows no time";
    w = list();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(zenth::test::drawn_text(w->Name).find(next_time), std::string::npos)
        << "pointing at it draws the time into the row";
    ui.io().MousePos = ImVec2(-100, -100);
}

}  // namespace zenth::client::test
