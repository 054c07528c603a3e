// A member removed by an administrator, as he meets it: bob's vyn_client on a private Xvfb against the
// in-process test server, alice an administrator on the raw protocol client. Kicked, bob's connection
// ends and his client logs in again by itself; banned, the connection ends again, the client's new
// login is refused, and the login form shows the server's reason in the error colour, with no further
// attempt. Screenshots are kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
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
using zenth::test::count_of;
using zenth::test::Rect;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

// The login form's status line, between the password field and the buttons it pushes down.
constexpr Rect STATUS_LINE{440, 266, 840, 310};

// Pixels of the status line in a clearly red hue: the error colour of every built-in theme.
int red_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = STATUS_LINE.y0; y < STATUS_LINE.y1; ++y)
        for (int x = STATUS_LINE.x0; x < STATUS_LINE.x1; ++x) {
            const uint8_t* p = zenth::test::px(s, x, y);
            n += p[0] > 150 && p[0] > p[1] + 70 && p[0] > p[2] + 70;
        }
    return n;
}

TEST(KickBanWindow, KickedMemberReturnsBannedOneIsRefusedWithTheReason) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options = peer::alice_and_bob();
    options.users[0].admin = true;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    peer::RawClient alice;
    ASSERT_TRUE(peer::connect_and_log_in(alice, server.port(), "alice", "alicepass1"));
    const uint32_t bob_id = *server.user_id("bob");

    zenth::test::TempDir dir;
    ClientWindow bob(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(zenth::test::log_in_window(bob, server, "bob", "bobpass123", 2, 0ms));
    ASSERT_TRUE(wait_until([&] { return count_of(bob.log(), "[State] Logged in as bob") == 1; }, 30s)) << bob.log();

    // Kicked: the connection ends, and the client reconnects and logs in again on its own.
    alice.send(MSG(KickUserRequest), peer::payload_of(KickUserRequest{bob_id, "Kicked by admin"}));
    EXPECT_TRUE(peer::next_of<KickUserResponse>(alice, MSG(KickUserResponse)).success);
    ASSERT_TRUE(wait_until([&] { return bob.log().find("[App] Server connection lost, entering reconnect mode") !=
                                        std::string::npos; }))
        << bob.log();
    EXPECT_TRUE(wait_until([&] { return count_of(bob.log(), "[State] Logged in as bob") == 2; }, 30s)) << bob.log();
    EXPECT_NE(bob.log().find("[App] Reconnecting, re-authenticating..."), std::string::npos) << bob.log();
    EXPECT_TRUE(server.wait_for_logged_in_count(2, 10000ms));
    EXPECT_TRUE(bob.wait_for_shot([](const Screenshot& s) { return zenth::test::vertical_lines(s) >= 6; }, 10s))
        << "the session's three columns did not come back";
    save_test_shot(bob.shot(), "kick_ban_back_after_kick.png");

    // Banned: the connection ends, the new login is refused with the reason, and nothing more is tried.
    const size_t logins = server.log().count_of_type(MSG(LoginRequest));
    alice.send(MSG(BanUserRequest), peer::payload_of(BanUserRequest{bob_id, "spam", 0, false}));
    EXPECT_TRUE(peer::next_of<BanUserResponse>(alice, MSG(BanUserResponse)).success);
    ASSERT_TRUE(server.log().wait_for_count(MSG(LoginRequest), logins + 1, 30000ms)) << bob.log();
    EXPECT_TRUE(bob.wait_for_shot([](const Screenshot& s) { return red_pixels(s) > 40; }, 15s))
        << "no refusal on the login form\n" << bob.log();
    std::this_thread::sleep_for(1s);
    save_test_shot(bob.shot(), "kick_ban_refused.png");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(server.log().count_of_type(MSG(LoginRequest)), logins + 1) << "the client kept trying\n" << bob.log();
    EXPECT_EQ(server.logged_in_count(), 1u);
    EXPECT_EQ(count_of(bob.log(), "[State] Logged in as bob"), 2u) << bob.log();
}

}  // namespace
}  // namespace zenth::client::test
