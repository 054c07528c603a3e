// The administration tools as an administrator and a member meet them: two vyn_client processes,
// each on its own private Xvfb, against the in-process test server, which asks new accounts for
// approval. Dave registered and is refused at his window's login until alice, the administrator,
// approves him from Pending Approvals; alice finds her own login in the Connection Log, sets file
// rules, uploads a custom emoji made by ImageMagick through a fake zenity that dave then posts and
// sees drawn in his channel, pages the audit log with "Load More", adds an AutoMod rule and switches
// it off, and creates an incoming webhook whose URL she finds on the X11 clipboard. Judged by the
// server's records, the clipboard and the pictures; screenshots are kept in <build>/test-output/ for
// a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/client/admin/settings_window_steps.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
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

// The sidebar's "Admin" tab and the panel's search field.
constexpr int ADMIN_TAB_X = 132, TABS_Y = 70;
constexpr int SEARCH_X = 670, SEARCH_Y = 74;
// Each section alone (searched for), before any status line: the Connection Log's first row and its
// Action column, and the approval queue's "Approve".
constexpr int LOG_ROW_Y = 193, ACTION_X0 = 332, ACTION_X1 = 378;
constexpr int APPROVE_X = 1009, APPROVE_Y = 148;
// From then on the status line pushes every section down by this much.
constexpr int STATUS_SHIFT = 25;
// File Transfers: the size field and "Apply File Settings".
constexpr int FILE_SIZE_X = 310, FILE_SIZE_Y = 168, APPLY_X = 326, APPLY_Y = 220;
// Custom Emojis: "Choose Image..." and where the first listed emoji's image is drawn.
constexpr int CHOOSE_X = 891, CHOOSE_Y = 166;
constexpr Rect LISTED_EMOJI{262, 118 + STATUS_SHIFT, 291, 149 + STATUS_SHIFT};
// Audit Log: "Load More" under the 300 px list.
constexpr int LOAD_MORE_X = 294, LOAD_MORE_Y = 455;
// AutoMod, empty: the name field, the pattern box and "Add rule"; then the first rule's checkbox.
constexpr int AM_NAME_X = 370, AM_NAME_Y = 180, AM_PATTERN_X = 470, AM_PATTERN_Y = 250, ADD_RULE_X = 291,
              ADD_RULE_Y = 344, RULE_BOX_X = 271, RULE_BOX_Y = 159;
// Webhooks: the name field and "Create webhook"; then "Copy URL" under the created URL.
constexpr int WH_NAME_X = 350, WH_NAME_Y = 148, CREATE_X = 690, CREATE_Y = 172, COPY_URL_X = 300, COPY_URL_Y = 170;
// The member's composer, and the channel's messages above it.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
constexpr Rect MESSAGES{250, 60, 1080, 660};

int pixels_where(const Screenshot& s, Rect r, bool (*pred)(int, int, int)) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = zenth::test::px(s, x, y);
            n += pred(p[0], p[1], p[2]);
        }
    return n;
}
bool greenish(int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 50; }
// ImageMagick's "orange" (255, 165, 0), as the emoji's image is drawn.
bool orange(int r, int g, int b) { return r > 200 && g > 120 && g < 200 && b < 60; }

