// The administration panel as a user meets it: vyn_client on a private Xvfb against the in-process
// test server, with bob and carol online on the raw protocol client. Alice, an administrator, opens
// "Admin", creates a role with two permissions, gives it to bob, bans carol for an hour and sets the
// message of the day; the server records each. A refused request shows its line in the error
// colour. Then alice is made an owner without Administrator: the tab stays, and she hands the server
// to bob after confirming. Judged by the server's records and by screenshots kept in
// <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace admin_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::admin_tab_shown;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;

// The sidebar's tabs, and the panel's search field in the centre.
constexpr int ADMIN_TAB_X = 132, TABS_Y = 70;
constexpr int CENTRE_X = 670, SEARCH_Y = 74;
// Role Management alone (searched for): the create form's name and two permissions.
constexpr int ROLE_NAME_X = 500, ROLE_NAME_Y = 228, KICK_USERS_X = 272, BAN_USERS_X = 539, KICK_USERS_Y = 434;
// The end of Role Management, scrolled to: "Create Role", and the assign form.
constexpr int CREATE_ROLE_X = 300, CREATE_ROLE_Y = 596, COMBO_X = 520, ASSIGN_USER_Y = 642, ASSIGN_ROLE_Y = 666,
              ASSIGN_X = 284, ASSIGN_Y = 690;
// The combos' lists open above them: bob second of three members, Helpers third of three roles.
constexpr int BOB_ITEM_Y = 599, HELPERS_ITEM_Y = 641;
// Bans (with IP Bans, both searched for): the form, and the combos' lists opening below them.
constexpr int BAN_USER_Y = 176, BAN_REASON_Y = 200, BAN_DURATION_Y = 224, BAN_BUTTON_X = 290, BAN_BUTTON_Y = 272;
constexpr int CAROL_ITEM_Y = 215, ONE_HOUR_ITEM_Y = 263;
// Message of the Day alone, under the status line.
constexpr int STATUS_Y = 99, MOTD_EDITOR_Y = 180, UPDATE_MOTD_X = 300, UPDATE_MOTD_Y = 252;
constexpr int MOTD_OK_X = 616, MOTD_OK_Y = 381;  // the message-of-the-day window's button
// Ownership Transfer alone: its combo, bob (the one candidate left), the button and the dialog's "Yes".
constexpr int TRANSFER_COMBO_Y = 170, TRANSFER_BOB_Y = 191, TRANSFER_BUTTON_X = 320, TRANSFER_BUTTON_Y = 194;
constexpr int YES_TRANSFER_X = 546, YES_TRANSFER_Y = 390;

// Pixels of the status line's row (under the search field) in a clearly red or clearly green hue:
// the error and success colours of every built-in theme.
enum class Hue { Red, Green };
int coloured_pixels(const Screenshot& s, int y, Hue hue) {
    int n = 0;
    for (int py = y - 6; py <= y + 6; ++py) {
        for (int px = 258; px < 900; ++px) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(py) * s.width + px) * 3;
            const int r = p[0], g = p[1], b = p[2];
            n += hue == Hue::Red ? (r > 150 && r > g + 70 && r > b + 70) : (g > 120 && g > r + 50 && g > b + 50);
        }
    }
    return n;
}

