// Moderation as an administrator and a member meet it: two vyn_client processes, each on its own
// private Xvfb, against the in-process test server; carol, on the raw protocol client, owns the
// encrypted channel "ops" and posts a sealed message there. Alice, the administrator, starts a
// lockdown and bob sees the banner; she sets rules and bob's rules window sends "I Accept"; bob
// reports carol's sealed message, alice's Reports section confirms its text with the channel key
// and she times carol out from it; her warning reaches bob's window; Server Health updates while
// open. Judged by the server's records and by the pictures; screenshots are kept in
// <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/admin/settings_window_steps.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::Rect;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

// Everything below the lockdown banner sits this much lower while it is shown.
constexpr int BANNER = 24;
constexpr int BANNER_Y = 39;
// The sidebar's "Admin" tab and the panel's search field (with the banner).
constexpr int ADMIN_TAB_X = 132, TABS_Y = 70;
constexpr int SEARCH_X = 670, SEARCH_Y = 74;
// Raid Protection alone (no banner yet): "Start Lockdown".
constexpr int START_LOCKDOWN_X = 395, START_LOCKDOWN_Y = 162;
// New Members alone, under the banner and the "Setting 'lockdown' updated" line: the rules editor
// and the button under it.
constexpr int RULES_EDITOR_X = 670, RULES_EDITOR_Y = 350, SAVE_RULES_X = 304, SAVE_RULES_Y = 470;
// The rules window, centred: "I Accept".
constexpr int ACCEPT_X = 397, ACCEPT_Y = 578;
// Bob's channel list under the banner and the sidebar's "Rules" line: "ops" second; the first
// message row of a channel.
constexpr int CHANNEL_X = 50, OPS_Y = 169, MESSAGE_X = 420, FIRST_ROW_Y = 93 + BANNER;
// The report dialog, centred: its reason field and "Send report".
constexpr int REASON_X = 547, REASON_Y = 385, SEND_REPORT_X = 376, SEND_REPORT_Y = 409;
// The member list under the banner: bob second; "Moderation Notes..." in his menu.
constexpr int MEMBER_X = 1124, BOB_MEMBER_Y = 85 + BANNER;
constexpr int MODERATION_NOTES_X = 1141, MODERATION_NOTES_Y = 305;
// Reports alone, under the banner: the first report's "Timeout 1h".
constexpr int TIMEOUT_X = 515, TIMEOUT_Y = 289;
// The moderation window at Dear ImGui's first place: the note field, "Warn User".
constexpr int NOTE_X = 330, NOTE_Y = 170, WARN_X = 168, WARN_Y = 220, CLOSE_NOTES_X = 588, CLOSE_NOTES_Y = 70;
// The warning window, centred: "I Understand".
constexpr int UNDERSTAND_X = 526, UNDERSTAND_Y = 403;

// Pixels of the banner's row in its dark red (the error colour at 55 %).
int banner_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = BANNER_Y - 6; y <= BANNER_Y + 6; ++y)
        for (int x = 20; x < 380; ++x) {
            const uint8_t* p = zenth::test::px(s, x, y);
            n += p[0] > 90 && p[0] > p[1] + 50 && p[0] > p[2] + 50;
        }
    return n;
}

// Whether the button colour fills the place of a button (its middle row, 30 px wide).
bool button_at(const Screenshot& s, int x, int y) {
    int n = 0;
    for (int xx = x - 15; xx < x + 15; ++xx) {
        const uint8_t* p = zenth::test::px(s, xx, y - 5);
        n += p[0] > 100 && p[0] > p[2] + 40;
    }
    return n > 20;
}

// Orange pixels (the "text as given by the reporter" colour, 1.0 0.75 0.3) inside a box.
int orange_pixels(const Screenshot& s, Rect r) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = zenth::test::px(s, x, y);
            n += p[0] > 200 && p[1] > 140 && p[1] < 215 && p[2] < 110;
        }
    return n;
}