TEST(AdminToolsWindow, ApprovalEmojiForTheMemberAuditAutoModAndWebhook) {
    zenth::test::XvfbServer xvfb_a{1280, 800}, xvfb_d{1280, 800};
    ASSERT_TRUE(xvfb_a.ok() && xvfb_d.ok()) << "Xvfb did not start";
    zenth::test::TempDir dir_a, dir_d, files;
    // The emoji: a small PNG drawn by ImageMagick, offered by the fake chooser.
    const std::string emoji_png = files.file("wave.png");
    ASSERT_EQ(std::system(("convert -size 32x32 xc:orange -fill blue -draw 'circle 16,16 16,4' " + emoji_png).c_str()), 0);
    zenth::test::FakePrograms fakes;
    fakes.add_recording("zenity", emoji_png + "\n");

    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1")};
    options.users[0].admin = true;
    options.channels = 1;
    options.require_approval = true;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    const uint32_t channel = server.channels().at(0).id;
    server.add_audit_entries("mod", 120, {"user_kick", "channel_update"});
    server.set_webhook_endpoint(8443, false);
    {
        peer::RawClient c;
        ASSERT_TRUE(c.connect(server.port()));
        RegisterRequest reg{"dave", derive_login_proof(sha256_hex("davepass1"), c.wait_salt(), "dave"), ""};
        const auto res =
            peer::answer<RegisterResponse>(c, MSG(RegisterRequest), peer::payload_of(reg), MSG(RegisterResponse));
        ASSERT_TRUE(res.success) << res.error;
    }
    ASSERT_EQ(server.tools_state().pending.size(), 1u);

    ClientWindow a(xvfb_a.display(), dir_a.path().string(), server.port());
    ClientWindow d(xvfb_d.display(), dir_d.path().string(), server.port());
    ASSERT_TRUE(log_in_window(a, server, "alice", "alicepass1", 1, 0ms));
    ASSERT_TRUE(d.wait_for_window()) << d.log();
    // Dave, waiting for approval, is refused at the login form.
    const size_t logins_before = server.log().count_of_type(MSG(LoginRequest));
    ASSERT_TRUE(d.log_in("dave", "davepass1")) << d.log();
    ASSERT_TRUE(server.log().wait_for_count(MSG(LoginRequest), logins_before + 1, 30000ms)) << d.log();
    std::this_thread::sleep_for(1s);
    save_test_shot(d.shot(), "tools_d_pending.png");
    EXPECT_FALSE(server.wait_for_logged_in_count(2, 1000ms)) << "a waiting account logged in";

    ASSERT_TRUE(click_changes(a, ADMIN_TAB_X, TABS_Y, 300, 45)) << a.log();
    // Shows the sections matching a text alone (the picture under the search field changes).
    auto search = [&](const std::string& text, const std::string& shot) {
        for (int i = 0; i < 3; ++i) {
            const Screenshot before = a.shot();
            fill(a, SEARCH_X, SEARCH_Y, text);
            if (a.wait_for_shot([&](const Screenshot& s) { return changed_near(before, s, 330, SEARCH_Y + 28) > 20; }, 6s))
                break;
        }
        std::this_thread::sleep_for(500ms);
        save_test_shot(a.shot(), shot);
    };

    // Her own login, in the success colour.
    search("Connection Log", "tools_a_connection_log.png");
    EXPECT_TRUE(a.wait_for_shot([](const Screenshot& s) {
        return pixels_where(s, Rect{ACTION_X0, LOG_ROW_Y - 6, ACTION_X1, LOG_ROW_Y + 7}, greenish) > 15;
    })) << "no Login row";

    // Dave is approved, and his window then logs in.
    search("Pending Approvals", "tools_a_pending.png");
    ASSERT_TRUE(click_for(a, APPROVE_X, APPROVE_Y, [&] { return server.tools_state().pending.empty(); })) << a.log();
    save_test_shot(a.shot(), "tools_a_approved.png");
    ASSERT_TRUE(log_in_window(d, server, "dave", "davepass1", 2, 0ms));

    // File rules: a 50 MB limit, applied.
    search("File Transfers", "tools_a_file_rules.png");
    const size_t rules_before = server.log().count_of_type(MSG(UpdateFileSettingsRequest));
    ASSERT_TRUE(attempt(
        [&] {
            fill(a, FILE_SIZE_X, FILE_SIZE_Y + STATUS_SHIFT, "50");
            a.click(APPLY_X, APPLY_Y + STATUS_SHIFT);
        },
        [&] { return server.log().count_of_type(MSG(UpdateFileSettingsRequest)) > rules_before; }))
        << a.log();
    {
        const auto sent = server.log().frames_of_type(MSG(UpdateFileSettingsRequest));
        ASSERT_FALSE(sent.empty());
        UpdateFileSettingsRequest rules;
        ByteReader r(sent.back().payload);
        ASSERT_TRUE(rules.decode(r));
        EXPECT_EQ(rules.max_file_size_mb, 50u);
    }

    // A custom emoji from the chooser, listed with its image once the server pushes the list.
    search("Custom Emojis", "tools_a_emojis.png");
    ASSERT_TRUE(click_for(a, CHOOSE_X, CHOOSE_Y + STATUS_SHIFT,
                          [&] { return server.log().count_of_type(MSG(UploadCustomEmojiRequest)) > 0; }))
        << a.log();
    EXPECT_TRUE(a.wait_for_shot([](const Screenshot& s) { return pixels_where(s, LISTED_EMOJI, orange) > 100; }))
        << "the uploaded emoji is not listed";
    save_test_shot(a.shot(), "tools_a_emoji_listed.png");

    // Dave, given the list by the server's push, posts the emoji and his channel draws its image.
    const Screenshot d_before = d.shot();
    ASSERT_TRUE(attempt(
        [&] {
            d.click(COMPOSER_X, COMPOSER_Y);
            d.type(":custom:wave: hello");
            d.key("Return");
        },
        [&] {
            for (const TextMessageBroadcast& m : server.channel_messages(channel))
                if (m.text == ":custom:wave: hello") return true;
            return false;
        }))
        << d.log();
    EXPECT_TRUE(d.wait_for_shot([](const Screenshot& s) { return pixels_where(s, MESSAGES, orange) > 40; }))
        << "the member's channel does not draw the custom emoji";
    EXPECT_EQ(pixels_where(d_before, MESSAGES, orange), 0);
    save_test_shot(d.shot(), "tools_d_emoji_posted.png");

    // The audit log, a page further back.
    search("Audit Log", "tools_a_audit.png");
    const size_t audit_before = server.log().count_of_type(MSG(AuditLogRequest));
    ASSERT_TRUE(click_for(a, LOAD_MORE_X, LOAD_MORE_Y + STATUS_SHIFT,
                          [&] { return server.log().count_of_type(MSG(AuditLogRequest)) > audit_before; }))
        << a.log();
    {
        const auto asked = server.log().frames_of_type(MSG(AuditLogRequest));
        ASSERT_FALSE(asked.empty());
        AuditLogRequest request;
        ByteReader r(asked.back().payload);
        ASSERT_TRUE(request.decode(r));
        EXPECT_NE(request.before_id, 0u) << "Load More asks for older entries";
    }
    std::this_thread::sleep_for(1s);
    save_test_shot(a.shot(), "tools_a_audit_more.png");

    // An AutoMod rule, added, then switched off from its checkbox.
    search("AutoMod", "tools_a_automod.png");
    ASSERT_TRUE(attempt(
        [&] {
            fill(a, AM_NAME_X, AM_NAME_Y + STATUS_SHIFT, "no spam");
            fill(a, AM_PATTERN_X, AM_PATTERN_Y + STATUS_SHIFT, "buy*");
            a.click(ADD_RULE_X, ADD_RULE_Y + STATUS_SHIFT);
        },
        [&] { return server.tools_state().automod_rules.size() == 1; }))
        << a.log();
    EXPECT_TRUE(server.tools_state().automod_rules[0].enabled);
    EXPECT_EQ(server.tools_state().automod_rules[0].pattern, "buy*");
    std::this_thread::sleep_for(1s);
    save_test_shot(a.shot(), "tools_a_automod_added.png");
    ASSERT_TRUE(click_for(a, RULE_BOX_X, RULE_BOX_Y + STATUS_SHIFT,
                          [&] { return !server.tools_state().automod_rules[0].enabled; }))
        << a.log();
    EXPECT_EQ(server.tools_state().automod_rules[0].pattern, "buy*");

    // An incoming webhook: its URL is on the clipboard, and its secret in no log.
    search("Webhooks", "tools_a_webhooks.png");
    ASSERT_TRUE(attempt(
        [&] {
            fill(a, WH_NAME_X, WH_NAME_Y + STATUS_SHIFT, "CI");
            a.click(CREATE_X, CREATE_Y + STATUS_SHIFT);
        },
        [&] { return server.tools_state().webhooks.size() == 1; }))
        << a.log();
    const peer::PeerWebhook hook = server.tools_state().webhooks[0];
    std::this_thread::sleep_for(1s);
    save_test_shot(a.shot(), "tools_a_webhook.png");
    const std::string expected =
        "http://127.0.0.1:8443/webhooks/" + std::to_string(hook.info.webhook_id) + "/" + hook.secret;
    std::string clip;
    const auto clipboard_holds_url = [&] {
        clip = run_command_first_line(
            {"env", "DISPLAY=" + xvfb_a.display(), "timeout", "5", "xclip", "-o", "-selection", "clipboard"});
        return clip == expected;
    };
    EXPECT_TRUE(click_for(a, COPY_URL_X, COPY_URL_Y + STATUS_SHIFT, clipboard_holds_url))
        << "clipboard holds \"" << clip << "\"";
    EXPECT_EQ(a.log().find(hook.secret), std::string::npos) << "the secret is never logged";
}

}  // namespace
}  // namespace zenth::client::test
