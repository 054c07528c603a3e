// The Appearance and My Account pages as a user meets them: vyn_client on a private Xvfb against the
// in-process test server, with a fake zenity first on PATH. "Light" changes the window's colours;
// a theme file is imported; an avatar is uploaded and the server holds the same bytes; two-factor
// is enabled with a code from oathtool; the password is changed; and after Disconnect the user logs
// in again with the new password and a fresh code. Screenshots are kept in <build>/test-output/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/crypto/totp.hpp"
#include "tests/client/admin/settings_window_steps.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace settings_pages_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::wait_until;

// Places inside the settings window (see settings_window_steps.hpp) and on the login screen.
constexpr int NAV_X = SETTINGS_NAV_X, APPEARANCE_Y = 167, MY_ACCOUNT_Y = 215;
constexpr int PRESET_X = 400, PRESET_Y = 148, LIGHT_Y = 190, IMPORT_X = 303, IMPORT_Y = 169;
constexpr int SEARCH_X = SETTINGS_SEARCH_X, SEARCH_Y = SETTINGS_SEARCH_Y;
constexpr int BUTTON_X = 310, UPLOAD_AVATAR_Y = 148, ENABLE_2FA_Y = 173, CONFIRM_CODE_Y = 265, CONFIRM_X = 430;
constexpr int PASSWORD_X = 370, CURRENT_Y = 152, NEW_Y = 176, CONFIRM_Y = 200, CODE_Y = 224, CHANGE_Y = 248;
constexpr int FOOTER_Y = SETTINGS_FOOTER_Y, DISCONNECT_X = 727;
constexpr int TOTP_X = 540, TOTP_Y = 325;

std::string code_for(const std::vector<uint8_t>& secret) {
    std::string code = zenth::test::voice::run_command("oathtool --totp -b " + base32_encode(secret)).output;
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    return code;
}

