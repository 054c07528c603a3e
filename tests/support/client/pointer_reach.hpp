// Which widgets a user can point at in a headless Dear ImGui frame, and over how much of each. The
// pointer visits a grid over an area of the screen, one frame at each place, and every wanted widget
// that Dear ImGui reports hovered there is noted with the place. A widget cut off at the edge of its
// window or table column is not hovered past that edge (a press by its ID still reaches it): what
// lies beyond cannot be pointed at, and a widget wholly beyond is never hovered at all.
//
//   const auto reached = zenth::test::pointable_widgets(area, 4, [&] { rig.frame(); }, {ok_id, cancel_id});
//   EXPECT_TRUE(zenth::test::pointed_across(reached, cancel_id, zenth::test::button_width("Cancel"), 4))
//       << "Cancel is cut off or cannot be pointed at";
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <vector>

namespace zenth::test {

// For each widget of `wanted` hovered at some point of a grid of `step` pixels over `area` (screen
// coordinates), the box of the grid points at which it was hovered; `frame` draws one complete
// frame with the pointer where it was put.
inline std::map<ImGuiID, ImRect> pointable_widgets(const ImRect& area, float step, const std::function<void()>& frame,
                                                   const std::vector<ImGuiID>& wanted) {
    std::map<ImGuiID, ImRect> reached;
    for (float y = area.Min.y; y < area.Max.y; y += step) {
        for (float x = area.Min.x; x < area.Max.x; x += step) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            frame();
            for (ImGuiID id : wanted) {
                if (GImGui->HoveredId != id) continue;
                auto [it, first] = reached.emplace(id, ImRect(x, y, x, y));
                if (!first) it->second.Add(ImVec2(x, y));
            }
        }
    }
    return reached;
}

// The width of a Button or SmallButton with that label: its text up to any "##" and the frame
// padding on both sides.
inline float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Whether pointable_widgets found the widget hovered across `width` pixels, less the grid's `step`
// at each end: a widget cut off at an edge is hovered over its visible part only.
inline bool pointed_across(const std::map<ImGuiID, ImRect>& reached, ImGuiID id, float width, float step) {
    const auto box = reached.find(id);
    return box != reached.end() && box->second.GetWidth() >= width - 2.0f * step;
}

// The same across both sides: hovered over `size` (width, height) less the step at each end, so a
// widget cut off at a window's bottom edge is caught too.
inline bool pointed_over(const std::map<ImGuiID, ImRect>& reached, ImGuiID id, ImVec2 size, float step) {
    const auto box = reached.find(id);
    return box != reached.end() && box->second.GetWidth() >= size.x - 2.0f * step &&
           box->second.GetHeight() >= size.y - 2.0f * step;
}

}  // namespace zenth::test
