// The administration panel's frame on the headless fixture: gating by mask and owner flag, the
// sidebar's offer of the tab, the search over titles and keywords, the status line's colour, the
// permission editor's layout, and the small helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/admin/admin_rig.hpp"

namespace zenth::client::test {
namespace {

using S = AdminSection;

// The result follows the order of admin_section_gates, not the order on screen, so comparing it
// with a list shows which headers were drawn but not where.
std::vector<std::string> headers_in(const std::string& drawn) {
    std::vector<std::string> found;
    for (const AdminSectionGate& gate : admin_section_gates) {
        // A header is logged as "### title ###".
        if (drawn.find(std::string("### ") + gate.title + " ###") != std::string::npos) found.push_back(gate.title);
    }
    return found;
}

// Each case is checked three ways: the list of visible sections, the offer of the tab, and the
// headers the panel really draws. The rig renders the panel directly, so headers are drawn even in
// cases where the tab is not offered.
TEST(AdminGating, SectionsFollowTheMaskAndTheOwnerFlag) {
    struct Case {
        const char* what;
        uint64_t mask;
        bool owner;
        std::vector<S> sections;
        bool tab;
    };
    // The order matters here, because the vectors are compared element by element with what
    // visible_admin_sections returns.
    const std::vector<S> all = {S::ServerOverview, S::ServerHealth, S::RaidProtection, S::NewMembers, S::Storage,
                                S::ServerSettings, S::ServerBranding, S::RoleManagement, S::CustomEmojis,
                                S::ChannelManagement, S::SoundboardManagement, S::UserManagement, S::Reports,
                                S::AutoMod, S::Webhooks, S::PendingApprovals, S::MessageOfTheDay, S::Bans, S::IpBans,
                                S::ConnectionLog, S::ChannelPermissions, S::FileTransfers, S::ServerBroadcast,
                                S::AuditLog};
    std::vector<S> all_and_owner = all;
    // Index 6 is the place of ServerBranding, so OwnershipTransfer lands between ServerSettings
    // and ServerBranding.
    all_and_owner.insert(all_and_owner.begin() + 6, S::OwnershipTransfer);
    // ServerOverview is in every row, even with an empty mask, so a non-empty section list does
    // not by itself mean that the tab is offered.
    const Case cases[] = {
        {"nothing", 0, false, {S::ServerOverview}, false},
        {"plain member rights", 0x1 | 0x2 | 0x4 | 0x8 | 0x10, false, {S::ServerOverview}, false},
        {"owner without administrator", 0, true, {S::ServerOverview, S::OwnershipTransfer}, true},
        {"administrator", 0x80000000, false, all, true},
        {"administrator and owner", 0x80000000, true, all_and_owner, true},
        {"manage server", 0x1000000, false, {S::ServerOverview, S::NewMembers, S::Storage, S::AutoMod}, true},
        {"manage roles", 0x400, false, {S::ServerOverview, S::RoleManagement}, true},
        {"manage emojis", 0x800, false, {S::ServerOverview, S::CustomEmojis}, true},
        {"delete channel", 0x20, false, {S::ServerOverview, S::ChannelManagement}, true},
        {"manage channels", 0x100, false, {S::ServerOverview, S::ChannelManagement}, true},
        {"manage soundboard", 0x2000, false, {S::ServerOverview, S::SoundboardManagement}, true},
        {"move users", 0x80, false, {S::ServerOverview, S::UserManagement}, true},
        {"mute users", 0x200, false, {S::ServerOverview, S::UserManagement}, true},
        {"manage messages", 0x100000, false, {S::ServerOverview, S::Reports}, true},
        {"manage webhooks", 0x40000000000, false, {S::ServerOverview, S::Webhooks}, true},
        // Delete Messages is in the old tab mask but opens no section.
        {"delete messages", 0x40, false, {S::ServerOverview}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_admin_sections(c.mask, c.owner), c.sections) << c.what;
        EXPECT_EQ(admin_tab_offered(c.mask, c.owner), c.tab) << c.what;

        // A new rig for each case keeps header states and drawn text of one mask out of the next.
        AdminRig rig;
        rig.state.own_permissions = c.mask;
        rig.state.is_owner = c.owner;
        rig.frames(2);
        std::vector<std::string> titles;
        // The enum value is used as an index into admin_section_gates, so the enum and that table
        // must keep the same order.
        for (S s : c.sections) titles.push_back(admin_section_gates[static_cast<int>(s)].title);
        EXPECT_EQ(headers_in(rig.drawn), titles) << c.what << "\n" << rig.drawn;
    }
}

// 0x80 opens the section but grants none of its actions. The rig's own user ID is 1, which makes
// "selfname" the row that must be left out.
TEST(AdminGating, MoveUsersAloneShowsTheUserTableWithoutButtons) {
    AdminRig rig;
    rig.state.own_permissions = 0x80;
    rig.state.users = {user(1, "selfname"), user(2, "bob"), user(3, "carol")};
    // The header starts closed, so the table has to be opened before its rows reach the log.
    rig.open("User Management");
    EXPECT_NE(rig.drawn.find("bob"), std::string::npos) << rig.drawn;
    EXPECT_NE(rig.drawn.find("carol"), std::string::npos);
    // Dear ImGui logs the label of a disabled button too, so a missing label means the button was
    // not drawn at all, not merely greyed.
    for (const char* button : {"Mute Text", "Unmute", "Notes", "Kick", "Disable", "Reset 2FA"})
        EXPECT_EQ(rig.drawn.find(button), std::string::npos) << button;
    // The own user is never a row.
    EXPECT_EQ(rig.drawn.find("selfname"), std::string::npos) << rig.drawn;
}

TEST(AdminSearch, TitlesAndKeywordsChooseTheSectionsAndForceThemOpen) {
    struct Case {
        const char* search;
        bool owner;
        std::vector<std::string> headers;
    };
    // Matching ignores case and takes any part of a word: "ip" is found inside "Ownership".
    // "Connection Log" does not contain it and is found by a keyword, as are the sections for
    // "SLOWMODE" and "motd". A match does not lift the gating, so without the owner flag Ownership
    // Transfer stays hidden.
    const Case cases[] = {
        {"SLOWMODE", false, {"Channel Management"}},
        {"ip", true, {"Ownership Transfer", "IP Bans", "Connection Log"}},
        {"ip", false, {"IP Bans", "Connection Log"}},
        {"zzz-nothing", true, {}},
        {"motd", false, {"Message of the Day"}},
    };
    for (const Case& c : cases) {
        AdminRig rig;
        rig.state.own_permissions = 0x80000000;
        rig.state.is_owner = c.owner;
        rig.state.admin_status_text = "Role updated.";
        std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", c.search);
        rig.frames(2);
        EXPECT_EQ(headers_in(rig.drawn), c.headers) << c.search << "\n" << rig.drawn;
        // Title, field and status line stay whatever matches.
        EXPECT_EQ(rig.drawn.rfind("Admin Panel", 0), 0u) << rig.drawn;
        EXPECT_NE(rig.drawn.find("Role updated."), std::string::npos);
        for (const std::string& h : c.headers) {
            // Dear ImGui keeps a header's open state in the window's storage under the header's
            // ID. The default of 0 passed to GetInt makes a header that was not forced open fail
            // the check.
            const ImGuiID id = rig.host().id(h.c_str());
            EXPECT_EQ(ImGui::FindWindowByName(AdminRig::HOST)->StateStorage.GetInt(id, 0), 1) << h << " forced open";
        }
    }
}

TEST(AdminSearch, ClearingTheSearchKeepsForcedHeadersOpenAndChannelRowsFollowTheSearch) {
    AdminRig rig;
    rig.state.own_permissions = 0x80000000;
    rig.state.channels = {channel(1, 0, "general"), channel(2, 1, "lobby"), channel(5, 0, "private-room")};
    // A keyword of Channel Management, and the name of one channel: only that row.
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "PRIVATE");
    rig.frames(2);
    EXPECT_NE(rig.drawn.find("private-room"), std::string::npos) << rig.drawn;
    EXPECT_EQ(rig.drawn.find("general"), std::string::npos) << rig.drawn;