TEST(ModerationWindow, LockdownRulesEncryptedReportTimeoutWarningAndHealth) {
    zenth::test::XvfbServer xvfb_a{1280, 800}, xvfb_b{1280, 800};
    ASSERT_TRUE(xvfb_a.ok() && xvfb_b.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123"),
                     peer::TestUser("carol", "carolpass1")};
    options.users[0].admin = true;
    options.channels = 1;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    const uint32_t alice_id = *server.user_id("alice"), bob_id = *server.user_id("bob"),
                   carol_id = *server.user_id("carol");

    // Advanced security makes each client ask who holds a channel key once it holds the key itself:
    // the sign that both can read what carol posts.
    zenth::test::TempDir dir_a, dir_b;
    for (const auto* dir : {&dir_a, &dir_b})
        zenth::test::write_file(dir->file("vyn_settings.ini"), "advanced_security=1\nseen_welcome_toast=1\n");
    ClientWindow a(xvfb_a.display(), dir_a.path().string(), server.port());
    ClientWindow b(xvfb_b.display(), dir_b.path().string(), server.port());
    ASSERT_TRUE(log_in_window(a, server, "alice", "alicepass1", 1, 0ms));
    ASSERT_TRUE(log_in_window(b, server, "bob", "bobpass123", 2, 0ms));
    peer::RawClient carol;
    ASSERT_TRUE(peer::connect_and_log_in(carol, server.port(), "carol", "carolpass1"));
    ASSERT_TRUE(server.wait_for_logged_in_count(3, 30000ms)) << a.log() << b.log();

    // Carol makes "ops" for the three of them, its key wrapped for each published key, and posts
    // a sealed message once both clients hold the key.
    const KeyPair carol_keys = generate_x25519_key_pair();
    ASSERT_TRUE(server.set_public_key("carol", carol_keys.public_key));
    ASSERT_TRUE(wait_until([&] {
        return server.user("alice")->public_key.size() == 32 && server.user("bob")->public_key.size() == 32;
    })) << a.log() << b.log();
    const std::vector<uint8_t> channel_key(32, 0x3C);
    CreateChannelRequest create;
    create.name = "ops";
    create.is_encrypted = true;
    create.member_ids = {carol_id, alice_id, bob_id};
    create.wrapped_keys = {wrap_group_key(channel_key, carol_keys.private_key, carol_keys.public_key),
                           wrap_group_key(channel_key, carol_keys.private_key, server.user("alice")->public_key),
                           wrap_group_key(channel_key, carol_keys.private_key, server.user("bob")->public_key)};
    const auto created = peer::answer<CreateChannelResponse>(carol, MSG(CreateChannelRequest), peer::payload_of(create),
                                                             MSG(CreateChannelResponse));
    ASSERT_TRUE(created.success);
    const uint32_t ops = created.channel.id;
    ASSERT_TRUE(server.log().wait_for_count(MSG(KeyHolderListRequest), 2, 30000ms)) << a.log() << b.log();
    const std::string offending = "buy cheap pills at my shop";
    SendMessageRequest post;
    post.channel_id = ops;
    post.encrypted_text = aead_seal(channel_key, reinterpret_cast<const uint8_t*>(offending.data()), offending.size(),
                                    channel_message_aad(ops, carol_id));
    ASSERT_TRUE(carol.send(MSG(SendMessageRequest), peer::payload_of(post)));
    ASSERT_TRUE(wait_until([&] { return server.channel_messages(ops).size() == 1; }));
    const uint64_t offending_id = server.channel_messages(ops).front().message_id;

    // Alice opens the administration panel.
    ASSERT_TRUE(click_changes(a, ADMIN_TAB_X, TABS_Y, 300, 45)) << a.log();
    // Shows the sections matching a text alone: typed again until the picture under the search
    // field changed and a section's header bar stands there (a lost ctrl+a leaves a text that
    // matches nothing).
    int banner_a = 0;
    auto search = [&](const std::string& text, const std::string& shot) {
        const int y = SEARCH_Y + banner_a;
        const auto header_shown = [&](const Screenshot& s) {
            return zenth::test::diff(zenth::test::px(s, 1000, y + 28), zenth::test::px(s, 1000, y + 200)) > 15;
        };
        for (int i = 0; i < 3; ++i) {
            const Screenshot before = a.shot();
            fill(a, SEARCH_X, y, text);
            if (a.wait_for_shot(
                    [&](const Screenshot& s) { return changed_near(before, s, 330, y + 28) > 20 && header_shown(s); },
                    6s))
                break;
        }
        std::this_thread::sleep_for(500ms);
        save_test_shot(a.shot(), shot);
    };

    // 1. Lockdown: bob's window shows the banner.
    search("Raid Protection", "moderation_a_raid.png");
    ASSERT_TRUE(click_for(a, START_LOCKDOWN_X, START_LOCKDOWN_Y, [&] {
        for (const ServerSetting& s : server.moderation_state().settings)
            if (s.key == "lockdown") return s.value == "true";
        return false;
    })) << a.log();
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return banner_pixels(s) > 500; })) << b.log();
    ASSERT_TRUE(a.wait_for_shot([](const Screenshot& s) { return banner_pixels(s) > 500; })) << a.log();
    banner_a = BANNER;
    save_test_shot(a.shot(), "moderation_a_lockdown.png");
    save_test_shot(b.shot(), "moderation_b_banner.png");

    // 2. Rules: alice writes them; bob's rules window accepts them. (Alice is shown them too.)
    const std::string rules = "Be kind to each other.";
    search("New Members", "moderation_a_new_members.png");
    // Filled and saved again until the server holds exactly this text (a loaded machine has let
    // the "a" of ctrl+a through as text).
    ASSERT_TRUE(attempt(
        [&] {
            fill(a, RULES_EDITOR_X, RULES_EDITOR_Y, rules);
            a.click(SAVE_RULES_X, SAVE_RULES_Y);
        },
        [&] { return server.moderation_state().rules_text == rules; }))
        << server.moderation_state().rules_text << "\n" << a.log();
    const uint32_t version = server.moderation_state().rules_version;
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return button_at(s, ACCEPT_X, ACCEPT_Y); })) << b.log();
    save_test_shot(b.shot(), "moderation_b_rules.png");
    ASSERT_TRUE(click_for(b, ACCEPT_X, ACCEPT_Y, [&] {
        const auto accepted = server.moderation_state().rules_accepted;
        const auto it = accepted.find(bob_id);
        return it != accepted.end() && it->second == version;
    })) << b.log();
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return !button_at(s, ACCEPT_X, ACCEPT_Y); })) << b.log();
    ASSERT_TRUE(a.wait_for_shot([](const Screenshot& s) { return button_at(s, ACCEPT_X, ACCEPT_Y); })) << a.log();
    ASSERT_TRUE(click_for(a, ACCEPT_X, ACCEPT_Y, [&] {
        return server.moderation_state().rules_accepted.count(alice_id) != 0;
    })) << a.log();
    save_test_shot(b.shot(), "moderation_b_accepted.png");

    // 3. Bob opens "ops" and reports carol's message with a reason.
    ASSERT_TRUE(click_changes(b, CHANNEL_X, OPS_Y, MESSAGE_X, FIRST_ROW_Y)) << b.log();
    std::this_thread::sleep_for(1s);
    save_test_shot(b.shot(), "moderation_b_ops.png");
    ASSERT_TRUE(zenth::test::choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 3, "moderation_b_menu.png")) << b.log();
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return button_at(s, SEND_REPORT_X, SEND_REPORT_Y); }))
        << b.log();
    save_test_shot(b.shot(), "moderation_b_report_dialog.png");
    // The reason field is empty: typed into without ctrl+a, again until its hint gave way to the
    // text (a click a loaded machine lost leaves the field without the keyboard).
    const Screenshot with_hint = b.shot();
    bool typed = false;
    for (int i = 0; i < 3 && !typed; ++i) {
        b.click(REASON_X, REASON_Y);
        b.type("spam");
        typed = b.wait_for_shot(
            [&](const Screenshot& s) { return changed_near(with_hint, s, REASON_X - 150, REASON_Y) > 20; }, 4s);
    }
    ASSERT_TRUE(typed) << b.log();
    ASSERT_TRUE(click_for(b, SEND_REPORT_X, SEND_REPORT_Y, [&] { return server.reports().size() == 1; })) << b.log();
    const peer::PeerReport report = server.reports().front();
    EXPECT_EQ(report.request.channel_id, ops);
    EXPECT_EQ(report.request.message_id, offending_id);
    EXPECT_EQ(report.request.reason, "spam");
    EXPECT_EQ(report.request.encrypted_text, post.encrypted_text) << "the sealed text goes with the report";

    // Alice's Reports section: the text confirmed with the channel key (grey, not the orange of an
    // unconfirmed text), and "Timeout 1h" times carol out.
    search("Reports", "moderation_a_reports.png");
    ASSERT_TRUE(a.wait_for_shot([](const Screenshot& s) { return button_at(s, TIMEOUT_X, TIMEOUT_Y); })) << a.log();
    save_test_shot(a.shot(), "moderation_a_reports.png");
    const Rect report_area{258, 190, 1080, 300};
    EXPECT_EQ(orange_pixels(a.shot(), report_area), 0) << "the text is not confirmed";
    ASSERT_TRUE(click_for(a, TIMEOUT_X, TIMEOUT_Y, [&] {
        for (const peer::PeerModeration& m : server.moderation_requests())
            if (m.user_id == carol_id && m.action == static_cast<uint8_t>(ModerationAction::Timeout) && m.enabled)
                return true;
        return false;
    })) << a.log();
    save_test_shot(a.shot(), "moderation_a_timed_out.png");

    // 4. A warning from bob's member menu reaches bob's window.
    const Screenshot before_menu = a.shot();
    ASSERT_TRUE(a.click_until(
        MEMBER_X, BOB_MEMBER_Y,
        [&](const Screenshot& s) { return changed_near(before_menu, s, MODERATION_NOTES_X, MODERATION_NOTES_Y) > 20; },
        3))
        << a.log();
    std::this_thread::sleep_for(300ms);
    save_test_shot(a.shot(), "moderation_a_member_menu.png");
    ASSERT_TRUE(a.click_until(MODERATION_NOTES_X, MODERATION_NOTES_Y,
                              [](const Screenshot& s) { return button_at(s, WARN_X, WARN_Y); }))
        << a.log();
    std::this_thread::sleep_for(1s);
    save_test_shot(a.shot(), "moderation_a_notes.png");
    const std::string warning = "Please keep to the rules.";
    const auto warned = [&] {
        for (const UserWarningBroadcast& w : server.moderation_state().warnings_sent)
            if (w.text == warning) return true;
        return false;
    };
    ASSERT_TRUE(attempt(
        [&] {
            fill(a, NOTE_X, NOTE_Y, warning);
            a.click(WARN_X, WARN_Y);
        },
        warned))
        << a.log();
    ASSERT_TRUE(b.wait_for_shot([](const Screenshot& s) { return button_at(s, UNDERSTAND_X, UNDERSTAND_Y); })) << b.log();
    save_test_shot(b.shot(), "moderation_b_warning.png");
    ASSERT_TRUE(b.click_until(UNDERSTAND_X, UNDERSTAND_Y,
                              [](const Screenshot& s) { return !button_at(s, UNDERSTAND_X, UNDERSTAND_Y); }))
        << b.log();

    // 5. With the moderation window closed, Server Health asks again every 5 s while open, and its
    // figures change on the screen.
    ASSERT_TRUE(a.click_until(CLOSE_NOTES_X, CLOSE_NOTES_Y,
                              [](const Screenshot& s) { return !button_at(s, WARN_X, WARN_Y); }))
        << a.log();
    search("Server Health", "moderation_a_health.png");
    const size_t asked = server.log().count_of_type(MSG(ServerHealthRequest));
    ASSERT_GE(asked, 1u);
    const Screenshot first = a.shot();
    ASSERT_TRUE(server.log().wait_for_count(MSG(ServerHealthRequest), asked + 1, 30000ms)) << a.log();
    EXPECT_TRUE(a.wait_for_shot([&](const Screenshot& s) {
        return !zenth::test::changed(first, s, Rect{350, 140 + BANNER, 900, 280 + BANNER}).empty();
    })) << "the figures did not change";
    save_test_shot(a.shot(), "moderation_a_health_updated.png");
}

}  // namespace
}  // namespace zenth::client::test
