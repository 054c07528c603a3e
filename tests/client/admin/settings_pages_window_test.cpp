// The Appearance and My Account pages as a user meets them: vyn_client on a private Xvfb against the
// in-process test server, with a fake zenity first on PATH. "Light" changes the window's colours;
// a theme file is imported; an avatar is uploaded and the server holds the same bytes; two-factor
// is enabled with a code from oathtool; the password is changed; and after Disconnect the user logs
// in again with the new password and a fresh code. Screenshots are kept in <build>/test-output/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/crypto/totp.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::wait_until;

// The settings window opens at Dear ImGui's first place for a window, 760 x 560 from (60, 60).
constexpr int NAV_X = 119, APPEARANCE_Y = 167, MY_ACCOUNT_Y = 215;
constexpr int PRESET_X = 400, PRESET_Y = 148, LIGHT_Y = 190, IMPORT_X = 303, IMPORT_Y = 169;
constexpr int SEARCH_X = 158, SEARCH_Y = 106;
constexpr int BUTTON_X = 310, UPLOAD_AVATAR_Y = 148, ENABLE_2FA_Y = 173, CONFIRM_CODE_Y = 265, CONFIRM_X = 430;
constexpr int PASSWORD_X = 370, CURRENT_Y = 152, NEW_Y = 176, CONFIRM_Y = 200, CODE_Y = 224, CHANGE_Y = 248;
constexpr int FOOTER_Y = 600, DISCONNECT_X = 727;
constexpr int TOTP_X = 540, TOTP_Y = 325;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string code_for(const std::vector<uint8_t>& secret) {
    return run("oathtool --totp -b " + base32_encode(secret));
}

bool pixel_near(const Screenshot& s, int x, int y, int r, int g, int b, int tolerance = 6) {
    if (x >= s.width || y >= s.height) return false;
    const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

TEST(SettingsPagesUser, ThemeImportAvatarTwoFactorAndANewPassword) {
    if (run("command -v oathtool") .empty()) GTEST_SKIP() << "oathtool not installed";
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::UserSpec("alice", "alicepass1"), peer::UserSpec("bob", "bobpass1")};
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
    ASSERT_TRUE(w.wait_for_window()) << w.log();
    ASSERT_TRUE(w.log_in("alice", "alicepass1")) << w.log();
    ASSERT_TRUE(server.wait_for_logged_in_count(1, 10s)) << w.log();
    std::this_thread::sleep_for(3000ms);  // the welcome splash fades
    w.click(670, 250);
    w.key("ctrl+comma");
    std::this_thread::sleep_for(1000ms);

    // Appearance: "Light" turns the page's background light.
    w.click(NAV_X, APPEARANCE_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_appearance.png");
    w.click(PRESET_X, PRESET_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_preset_combo.png");
    w.click(PRESET_X, LIGHT_Y);
    EXPECT_TRUE(w.wait_for_shot([](const Screenshot& s) { return pixel_near(s, 700, 560, 240, 240, 240, 20); }, 5s));
    save_test_shot(w.shot(), "pages_light.png");

    // Import: the fake chooser hands over ocean.json; the copy lands in themes/ and is applied.
    w.click(IMPORT_X, IMPORT_Y);
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(dir.file("themes/ocean.json")); }, 10s));
    EXPECT_TRUE(w.wait_for_shot([](const Screenshot& s) { return pixel_near(s, 700, 560, 0, 51, 102); }, 5s));
    save_test_shot(w.shot(), "pages_imported.png");

    // My Account: the avatar's bytes reach the server.
    w.click(NAV_X, MY_ACCOUNT_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_account.png");
    w.click(BUTTON_X, UPLOAD_AVATAR_Y);
    peer::RawClient bob;
    ASSERT_TRUE(peer::connect_and_log_in(bob, server.port(), "bob", "bobpass1"));
    const uint32_t alice_id = *server.user_id("alice");
    std::vector<uint8_t> stored;
    EXPECT_TRUE(wait_until(
        [&] {
            const auto res = peer::answer<UserAvatarResponse>(bob, MSG(UserAvatarRequest),
                                                             peer::payload_of([&] { UserAvatarRequest r; r.user_id = alice_id; return r; }()),
                                                             MSG(UserAvatarResponse));
            stored = res.image;
            return res.has_avatar;
        },
        10s));
    EXPECT_EQ(stored, avatar);
    bob.close();
    save_test_shot(w.shot(), "pages_avatar.png");

    // Two-factor, found through the search: "Enable 2FA", then the code oathtool makes from the
    // secret the server handed out.
    w.click(SEARCH_X, SEARCH_Y);
    w.type("2fa");
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_search_2fa.png");
    w.click(BUTTON_X, ENABLE_2FA_Y);
    ASSERT_TRUE(wait_until([&] { return !server.user("alice")->pending_totp_secret.empty(); }, 10s));
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_2fa_setup.png");
    const std::vector<uint8_t> secret = server.user("alice")->pending_totp_secret;
    w.click(BUTTON_X, CONFIRM_CODE_Y);
    w.type(code_for(secret));
    w.click(CONFIRM_X, CONFIRM_CODE_Y);
    EXPECT_TRUE(wait_until([&] { return !server.user("alice")->totp_secret.empty(); }, 10s)) << w.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_2fa_on.png");

    // The password, found through the search too; with two-factor on it needs a code.
    w.click(SEARCH_X, SEARCH_Y);
    w.key("ctrl+a");
    w.type("password");
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_search_password.png");
    w.click(PASSWORD_X, CURRENT_Y);
    w.type("alicepass1");
    w.click(PASSWORD_X, NEW_Y);
    w.type("new secret 2");
    w.click(PASSWORD_X, CONFIRM_Y);
    w.type("new secret 2");
    w.click(PASSWORD_X, CODE_Y);
    w.type(code_for(secret));
    w.click(BUTTON_X, CHANGE_Y);
    EXPECT_TRUE(wait_until([&] { return server.user("alice")->password_text.empty(); }, 10s)) << w.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "pages_password_changed.png");

    // Disconnect, then log in again with the new password and a fresh code.
    w.click(DISCONNECT_X, FOOTER_Y);
    ASSERT_TRUE(server.wait_for_logged_in_count(0, 10s));
    ASSERT_TRUE(w.log_in("alice", "new secret 2")) << w.log();
    ASSERT_TRUE(wait_until([&] { return w.log().find("2FA required") != std::string::npos; }, 20s)) << w.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(w.shot(), "pages_login_2fa.png");
    w.click(TOTP_X, TOTP_Y);
    w.type(code_for(secret));
    w.key("Return");
    EXPECT_TRUE(server.wait_for_logged_in_count(1, 15s)) << w.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(w.shot(), "pages_logged_in_again.png");

    ASSERT_TRUE(w.close_and_wait()) << w.log();
}

}  // namespace
}  // namespace zenth::client::test