TEST(AdminWindow, RolesBansMotdRefusalAndOwnershipTransfer) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123"),
                     peer::TestUser("carol", "carolpass1")};
    options.users[0].admin = true;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    peer::RawClient bob, carol;
    ASSERT_TRUE(peer::connect_and_log_in(bob, server.port(), "bob", "bobpass123"));
    ASSERT_TRUE(peer::connect_and_log_in(carol, server.port(), "carol", "carolpass1"));
    const uint32_t bob_id = *server.user_id("bob"), carol_id = *server.user_id("carol");

    zenth::test::TempDir dir;
    ClientWindow alice(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(log_in_window(alice, server, "alice", "alicepass1", 3, 2s));
    save_test_shot(alice.shot(), "admin_logged_in.png");
    alice.click(ADMIN_TAB_X, TABS_Y);
    std::this_thread::sleep_for(2s);
    save_test_shot(alice.shot(), "admin_panel.png");
    // The wheel, a notch at a time, past either end of the panel (Dear ImGui scrolls at most 5 lines a
    // notch, and the longest section here is under 20 of those steps).
    auto wheel = [&](int button) {
        alice.set_click_pauses(0ms, 40ms);
        for (int i = 0; i < 20; ++i) alice.click(CENTRE_X, 400, button);
        alice.set_click_pauses(150ms, 250ms);
        std::this_thread::sleep_for(500ms);
    };
    auto scroll_down = [&] { wheel(5); };
    // Scrolls back to the top and searches for a section.
    auto search = [&](const std::string& text) {
        wheel(4);
        alice.click(CENTRE_X, SEARCH_Y);
        alice.key("ctrl+a");
        alice.type(text);
        std::this_thread::sleep_for(1s);
    };
    search("Role Management");
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_roles.png");
    alice.click(ROLE_NAME_X, ROLE_NAME_Y);
    alice.type("Helpers");
    alice.click(KICK_USERS_X, KICK_USERS_Y);
    alice.click(BAN_USERS_X, KICK_USERS_Y);
    save_test_shot(alice.shot(), "admin_role_form.png");
    scroll_down();
    save_test_shot(alice.shot(), "admin_role_bottom.png");
    alice.click(CREATE_ROLE_X, CREATE_ROLE_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] { return server.admin_state().roles.size() == 3; })) << alice.log();
    const RoleInfo helpers = server.admin_state().roles.back();
    EXPECT_EQ(helpers.name, "Helpers");
    EXPECT_EQ(helpers.permissions, permission_bit(Permission::KickUsers) | permission_bit(Permission::BanUsers));
    std::this_thread::sleep_for(1s);
    scroll_down();
    alice.click(COMBO_X, ASSIGN_USER_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_assign_user.png");
    alice.click(COMBO_X, BOB_ITEM_Y);
    alice.click(COMBO_X, ASSIGN_ROLE_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_assign_role.png");
    alice.click(COMBO_X, HELPERS_ITEM_Y);
    alice.click(ASSIGN_X, ASSIGN_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] {
        const peer::PeerAdminState st = server.admin_state();
        auto held = st.holders.find(bob_id);
        return held != st.holders.end() && held->second.count(helpers.role_id) != 0;
    })) << "bob was not given the role\n" << alice.log();
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_assigned.png");

    // Bans alone: carol for an hour.
    search("Bans");
    save_test_shot(alice.shot(), "admin_bans.png");
    alice.click(COMBO_X, BAN_REASON_Y);
    alice.type("spam");
    alice.click(COMBO_X, BAN_USER_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_ban_user.png");
    alice.click(COMBO_X, CAROL_ITEM_Y);
    alice.click(COMBO_X, BAN_DURATION_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_ban_duration.png");
    alice.click(COMBO_X, ONE_HOUR_ITEM_Y);
    alice.click(BAN_BUTTON_X, BAN_BUTTON_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] { return !server.admin_state().bans.empty(); })) << alice.log();
    {
        const BanEntry ban = server.admin_state().bans.front();
        EXPECT_EQ(ban.user_id, carol_id);
        EXPECT_EQ(ban.reason, "spam");
        EXPECT_EQ(ban.expires_at - ban.banned_at, 3600 * 1000);
    }
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_banned.png");

    // The message of the day, then the same request refused: its line turns to the error colour.
    search("motd");
    alice.click(COMBO_X, MOTD_EDITOR_Y);
    alice.type("Welcome to the test server");
    alice.click(UPDATE_MOTD_X, UPDATE_MOTD_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] { return server.admin_state().motd == "Welcome to the test server"; }))
        << alice.log();
    // Everyone is shown the new message of the day, alice too: she closes it.
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_motd_shown.png");
    alice.click(MOTD_OK_X, MOTD_OK_Y);
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return coloured_pixels(s, STATUS_Y, Hue::Green) > 20 && coloured_pixels(s, STATUS_Y, Hue::Red) == 0;
    })) << "the success line is not in the success colour";
    save_test_shot(alice.shot(), "admin_motd.png");
    server.refuse(MessageType::SetMotdRequest, "Refused by test");
    alice.click(UPDATE_MOTD_X, UPDATE_MOTD_Y);
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return coloured_pixels(s, STATUS_Y, Hue::Red) > 20 && coloured_pixels(s, STATUS_Y, Hue::Green) == 0;
    })) << "the refusal is not in the error colour";
    save_test_shot(alice.shot(), "admin_motd_refused.png");
    ASSERT_EQ(server.admin_state().refused, std::vector<uint16_t>{to_u16(MessageType::SetMotdRequest)});
    server.refuse(MessageType::SetMotdRequest, "");

    // Alice keeps the server but loses Administrator: the tab stays for the owner, with Server
    // Overview and Ownership Transfer only.
    ASSERT_TRUE(server.set_rights("alice", 0x1 | 0x2 | 0x4 | 0x8, true));
    search("owner");
    save_test_shot(alice.shot(), "admin_owner.png");
    alice.click(COMBO_X, TRANSFER_COMBO_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_transfer_combo.png");
    alice.click(COMBO_X, TRANSFER_BOB_Y);
    alice.click(TRANSFER_BUTTON_X, TRANSFER_BUTTON_Y);
    std::this_thread::sleep_for(1s);
    save_test_shot(alice.shot(), "admin_transfer_confirm.png");
    EXPECT_TRUE(server.admin_state().transfers.empty()) << "nothing is sent before the confirmation";
    alice.click(YES_TRANSFER_X, YES_TRANSFER_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] { return !server.admin_state().transfers.empty(); })) << alice.log();
    EXPECT_EQ(server.admin_state().transfers.front(), std::make_pair(*server.user_id("alice"), bob_id));
    // No longer the owner, with no section besides the overview: the tab goes.
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) { return !admin_tab_shown(s); })) << alice.log();
    save_test_shot(alice.shot(), "admin_transferred.png");
}

}  // namespace
}  // namespace admin_window_test
}  // namespace zenth::client::test