bool pixel_near(const Screenshot& s, int x, int y, int r, int g, int b, int tolerance = 6) {
    if (x >= s.width || y >= s.height) return false;
    const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

TEST(SettingsPagesUser, ThemeImportAvatarTwoFactorAndANewPassword) {
    if (!zenth::test::voice::have_tool("command -v oathtool")) GTEST_SKIP() << "oathtool not installed";
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass1")};
    options.channels = 1;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());

    zenth::test::TempDir dir;
    const std::string settings = dir.file("vyn_settings.ini");
    zenth::test::write_file(settings, "seen_welcome_toast=1\n");
    zenth::test::TempDir files;
    const std::string theme_file = files.file("ocean.json");
    zenth::test::write_file(theme_file, "{\n  \"name\": \"Ocean\",\n  \"window_bg\": [0.0, 0.2, 0.4, 1.0],\n"
                                        "  \"child_bg\": [0.0, 0.2, 0.4, 1.0]\n}\n");
    const auto avatar = magick(files, "-size 48x48 gradient:orange-purple", "me.png");
    ASSERT_FALSE(avatar.empty());
    zenth::test::FakePrograms fakes;
    fakes.add_script("zenity", "case \"$*\" in\n  *Avatar*) echo '" + files.file("me.png") +
                                   "' ;;\n  *) echo '" + theme_file + "' ;;\nesac\n");

    ClientWindow w(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(log_in_window(w, server, "alice", "alicepass1", 1, 3000ms));  // the welcome splash fades
    w.click(670, 250);
    ASSERT_TRUE(open_settings(w)) << w.log();

    // Appearance: "Light" turns the page's background light.
    ASSERT_TRUE(click_changes(w, NAV_X, APPEARANCE_Y, PRESET_X, PRESET_Y)) << "no Appearance page";
    save_test_shot(w.shot(), "pages_appearance.png");
    auto light = [](const Screenshot& s) { return pixel_near(s, 700, 560, 240, 240, 240, 20); };
    for (int i = 0; i < 3 && !light(w.shot()); ++i) {
        ASSERT_TRUE(click_changes(w, PRESET_X, PRESET_Y, PRESET_X, LIGHT_Y)) << "the preset list did not open";
        save_test_shot(w.shot(), "pages_preset_combo.png");
        w.click(PRESET_X, LIGHT_Y);
        w.wait_for_shot(light, 5s);
    }
    EXPECT_TRUE(light(w.shot()));
    save_test_shot(w.shot(), "pages_light.png");

    // Import: the fake chooser hands over ocean.json; the copy lands in themes/ and is applied.
    EXPECT_TRUE(click_for(w, IMPORT_X, IMPORT_Y, [&] { return std::filesystem::exists(dir.file("themes/ocean.json")); }));
    EXPECT_TRUE(w.wait_for_shot([](const Screenshot& s) { return pixel_near(s, 700, 560, 0, 51, 102); }, 5s));
    save_test_shot(w.shot(), "pages_imported.png");

    // My Account: the avatar's bytes reach the server.
    ASSERT_TRUE(click_changes(w, NAV_X, MY_ACCOUNT_Y, BUTTON_X, UPLOAD_AVATAR_Y)) << "no My Account page";
    save_test_shot(w.shot(), "pages_account.png");
    peer::RawClient bob;
    ASSERT_TRUE(peer::connect_and_log_in(bob, server.port(), "bob", "bobpass1"));
    const uint32_t alice_id = *server.user_id("alice");
    std::vector<uint8_t> stored;
    auto server_has_avatar = [&] {
        UserAvatarRequest ask;
        ask.user_id = alice_id;
        const auto res = peer::answer<UserAvatarResponse>(bob, MSG(UserAvatarRequest), peer::payload_of(ask),
                                                         MSG(UserAvatarResponse));
        stored = res.image;
        return res.has_avatar;
    };
    EXPECT_TRUE(click_for(w, BUTTON_X, UPLOAD_AVATAR_Y, server_has_avatar));
    EXPECT_EQ(stored, avatar);
    bob.close();
    save_test_shot(w.shot(), "pages_avatar.png");

    // Two-factor, found through the search: "Enable 2FA", then the code oathtool makes from the
    // secret the server handed out.
    auto setup_pending = [&] { return !server.user("alice")->pending_totp_secret.empty(); };
    ASSERT_TRUE(attempt(
        [&] {
            fill(w, SEARCH_X, SEARCH_Y, "2fa");
            std::this_thread::sleep_for(500ms);
            save_test_shot(w.shot(), "pages_search_2fa.png");
            w.click(BUTTON_X, ENABLE_2FA_Y);
        },
        setup_pending));
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_2fa_setup.png");
    const std::vector<uint8_t> secret = server.user("alice")->pending_totp_secret;
    EXPECT_TRUE(attempt(
        [&] {
            fill(w, BUTTON_X, CONFIRM_CODE_Y, code_for(secret));
            w.click(CONFIRM_X, CONFIRM_CODE_Y);
        },
        [&] { return !server.user("alice")->totp_secret.empty(); }))
        << w.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_2fa_on.png");

    // The password, found through the search too; with two-factor on it needs a code.
    fill(w, SEARCH_X, SEARCH_Y, "password");
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_search_password.png");
    // The fields are wiped when the request goes out, so a repeat after a lost click starts over.
    EXPECT_TRUE(attempt(
        [&] {
            fill(w, PASSWORD_X, CURRENT_Y, "alicepass1");
            fill(w, PASSWORD_X, NEW_Y, "new secret 2");
            fill(w, PASSWORD_X, CONFIRM_Y, "new secret 2");
            fill(w, PASSWORD_X - 40, CODE_Y, code_for(secret));
            w.click(BUTTON_X, CHANGE_Y);
        },
        [&] { return server.user("alice")->password_text.empty(); }))
        << w.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_password_changed.png");

    // Disconnect, then log in again with the new password and a fresh code.
    ASSERT_TRUE(click_for(w, DISCONNECT_X, FOOTER_Y, [&] { return server.logged_in_count() == 0; }));
    ASSERT_TRUE(w.log_in("alice", "new secret 2")) << w.log();
    ASSERT_TRUE(wait_until([&] { return w.log().find("2FA required") != std::string::npos; }, 20s)) << w.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(w.shot(), "pages_login_2fa.png");
    EXPECT_TRUE(attempt(
        [&] {
            fill(w, TOTP_X, TOTP_Y, code_for(secret));
            w.key("Return");
        },
        [&] { return server.logged_in_count() == 1; }))
        << w.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(w.shot(), "pages_logged_in_again.png");

    ASSERT_TRUE(w.close_and_wait()) << w.log();
}

}  // namespace
}  // namespace settings_pages_window_test
}  // namespace zenth::client::test
