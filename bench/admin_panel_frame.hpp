// Frames of the administration panel as the main window hosts it (a bordered child in the centre
// region, 830 x 680 from (250, 30)), drawn headless, runs of them measured after the layout
// settled, and the figures the administration benchmarks print: an empty frame, the panel with some
// sections open at its top, and the same scrolled.
#pragma once

#include <imgui.h>

#include <cstdio>
#include <functional>
#include <initializer_list>

#include "bench/frame_timing.hpp"
#include "client/admin/admin_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"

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

struct AdminPanelFigures {
    Stats empty, open, scrolled;
    int open_vertices = 0, scrolled_vertices = 0;  // drawn in the last frame of each run
};

// An empty frame, then an administrator's panel over `state` with `sections` open (as a click on
// each header leaves them), then the same with `scroll` after the panel in each frame.
inline AdminPanelFigures measure_admin_panel(client::AppState& state, std::initializer_list<const char*> sections,
                                             const std::function<void()>& scroll) {
    client::NetworkClient net;
    client::ClientConfig config;
    client::AdminPanel panel;
    AdminPanelFigures f;
    f.empty = measure_admin_panel_frames(nullptr);
    const auto panel_body = [&] {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        for (const char* title : sections) storage->SetInt(ImGui::GetID(title), 1);
        panel.render(state, net, config);
    };
    f.open = measure_admin_panel_frames(panel_body);
    f.open_vertices = ImGui::GetDrawData()->TotalVtxCount;
    f.scrolled = measure_admin_panel_frames([&] {
        panel_body();
        scroll();
    });
    f.scrolled_vertices = ImGui::GetDrawData()->TotalVtxCount;
    return f;
}

// The figures' lines under the benchmark's title: `open` names the open sections, `lists` what the
// clipped lists are.
inline void print_admin_panel_figures(const AdminPanelFigures& f, const char* open, const char* lists) {
    std::printf("  %-28smedian %.3f  p90 %.3f\n", "empty frame", f.empty.median, f.empty.p90);
    std::printf("  %-28smedian %.3f  p90 %.3f  (+%.3f)\n", open, f.open.median, f.open.p90,
                f.open.median - f.empty.median);
    std::printf("  %-28smedian %.3f  p90 %.3f  (+%.3f)\n", "scrolled half way", f.scrolled.median, f.scrolled.p90,
                f.scrolled.median - f.empty.median);
    std::printf("  vertices drawn: %d at the top, %d half way (what the clipped %s show)\n", f.open_vertices,
                f.scrolled_vertices, lists);
    std::printf("  target: under 2 ms per frame: %s\n", f.open.p90 < 2.0 && f.scrolled.p90 < 2.0 ? "met" : "NOT met");
}

}  // namespace zenth::bench
