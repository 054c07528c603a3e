// Role Management as a user at a large interface scale reads it in the client's window: every role's
// actions and the table's headers whole, and every permission of the grid whole, with nothing of
// one drawn over another. Read from the glyphs drawn into the administration panel's region.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/admin/admin_panel.hpp"
#include "shared/protocol/messages_permission.hpp"
#include "tests/client/ui/main_window_rig.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client {
namespace {

ImGuiWindow* admin_region() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, "##AdminContent") != nullptr) return w;
    return nullptr;
}

// The lines of the text that end in that word: a role's row ends in its actions.
int lines_ending_in(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.size() >= word.size() && line.compare(line.size() - word.size(), word.size(), word) == 0) ++n;
        start = end + 1;
    }
    return n;
}

// Picks the sidebar's "Admin" tab, as a click on it does.
void pick_admin_tab() {
    ImGuiContext& g = *GImGui;
    for (int n = 0; n < g.TabBars.GetMapSize(); ++n)
        if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(n))
            for (const ImGuiTabItem& tab : bar->Tabs)
                if (tab.ID == ImHashStr("Admin", 0, bar->ID)) bar->NextSelectedTabId = tab.ID;
}

// An owner with the Admin tab open on Role Management (searched for) and four roles, one with a
// long name.
void open_role_management(Root& r) {
    r.state.connection_state = ConnectionState::LoggedIn;
    r.window.splash_done = true;
    r.state.own_user_id = 9;
    r.state.own_username = "carol";
    r.state.own_permissions = 0x80000000u;
    r.state.is_owner = true;
    const char* names[] = {"Moderators", "Community Event Organisers", "Helpers", "Announcements Team"};
    for (uint32_t i = 0; i < 4; ++i) r.state.roles.push_back(RoleInfo{10 + i, names[i], 0, "#3498db", i + 1, {}});
    std::snprintf(r.window.admin_panel.filter, sizeof r.window.admin_panel.filter, "%s", "Role Management");
}

TEST(AdminFit, RoleTableAndPermissionGridReadWholeAtLargeScales) {
    for (const float scale : {1.0f, 1.75f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << scale * 100 << " % in 1280x720");
        Root r;
        r.ui.set_scale(scale);
        open_role_management(r);
        r.frame();
        pick_admin_tab();
        for (int i = 0; i < 4; ++i) r.frame();
        ImGuiWindow* region = admin_region();
        ASSERT_NE(region, nullptr) << "the administration panel is not drawn";
        const std::string near = zenth::test::drawn_text(region->Name);
        // The table's right end, scrolled to when the table is wider than the region.
        ImGui::SetScrollX(region, region->ScrollMax.x);
        r.frame();
        r.frame();
        const std::string far = zenth::test::drawn_text(region->Name);
        for (const char* header : {"Name", "Color", "Position", "Actions"})
            EXPECT_TRUE(near.find(header) != std::string::npos || far.find(header) != std::string::npos)
                << "the header \"" << header << "\" is cut\n" << near;
        EXPECT_EQ(std::max(lines_ending_in(near, "Delete"), lines_ending_in(far, "Delete")), 4)
            << "a role's Delete is cut\n" << near << far;
        // The permission grid is read from the left.
        ImGui::SetScrollX(region, 0.0f);
        ImGui::SetScrollY(region, 0.0f);
        std::string grid;
        for (int page = 0; page < 12; ++page) {
            r.frame();
            r.frame();
            grid += zenth::test::drawn_text(region->Name);
            ImGui::SetScrollY(region, region->Scroll.y + region->InnerRect.GetHeight() * 0.8f);
        }
        for (const PermissionInfo& row : permission_table)
            EXPECT_NE(grid.find(std::string(row.label)), std::string::npos)
                << "the permission \"" << row.label << "\" is cut or drawn over another";
    }
}

}  // namespace
}  // namespace zenth::client
