// CPU time per frame, headless, of the administration panel for an administrator with User
// Management, Role Management and Channel Management open over 5,000 members, 300 roles and 1,000
// channels (the three tables are clipped to what the region shows), against an empty frame measured
// in the same run, at the top of the panel and scrolled half way down the tables. Prints
// milliseconds per frame (median and 90th percentile) and what the panel adds.
//
// Build it in a Release configuration for meaningful figures.
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/admin_panel_frame.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/client/imgui_headless_context.hpp"

using namespace zenth;
using namespace zenth::client;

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
    ImGuiIO& io = zenth::test::create_headless_imgui();
    io.MousePos = ImVec2(-1, -1);

    auto state = std::make_unique<AppState>();
    fill(*state);
    // Every channel, role and member listed: the tables are long, the region shows a screenful.
    const auto figures =
        bench::measure_admin_panel(*state, {"User Management", "Role Management", "Channel Management"},
                                   [] { ImGui::SetScrollY(ImGui::GetScrollMaxY() * 0.5f); });

    std::printf("Administration panel, %d members, %d roles, %d channels (ms per frame, CPU)\n", MEMBERS, ROLES,
                CHANNELS);
    bench::print_admin_panel_figures(figures, "three tables open", "tables");
    ImGui::DestroyContext();
    return 0;
}
