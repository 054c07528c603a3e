// The login screen as a user meets it: vyn_client on a private Xvfb against the in-process test
// server, driven with xdotool (pointer moves and clicks, typed text), judged by the server's view and
// by screenshots of the window. Screenshots are kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/crypto/totp.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::vertical_lines;
using zenth::test::TempDir;

constexpr const char* TOTP_SECRET = "JBSWY3DPEHPK3PXP";

// Status-line colours of the login form, as bytes.
constexpr uint8_t RED[3] = {255, 102, 102};
constexpr uint8_t GREEN[3] = {102, 255, 102};

// Positions inside the 1280 x 720 client window (the form is centred in it).
constexpr int USERNAME_Y = 212, PASSWORD_Y = 254, FIELD_X = 640;
constexpr int LOGIN_X = 540, REGISTER_X = 733, BUTTONS_Y = 317;  // no status line above the buttons
constexpr int AGE_BOX_X = 536, AGE_BOX_Y = 367, AGE_OK_X = 596, AGE_OK_Y = 395;
constexpr int TOTP_FIELD_X = 548, TOTP_Y = 324, VERIFY_X = 696;

bool has_colour(const Screenshot& s, const uint8_t c[3]) { return s.share_of_color(c[0], c[1], c[2], 10) > 0.0; }

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(server_.start());
    }

    zenth::test::XvfbServer xvfb_{1280, 800};
    peer::TestServer server_{[] {
        peer::ServerOptions o;
        o.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123")};
        o.users[1].totp_secret_base32 = TOTP_SECRET;
        return o;
    }()};
};

// Registration (with the age prompt), a refused password with its red status line, then the
// registered account's login reaching the three-column window.
TEST_F(LoginWindowTest, RegisterThenWrongPasswordThenLogIn) {
    TempDir dir;
    ClientWindow client(xvfb_.display(), dir.path().string(), server_.port());
    client.set_click_pauses(200ms, 350ms);
    ASSERT_TRUE(client.wait_for_window()) << client.log();
    // The window maps before its first frame: clicks go nowhere until the form is drawn.
    ASSERT_TRUE(client.wait_for_login_form()) << client.log();
    // The window maps before its first frame is drawn: wait for the drawn login screen.
    EXPECT_TRUE(client.wait_for_shot([](const Screenshot& s) { return vertical_lines(s) == 2; }));
    const Screenshot login_screen = client.shot();
    save_test_shot(login_screen, "login_screen.png");
    EXPECT_FALSE(has_colour(login_screen, RED));

    client.click(FIELD_X, USERNAME_Y);
    client.type("carol");
    client.click(FIELD_X, PASSWORD_Y);
    client.type("carolpass99");
    client.click(REGISTER_X, BUTTONS_Y);  // first time: the age prompt
    client.click(AGE_BOX_X, AGE_BOX_Y);
    client.click(AGE_OK_X, AGE_OK_Y);
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return has_colour(s, GREEN); }))
        << "no \"Registration successful\" line\n" << client.log();
    save_test_shot(client.shot(), "registered.png");
    EXPECT_TRUE(server_.user_id("carol").has_value());
    EXPECT_EQ(server_.logged_in_count(), 0u);

    client.click(FIELD_X, PASSWORD_Y);
    client.type("not-her-password");
    client.click(LOGIN_X, BUTTONS_Y);
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return has_colour(s, RED); }))
        << "no status line for the refused password\n" << client.log();
    save_test_shot(client.shot(), "wrong_password.png");
    EXPECT_EQ(server_.logged_in_count(), 0u);

    client.click(FIELD_X, PASSWORD_Y);  // typing clears the status line, the buttons move back up
    client.type("carolpass99");
    client.click(LOGIN_X, BUTTONS_Y);
    ASSERT_TRUE(server_.wait_for_logged_in_count(1, 30000ms)) << client.log();
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return vertical_lines(s) >= 6; }))
        << "the three-column window did not appear";
    save_test_shot(client.shot(), "logged_in.png");
    EXPECT_NE(client.log().find("Logged in as carol"), std::string::npos);
}

// An account with a second factor: the code prompt appears, and a correct code logs in.
TEST_F(LoginWindowTest, SecondFactorCodeLogsIn) {
    TempDir dir;
    ClientWindow client(xvfb_.display(), dir.path().string(), server_.port());
    client.set_click_pauses(200ms, 350ms);
    ASSERT_TRUE(client.wait_for_window()) << client.log();
    // The window maps before its first frame: clicks go nowhere until the form is drawn.
    ASSERT_TRUE(client.wait_for_login_form()) << client.log();
    client.click(FIELD_X, USERNAME_Y);
    client.type("bob");
    client.click(FIELD_X, PASSWORD_Y);
    client.type("bobpass123");
    client.click(LOGIN_X, BUTTONS_Y);
    ASSERT_TRUE(zenth::test::wait_until([&] { return client.log().find("2FA required") != std::string::npos; }))
        << client.log();
    std::this_thread::sleep_for(300ms);
    save_test_shot(client.shot(), "second_factor.png");
    EXPECT_EQ(server_.logged_in_count(), 0u);

    const int code = totp_code(base32_decode(TOTP_SECRET), static_cast<int64_t>(std::time(nullptr)), 30, 6);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", code);
    client.click(TOTP_FIELD_X, TOTP_Y);
    client.type(digits);
    client.click(VERIFY_X, TOTP_Y);
    ASSERT_TRUE(server_.wait_for_logged_in_count(1, 30000ms)) << client.log();
    EXPECT_TRUE(client.wait_for_shot([](const Screenshot& s) { return vertical_lines(s) >= 6; }));
    EXPECT_NE(client.log().find("2FA verified"), std::string::npos);
}

}  // namespace
}  // namespace zenth::client::test
