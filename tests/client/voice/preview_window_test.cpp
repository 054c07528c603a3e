// The preview window as a sharing user meets it: vyn_client on a private Xvfb joins a voice
// channel of the test server and shares its screen through the source dialog; the preview program
// it starts shows the shared screen in a window of its own (compared with the screen itself), "Hide
// Preview" closes that window, "Show Preview" opens a new one, and "Stop Sharing" ends it.
// Screenshots are kept in <build>/test-output/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/client/voice/voice_tools.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;
using zenth::test::voice::run_command;

// Inside the 1280 x 720 client window: the voice panel's first button row before sharing ("Share
// Screen") and while sharing ("Stop Sharing" | "Hide Preview"), and in the source dialog the first
// monitor and "Share".
constexpr int SHARE_SCREEN_X = 69, SHARE_SCREEN_Y = 662;
constexpr int STOP_SHARING_X = 69, PREVIEW_BUTTON_X = 185, SHARING_ROW_Y = 616;
constexpr int MONITOR_ROW_X = 500, MONITOR_ROW_Y = 227, DIALOG_SHARE_X = 437, DIALOG_SHARE_Y = 530;
// The preview of a 1280 x 720 stream: a 640 x 360 window centred on the 1280 x 800 screen.
constexpr int PREVIEW_X = 320, PREVIEW_Y = 220, PREVIEW_W = 640, PREVIEW_H = 360;

// RMSE (0..1, ImageMagick's normalised figure) between the preview window's pixels and the whole
// screen scaled to the window, over the left quarter (the sidebar: away from the window's own
// picture inside the picture); -1 when it cannot be computed.
double preview_against_screen(const Screenshot& screen, const std::string& dir) {
    if (screen.width < PREVIEW_X + PREVIEW_W || screen.height < PREVIEW_Y + PREVIEW_H) return -1;
    Screenshot crop;
    crop.width = PREVIEW_W;
    crop.height = PREVIEW_H;
    for (int y = 0; y < PREVIEW_H; ++y) {
        const uint8_t* row = screen.rgb.data() + (static_cast<size_t>(PREVIEW_Y + y) * screen.width + PREVIEW_X) * 3;
        crop.rgb.insert(crop.rgb.end(), row, row + PREVIEW_W * 3);
    }
    const std::string shown = dir + "/shown.png", whole = dir + "/screen.png", scaled = dir + "/scaled.png";
    if (!crop.save_png(shown) || !screen.save_png(whole)) return -1;
    const std::string quarter = std::to_string(PREVIEW_W / 4) + "x" + std::to_string(PREVIEW_H) + "+0+0";
    if (run_command("convert " + whole + " -resize " + std::to_string(PREVIEW_W) + "x" + std::to_string(PREVIEW_H) +
                    "! -crop " + quarter + " +repage " + scaled + " && convert " + shown + " -crop " + quarter +
                    " +repage " + shown)
            .status != 0)
        return -1;
    const auto r = run_command("compare -metric RMSE " + shown + " " + scaled + " null:");
    const auto open = r.output.find('(');
    return open == std::string::npos ? -1 : std::atof(r.output.c_str() + open + 1);
}

TEST(PreviewWindow, SharingShowsTheScreenInThePreviewAndHidePreviewClosesIt) {
    if (!zenth::test::voice::have_tool("xdotool --version") || !zenth::test::voice::have_tool("compare -version"))
        GTEST_SKIP() << "xdotool and ImageMagick are needed";
    zenth::peer::TestServer server{zenth::peer::voice_server({zenth::peer::TestUser("alice", "alicepass1")}, 1)};
    ASSERT_TRUE(server.start());
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok());
    zenth::test::TempDir dir;
    zenth::test::write_file(dir.file("vyn_settings.ini"), "voice_mode=0\nnotification_sounds=0\n");
    ClientWindow window(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(log_in_window(window, server, "alice", "alicepass1", 1));
    auto in_voice = [&] {
        const auto voice = server.voice_state();
        for (const auto& [id, channel] : voice.channels)
            if (!channel.members.empty()) return true;
        return false;
    };
    window.click(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y);
    ASSERT_TRUE(wait_until(in_voice)) << window.log();
    std::this_thread::sleep_for(1000ms);

    // Without a window manager SDL gives the keyboard to every window it shows, and the client's
    // Dear ImGui back end reads the pointer only while it has the keyboard: the focus goes back to
    // the client, as a click into it does on a desktop.
    auto focus_client = [&] {
        const unsigned long id = zenth::test::find_window(xvfb.display(), "Vyn - Vyn Test Server");
        run_command("DISPLAY=" + xvfb.display() + " xdotool windowfocus --sync " + std::to_string(id));
        std::this_thread::sleep_for(300ms);
    };

    // "Share Screen", the first monitor, "Share".
    auto preview_window = [&] { return zenth::test::find_window(xvfb.display(), "Stream Preview"); };
    window.click(SHARE_SCREEN_X, SHARE_SCREEN_Y);
    std::this_thread::sleep_for(1000ms);
    window.click(MONITOR_ROW_X, MONITOR_ROW_Y);
    window.click(DIALOG_SHARE_X, DIALOG_SHARE_Y);
    ASSERT_TRUE(wait_until([&] { return preview_window() != 0; }, 30000ms)) << window.log();

    // Its first frames take a while under the sanitizers; the window shows the screen, text and
    // all, as it goes into the encoder.
    const std::string work = dir.path().string();
    double rmse = -1;
    Screenshot screen;
    const bool shown = wait_until(
        [&] {
            if (preview_window() == 0) {
                // Another program on the machine held the preview's port and this one ended:
                // "Show Preview" starts it again on the next port.
                focus_client();
                window.click(PREVIEW_BUTTON_X, SHARING_ROW_Y);
                return false;
            }
            screen = zenth::test::take_screenshot(xvfb.display());
            rmse = preview_against_screen(screen, work);
            return rmse >= 0 && rmse < 0.05;  // shown: about 0.03; the client behind the window: about 0.1
        },
        60000ms);
    save_test_shot(screen, "preview_window_sharing.png");
    ASSERT_TRUE(shown) << "RMSE " << rmse << "\n" << window.log();
    std::printf("preview against the screen: RMSE %.4f\n", rmse);

    // "Hide Preview" closes the window; "Show Preview" opens a new one.
    focus_client();
    window.click(PREVIEW_BUTTON_X, SHARING_ROW_Y);
    EXPECT_TRUE(wait_until([&] { return preview_window() == 0; })) << window.log();
    save_test_shot(zenth::test::take_screenshot(xvfb.display()), "preview_window_hidden.png");
    window.click(PREVIEW_BUTTON_X, SHARING_ROW_Y);
    EXPECT_TRUE(wait_until([&] { return preview_window() != 0; })) << window.log();

    // Stopping the share ends the preview too.
    focus_client();
    window.click(STOP_SHARING_X, SHARING_ROW_Y);
    EXPECT_TRUE(wait_until([&] { return preview_window() == 0; })) << window.log();
    const std::string log = window.log();
    EXPECT_NE(log.find("[VideoStreamer] Terminating preview subprocess\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[VideoStreamer] Terminating preview subprocess (pid="), std::string::npos) << log;
}

}  // namespace
}  // namespace zenth::client::test