    // This search matches the section's title, so its rows are no longer narrowed: "general" and
    // "lobby" appear although neither contains the text.
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "channel management");
    rig.frames(2);
    EXPECT_NE(rig.drawn.find("general"), std::string::npos);
    EXPECT_NE(rig.drawn.find("lobby"), std::string::npos);

    // Forcing a header open writes to its stored state, so emptying the search leaves it open and
    // every channel row returns.
    rig.panel.filter[0] = 0;
    rig.frames(2);
    EXPECT_NE(rig.drawn.find("private-room"), std::string::npos) << "still open after clearing\n" << rig.drawn;
    EXPECT_NE(rig.drawn.find("general"), std::string::npos);
}

// Read from the draw list: the glyphs of the status line carry its colour. With an empty mask no
// other text of the panel is drawn in the success or error colour.
TEST(AdminStatus, TheLineTakesItsColourFromTheResult) {
    AdminRig rig;
    // Counts vertices whose packed colour equals the theme's exactly, alpha included. A glyph has
    // four vertices, so only zero or more than zero means anything here. It reads the host
    // window's own draw list as the last frame left it.
    auto drawn_in = [&](ThemeColor c) {
        const ImU32 colour = ImGui::ColorConvertFloat4ToU32(rig.state.theme.color(c));
        ImDrawList* list = ImGui::FindWindowByName(AdminRig::HOST)->DrawList;
        int n = 0;
        for (int i = 0; i < list->VtxBuffer.Size; ++i) n += list->VtxBuffer[i].col == colour;
        return n;
    };
    rig.state.admin_status_text = "Kick failed: not allowed";
    rig.state.admin_status_ok = false;
    rig.frames(2);
    EXPECT_GT(drawn_in(ThemeError), 0);
    EXPECT_EQ(drawn_in(ThemeSuccess), 0);

    // The same rig goes on, so this also shows that the error colour disappears once the result
    // changes.
    rig.state.admin_status_text = "User kicked.";
    rig.state.admin_status_ok = true;
    rig.frames(2);
    EXPECT_EQ(drawn_in(ThemeError), 0);
    EXPECT_GT(drawn_in(ThemeSuccess), 0);

    // The branding line the same way.
    rig.state.admin_status_text.clear();
    // The branding section needs rights that the empty mask lacks. The search for "banner" then
    // opens it and keeps other sections, whose texts could use the same colours, out of the count.
    // The status text was cleared first because its success colour would break the zero expected
    // below.
    rig.state.own_permissions = 0x80000000;
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "banner");
    rig.state.branding_status_text = "Banner upload failed: too wide";
    rig.state.branding_status_ok = false;
    rig.frames(2);
    EXPECT_GT(drawn_in(ThemeError), 0);
    EXPECT_EQ(drawn_in(ThemeSuccess), 0);
    rig.state.branding_status_text = "Server banner updated.";
    rig.state.branding_status_ok = true;
    rig.frames(2);
    EXPECT_EQ(drawn_in(ThemeError), 0);
    EXPECT_GT(drawn_in(ThemeSuccess), 0);
}

