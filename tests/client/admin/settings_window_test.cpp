// The settings window as a user meets it: vyn_client on a private Xvfb against the in-process test
// server. Ctrl+, opens it; a search for "audio" shows the audio sections and a click on the page
// name opens Voice & Video; push-to-talk is bound by pressing a key; Voice Activity is chosen; the
// window is closed and "vyn_settings.ini" holds both within about a second. Reopened, "Copy Invite
// Link" puts the server's link on the X clipboard. Screenshots are kept in <build>/test-output/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/client/admin/settings_window_steps.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace settings_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;

// Places inside the settings window (see settings_window_steps.hpp).
constexpr int SEARCH_X = SETTINGS_SEARCH_X, SEARCH_Y = SETTINGS_SEARCH_Y, NAV_X = SETTINGS_NAV_X, VOICE_PAGE_Y = 131;
constexpr int BINDER_X = 531, PTT_Y = 416, COMBO_X = 450, MODE_Y = 388, VOICE_ACTIVITY_Y = 446;
constexpr int FOOTER_Y = SETTINGS_FOOTER_Y, CLOSE_X = 791, INVITE_X = 330;

TEST(SettingsWindowUser, SearchBindChooseCloseAndCopyTheInvite) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1")};
    options.channels = 1;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());

    zenth::test::TempDir dir;
    const std::string settings = dir.file("vyn_settings.ini");
    zenth::test::write_file(settings, "seen_welcome_toast=1\n");
    ClientWindow w(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(log_in_window(w, server, "alice", "alicepass1", 1, 3000ms));  // the welcome splash fades

    // The composer takes the keyboard after login; a click on the empty message area leaves it.
    w.click(670, 250);
    ASSERT_TRUE(open_settings(w)) << w.log();
    save_test_shot(w.shot(), "settings_opened.png");

    // Search, then open Voice & Video from the dimmed list; the search field empties.
    fill(w, SEARCH_X, SEARCH_Y, "audio");
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "settings_search_audio.png");
    ASSERT_TRUE(click_changes(w, NAV_X, VOICE_PAGE_Y, BINDER_X, PTT_Y)) << "no Voice & Video page";

    // Push-to-talk bound by pressing F8 (SDL scancode 65) while its binder waits.
    w.click(BINDER_X, PTT_Y);
    std::this_thread::sleep_for(300ms);
    w.key("F8");
    save_test_shot(w.shot(), "settings_ptt_bound.png");

    // Voice Activity from the mode combo.
    ASSERT_TRUE(click_changes(w, COMBO_X, MODE_Y, COMBO_X - 100, VOICE_ACTIVITY_Y)) << "the mode list did not open";
    save_test_shot(w.shot(), "settings_mode_combo.png");
    w.click(COMBO_X - 100, VOICE_ACTIVITY_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(w.shot(), "settings_voice_activity.png");

    // The closing frame writes the file.
    std::string text;
    EXPECT_TRUE(click_for(w, CLOSE_X, FOOTER_Y, [&] {
        text = zenth::test::read_file(settings);
        return text.find("\nvoice_mode=2\n") != std::string::npos;
    })) << text;
    EXPECT_NE(text.find("\nptt_key=65\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnoise_suppression=1\n"), std::string::npos) << text;

    // Reopened: the invite link reaches the X clipboard.
    ASSERT_TRUE(open_settings(w)) << w.log();
    const std::string expected = "zenth://127.0.0.1:" + std::to_string(server.port()) + "/Vyn Test Server";
    std::string clip;
    EXPECT_TRUE(click_for(w, INVITE_X, FOOTER_Y, [&] {
        clip = zenth::test::voice::run_command("DISPLAY=" + xvfb.display() + " timeout 5 xclip -o -selection clipboard")
                   .output;
        return clip.rfind(expected, 0) == 0;
    }));
    save_test_shot(w.shot(), "settings_invite_copied.png");
    EXPECT_EQ(clip.rfind(expected, 0), 0u) << clip;
    ASSERT_TRUE(w.close_and_wait()) << w.log();
}

}  // namespace
}  // namespace settings_window_test
}  // namespace zenth::client::test
