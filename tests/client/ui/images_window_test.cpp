// The state's pictures as a user meets them: vyn_client on a private Xvfb against the vyn_test_server
// program, started with a pure magenta server icon, a cyan custom emoji and a yellow avatar for Bob
// (all made by ImageMagick). Alice logs in: the sidebar header shows the icon, the seeded
// ":custom:party:" message shows the emoji, and Bob's card in the member list shows his avatar. The
// screenshots are kept in <build>/test-output/ for a person to look at, and ImageMagick's histogram
// of the first one must hold the icon's colour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/util/subprocess.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/server_program.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;

const std::string OUTPUT_DIR = std::string(VYN_BINARY_DIR) + "/test-output";

// Positions inside the 1280 x 720 window: the sidebar header, the message view and the member
// list's second row (Bob).
constexpr int SIDEBAR_RIGHT = 238, HEADER_BOTTOM = 60;
constexpr int VIEW_LEFT = 262, VIEW_RIGHT = 1080, VIEW_TOP = 36, VIEW_BOTTOM = 400;
constexpr int MEMBER_NAME_X = 1130, SECOND_MEMBER_Y = 85;

const uint8_t MAGENTA[3] = {255, 0, 255}, CYAN[3] = {0, 255, 255}, YELLOW[3] = {255, 255, 0};

int count_colour(const Screenshot& s, int x0, int y0, int x1, int y1, const uint8_t c[3], int tolerance = 6) {
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y) {
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            n += std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
                 std::abs(p[2] - c[2]) <= tolerance;
        }
    }
    return n;
}

std::string save(const Screenshot& s, const std::string& name) {
    std::filesystem::create_directories(OUTPUT_DIR);
    const std::string path = OUTPUT_DIR + "/" + name;
    s.save_png(path);
    return path;
}

TEST(ImagesWindow, ServerIconCustomEmojiAndAvatar) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    zenth::test::TempDir files;
    ASSERT_FALSE(magick(files, "-size 64x64 xc:#FF00FF", "icon.png").empty());
    ASSERT_FALSE(magick(files, "-size 32x32 xc:#00FFFF", "party.png").empty());
    ASSERT_FALSE(magick(files, "-size 64x64 xc:#FFFF00", "bob.png").empty());

    Subprocess server;
    const uint16_t port = peer::start_server_program(
        server, {"--port", "0", "--user", "alice:alicepass1", "--user", "bob:bobpass123", "--server-icon",
                 files.file("icon.png"), "--custom-emoji", "custom:party:" + files.file("party.png"), "--avatar",
                 "bob:" + files.file("bob.png"), "--seed-text", "time to celebrate :custom:party:"});
    ASSERT_NE(port, 0) << "vyn_test_server did not start";

    // Bob is online, so that he is listed.
    peer::RawClient bob;
    ASSERT_TRUE(peer::connect_and_log_in(bob, port, "bob", "bobpass123"));

    zenth::test::TempDir dir;
    ClientWindow alice(xvfb.display(), dir.path().string(), port);
    ASSERT_TRUE(alice.wait_for_window()) << alice.log();
    ASSERT_TRUE(alice.log_in("alice", "alicepass1")) << alice.log();

    // The icon in the sidebar header and the emoji in the first channel's message.
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return count_colour(s, 0, 0, SIDEBAR_RIGHT, HEADER_BOTTOM, MAGENTA) > 20 * 20;
    }, 15000ms)) << "no server icon in the sidebar header\n" << alice.log();
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return count_colour(s, VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_BOTTOM, CYAN) > 12 * 12;
    })) << "no custom emoji in the message view\n" << alice.log();
    const std::string logged_in = save(alice.shot(), "images_logged_in.png");
    const std::string histogram =
        run_text("convert '" + logged_in + "' -format %c histogram:info:- 2>/dev/null | grep -ci '#FF00FF'");
    EXPECT_NE(histogram, "0") << "the screenshot's histogram has no magenta";

    // Bob's card in the member list shows his avatar.
    alice.click(MEMBER_NAME_X, SECOND_MEMBER_Y);  // rests the pointer on his row
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return count_colour(s, 0, 0, s.width, s.height, YELLOW) > 60 * 60;
    })) << "no avatar in Bob's card\n" << alice.log();
    save(alice.shot(), "images_avatar_card.png");
    EXPECT_TRUE(alice.close_and_wait());
}

}  // namespace
}  // namespace zenth::client::test