TEST(AdminPermissionEditor, GroupsStartNewLinesAndHoldThreeCheckboxesALine) {
    AdminRig rig;
    rig.state.own_permissions = 0x80000000;
    std::snprintf(rig.panel.filter, sizeof rig.panel.filter, "%s", "Role Management");
    // The mask is set before the first frame, so the boxes for these two bits must come up ticked.
    rig.panel.new_role_permissions = 0x80000000 | 0x8;  // Administrator, Voice Speak
    rig.frames(2);
    const std::string& d = rig.drawn;
    // The create form's editor: lines from the "General" heading after "Create Role:".
    const size_t start = d.find("Create Role:");
    ASSERT_NE(start, std::string::npos) << d;
    // Counts the lines between two headings. The first must fill its line; the second need only
    // start one, which checkbox rows cannot do because they begin with "[". For "\nH\nr1\nr2\nT",
    // a is 0 and b is 8; i takes the values 3 and 6, then 9 ends the loop, giving 2.
    auto lines_between = [&](const char* from, const char* to) {
        const size_t a = d.find(std::string("\n") + from + "\n", start);
        const size_t b = d.find(std::string("\n") + to, a + 1);
        EXPECT_NE(a, std::string::npos) << from;
        int n = 0;
        for (size_t i = d.find('\n', a + 1) + 1; i < b; i = d.find('\n', i) + 1) ++n;
        return n;
    };
    EXPECT_EQ(lines_between("General", "Membership"), 4) << d.substr(start);
    EXPECT_EQ(lines_between("Membership", "Text"), 2);
    EXPECT_EQ(lines_between("Text", "Voice"), 5);
    EXPECT_EQ(lines_between("Voice", "Channels & Threads"), 2);
    EXPECT_NE(d.find("[x] Administrator [ ] Manage Server [ ] View Audit Log", start), std::string::npos);
    EXPECT_NE(d.find("[ ] Voice Connect [x] Voice Speak [ ] Voice Video\n[ ] Priority Speaker", start), std::string::npos);

    // Ticking and unticking change the mask in place.
    const IdPath host = rig.host();
    rig.press(host, "Manage Roles");  // the first editor drawn is the create form's
    EXPECT_EQ(rig.panel.new_role_permissions, 0x80000000ull | 0x8 | 0x400);
    // Only the Administrator bit goes; the others stay, leaving 0x8 | 0x400 = 0x408.
    rig.press(host, "Administrator");
    EXPECT_EQ(rig.panel.new_role_permissions, 0x8ull | 0x400);
}

