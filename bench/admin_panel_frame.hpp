// Frames of the administration panel as the main window hosts it (a bordered child in the centre
// region, 830 x 680 from (250, 30)), drawn headless, and runs of them measured after the layout
// settled.
#pragma once

#include <imgui.h>

#include <functional>

#include "bench/frame_timing.hpp"

namespace zenth::bench {

// One frame at 60 frames a second with `body` (nothing when empty) inside the panel's region.
inline void admin_panel_frame(const std::function<void()>& body) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(250, 30));
    ImGui::SetNextWindowSize(ImVec2(830, 680));
    ImGui::Begin("##Centre", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("##AdminContent", ImVec2(0, 0), true);
    if (body) body();
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
}

// 30 frames to settle the layout, then 1,000 measured.
inline Stats measure_admin_panel_frames(const std::function<void()>& body) {
    for (int i = 0; i < 30; ++i) admin_panel_frame(body);
    return measure(1000, [&](int) { admin_panel_frame(body); });
}

}  // namespace zenth::bench
