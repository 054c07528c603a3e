// CPU time per frame, headless, of the administration panel for an administrator with User
// Management, Role Management and Channel Management open over 5,000 members, 300 roles and 1,000
// channels (the three tables are clipped to what the region shows), against an empty frame measured
// in the same run, at the top of the panel and scrolled half way down the tables. Prints
// milliseconds per frame (median and 90th percentile) and what the panel adds.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench/admin_panel_frame.hpp"
#include "bench/frame_timing.hpp"
#include "bench/headless_imgui.hpp"
#include "client/admin/admin_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"

using namespace zenth;
using namespace zenth::client;
using bench::Stats;

namespace {

constexpr int MEMBERS = 5000;
constexpr int ROLES = 300;
constexpr int CHANNELS = 1000;

void fill(AppState& state) {
    state.own_user_id = 1;
    state.own_permissions = 0x80000000;
    state.is_owner = true;
    for (int i = 0; i < MEMBERS; ++i) {
        UserInfo u;
        u.user_id = static_cast<uint32_t>(i + 1);
        u.username = "member-" + std::to_string(i);
        state.users.push_back(std::move(u));
    }
    for (int i = 0; i < ROLES; ++i) {
        RoleInfo r;
        r.role_id = static_cast<uint32_t>(i + 1);
        r.name = "role-" + std::to_string(i);
        r.color = "#3A7BD5";
        r.position = static_cast<uint32_t>(i);
        r.permissions = 0x1 | 0x2 | 0x4;
        state.roles.push_back(std::move(r));
    }
    for (int i = 0; i < CHANNELS; ++i) {
        ChannelInfo c;
        c.id = static_cast<uint32_t>(i + 1);
        c.kind = static_cast<uint8_t>(i % 3);
        c.name = "channel-" + std::to_string(i);
        c.is_private = i % 4 == 0;
        state.channels.push_back(std::move(c));
    }
}

}  // namespace

int main() {
    ImGuiIO& io = zenth::bench::create_headless_imgui();
    io.MousePos = ImVec2(-1, -1);

    auto state = std::make_unique<AppState>();
    fill(*state);
    NetworkClient net;
    ClientConfig config;
    AdminPanel panel;

    const auto run = &bench::measure_admin_panel_frames;

    const Stats empty = run(nullptr);
    const auto panel_body = [&] {
        // The three sections open, as a click on each header leaves them.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        for (const char* title : {"User Management", "Role Management", "Channel Management"})
            storage->SetInt(ImGui::GetID(title), 1);
        panel.render(*state, net, config);
    };
    const Stats open = run(panel_body);
    const int open_vertices = ImGui::GetDrawData()->TotalVtxCount;
    // Every channel, role and member listed: the tables are long, the region shows a screenful.
    const Stats scrolled = run([&] {
        panel_body();
        ImGui::SetScrollY(ImGui::GetScrollMaxY() * 0.5f);
    });
    const int scrolled_vertices = ImGui::GetDrawData()->TotalVtxCount;

    std::printf("Administration panel, %d members, %d roles, %d channels (ms per frame, CPU)\n", MEMBERS, ROLES,
                CHANNELS);
    std::printf("  empty frame                 median %.3f  p90 %.3f\n", empty.median, empty.p90);
    std::printf("  three tables open           median %.3f  p90 %.3f  (+%.3f)\n", open.median, open.p90,
                open.median - empty.median);
    std::printf("  scrolled half way           median %.3f  p90 %.3f  (+%.3f)\n", scrolled.median, scrolled.p90,
                scrolled.median - empty.median);
    std::printf("  vertices drawn: %d at the top, %d half way (what the clipped tables show)\n", open_vertices,
                scrolled_vertices);
    std::printf("  target: under 2 ms per frame: %s\n", open.p90 < 2.0 && scrolled.p90 < 2.0 ? "met" : "NOT met");
    ImGui::DestroyContext();
    return 0;
}