TEST(AdminHelpers, SettingLabelsRoleColoursBannerSizesAndOverviewWords) {
    EXPECT_STREQ(setting_label("server_name"), "Server Name");
    EXPECT_STREQ(setting_label("tls_enabled"), "TLS Enabled");
    // EXPECT_EQ on two char pointers compares addresses: an unknown key comes back as the caller's
    // own buffer, so the string must outlive the label. Named variables keep both buffers alive
    // here. Keys are case-sensitive, which makes "Server_Name" unknown.
    const std::string upper = "Server_Name", unknown = "motd_interval";
    EXPECT_EQ(setting_label(upper), upper.c_str());
    EXPECT_EQ(setting_label(unknown), unknown.c_str());

    struct Colour {
        const char* text;
        float r, g, b;
    };
    // Without a leading # and exactly six digits the result is white. In "#12zz56" the first pair
    // gives 0x12 = 18, and the bad second pair leaves both it and the third at 1, although 56
    // alone would be valid.
    for (const Colour& c : std::vector<Colour>{{"#FF8000", 1, 128 / 255.0f, 0},
                                               {"#e74c3c", 231 / 255.0f, 76 / 255.0f, 60 / 255.0f},
                                               {"FF8000", 1, 1, 1},
                                               {"#FF800", 1, 1, 1},
                                               {"#FF80001", 1, 1, 1},
                                               {"", 1, 1, 1},
                                               {"#12zz56", 18 / 255.0f, 1, 1}}) {
        const ImVec4 v = role_colour(c.text);
        EXPECT_FLOAT_EQ(v.x, c.r) << c.text;
        EXPECT_FLOAT_EQ(v.y, c.g) << c.text;
        EXPECT_FLOAT_EQ(v.z, c.b) << c.text;
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }

    // 1600x400 is scaled to a width of 200, and 400 * 200 / 1600 gives the height of 50. A square
    // image would be 200 high at that width, so the height limit of 80 applies instead.
    EXPECT_FLOAT_EQ(banner_draw_size(1600, 400).x, 200.0f);
    EXPECT_FLOAT_EQ(banner_draw_size(1600, 400).y, 50.0f);
    EXPECT_FLOAT_EQ(banner_draw_size(400, 400).y, 80.0f);

    // Every word is followed by a space, the last one too.
    EXPECT_EQ(overview_permission_words(0x1 | 0x200), "Text Mute ");
    EXPECT_EQ(overview_permission_words(0), "");
    // Dear ImGui takes the ID only from "###" onwards, so the header keeps its open state when the
    // count in the visible title changes.
    EXPECT_EQ(reports_title(0), "Reports###reports");
    EXPECT_EQ(reports_title(3), "Reports (3 open)###reports");
}

TEST(AdminOverview, CountsChannelsNamesOwnRolesAndListsPermissionWords) {
    AdminRig rig;
    rig.state.users = {user(1, "me"), user(2, "bob")};
    // The second argument is the kind: 0 counts as text, 1 as voice and 2 as hybrid. Kind 4 falls
    // into none of the three, so five channels give 2, 1 and 1.
    rig.state.channels = {channel(1, 0, "a"), channel(2, 1, "b"), channel(3, 2, "c"), channel(4, 0, "d"), channel(5, 4, "forum")};
    rig.state.roles = {RoleInfo{10, "Mods", 0, "#00FF00", 1, {}}, RoleInfo{11, "Crew", 0, "", 0, {}}};
    // ID 99 has no entry in state.roles and is skipped without leaving a gap. The names come out
    // as Crew, Mods, which is the order here and not that of state.roles.
    rig.state.own_role_ids = {11, 99, 10};
    rig.state.own_permissions = 0x1 | 0x200;
    // No header is opened first, so the overview has to be open from the start for its text to be
    // logged.
    rig.frames(2);
    EXPECT_NE(rig.drawn.find("Online Users: 2"), std::string::npos) << rig.drawn;
    EXPECT_NE(rig.drawn.find("Channels: 2 text, 1 voice, 1 hybrid"), std::string::npos);
    EXPECT_NE(rig.drawn.find("Your Roles: Crew, Mods"), std::string::npos);
    EXPECT_NE(rig.drawn.find("Permissions: Text Mute"), std::string::npos);

    rig.state.channels = {channel(5, 4, "forum")};
    // The Administrator bit replaces the list of single words with one phrase.
    rig.state.own_permissions = 0x80000000;
    rig.frames(2);
    EXPECT_NE(rig.drawn.find("Channels: 0 text, 0 voice, 0 hybrid"), std::string::npos);
    EXPECT_NE(rig.drawn.find("Permissions: Administrator (all)"), std::string::npos);
}

}  // namespace
}  // namespace zenth::client::test
