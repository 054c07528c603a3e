// The client's window resized as a user resizes it (xdotool windowsize on a private Xvfb, Mesa's
// software renderer): grown, shrunk and grown again, the program keeps running and each size is drawn
// whole, measured on the window's pixels. The login form must stand centred in each size; logged in
// with the voice panel open, the panel must stay at the bottom of the sidebar. A picture presented
// with the old back buffer's size shows both shifted by the difference (or the program ends on the
// X server's BadValue when it grew).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;

struct WindowSize {
    int width, height;
};
// Grown, shrunk below the starting size, grown past it in both directions, back to the start.
const std::vector<WindowSize> RESIZES = {{1280, 760}, {800, 600}, {1300, 900}, {1280, 720}};

// Room for the largest size: the window stays centred where it first opened, (160, 190).
constexpr int SCREEN_W = 1600, SCREEN_H = 1100;
// The login form: 400 x 500 pixels at the window's centre.
constexpr int FORM_W = 400, FORM_H = 500;

const uint8_t* resize_px(const Screenshot& s, int x, int y) {
    return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
}
bool resize_differs(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 15;
}

// The login form's box as found on the picture: its top and bottom edges in the window's middle
// column, its left edge in a row below the logo. The window's background is read in its bottom
// left corner. -1 for an edge not found.
struct FormBox {
    int top = -1, bottom = -1, left = -1;
};
FormBox find_form(const Screenshot& s) {
    FormBox box;
    if (s.width < 20 || s.height < 20) return box;
    const uint8_t* bg = resize_px(s, 3, s.height - 3);
    const int cx = s.width / 2;
    for (int y = 0; y < s.height && box.top < 0; ++y)
        if (resize_differs(resize_px(s, cx, y), bg)) box.top = y;
    for (int y = s.height - 1; y >= 0 && box.bottom < 0; --y)
        if (resize_differs(resize_px(s, cx, y), bg)) box.bottom = y + 1;
    const int row = std::min(s.height - 1, s.height / 2 + 150);
    for (int x = 0; x < s.width && box.left < 0; ++x)
        if (resize_differs(resize_px(s, x, row), bg)) box.left = x;
    return box;
}

bool form_centred(const Screenshot& s, const WindowSize& size) {
    if (s.width != size.width || s.height != size.height) return false;
    const FormBox f = find_form(s);
    auto near = [](int got, int want) { return std::abs(got - want) <= 2; };
    return near(f.top, (size.height - FORM_H) / 2) && near(f.bottom, (size.height + FORM_H) / 2) &&
           near(f.left, (size.width - FORM_W) / 2);
}

std::string describe_form(const Screenshot& s) {
    const FormBox f = find_form(s);
    return "picture " + std::to_string(s.width) + "x" + std::to_string(s.height) + ", form top " +
           std::to_string(f.top) + ", bottom " + std::to_string(f.bottom) + ", left " + std::to_string(f.left);
}

std::string size_name(const WindowSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

TEST(WindowResize, LoginScreenSurvivesEachSizeAndStaysCentred) {
    zenth::test::XvfbServer x{SCREEN_W, SCREEN_H};
    ASSERT_TRUE(x.ok());
    zenth::test::TempDir dir;
    // Nothing listens on the port: the login screen never connects by itself.
    ClientWindow client(x.display(), dir.path().string(), 1);
    ASSERT_TRUE(client.wait_for_window()) << client.log();
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return form_centred(s, {1280, 720}); }))
        << describe_form(client.shot()) << "\n" << client.log();
    for (const WindowSize& size : RESIZES) {
        SCOPED_TRACE(size_name(size));
        ASSERT_TRUE(client.resize(size.width, size.height)) << client.log();
        const bool centred = client.wait_for_shot([&](const Screenshot& s) { return form_centred(s, size); }, 5000ms);
        const Screenshot shot = client.shot();
        save_test_shot(shot, "resize_login_" + size_name(size) + ".png");
        ASSERT_TRUE(client.running()) << client.log();
        EXPECT_TRUE(centred) << describe_form(shot);
    }
    EXPECT_EQ(client.log().find("X error"), std::string::npos) << client.log();
}

// The voice panel's first avatar (a circle filled (60, 70, 90) at x = 30, the own member's row): its
// centre's distance from the window's bottom edge; -1 without one.
int avatar_from_bottom(const Screenshot& s) {
    if (s.width <= 30) return -1;
    int bottom = -1;
    for (int y = s.height - 1; y >= 0; --y) {
        const uint8_t* p = resize_px(s, 30, y);
        const bool fill = std::abs(p[0] - 60) <= 6 && std::abs(p[1] - 70) <= 6 && std::abs(p[2] - 90) <= 6;
        if (fill && bottom < 0) bottom = y;
        if (!fill && bottom >= 0) return s.height - (y + 1 + bottom) / 2;
    }
    return -1;
}

TEST(WindowResize, LoggedInWithTheVoicePanelOpenSurvivesEachSizeAndKeepsThePanelAtTheBottom) {
    zenth::peer::TestServer server{zenth::peer::voice_server(zenth::peer::alice_and_bob().users, 1)};
    ASSERT_TRUE(server.start());
    zenth::test::XvfbServer x{SCREEN_W, SCREEN_H};
    ASSERT_TRUE(x.ok());
    zenth::test::TempDir dir;
    zenth::test::write_file(dir.file("vyn_settings.ini"), "voice_mode=0\nnotification_sounds=0\nseen_welcome_toast=1\n");
    ClientWindow client(x.display(), dir.path().string(), server.port());
    ASSERT_TRUE(zenth::test::log_in_window(client, server, "alice", "alicepass1", 1));

    uint32_t voice = 0;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 1 && voice == 0) voice = c.id;
    ASSERT_NE(voice, 0u);
    auto joined = [&] {
        const auto v = server.voice_state();
        auto it = v.channels.find(voice);
        return it != v.channels.end() && it->second.members.size() == 1;
    };
    // A click the server never heard of is given again; one that reached it is not (a second click
    // on the voice row would leave).
    const uint64_t seq = server.log().last_seq();
    ASSERT_TRUE(client.click_until(ClientWindow::VOICE_ROW_X, ClientWindow::VOICE_ROW_Y, [&](const Screenshot&) {
        return server.log().wait_for(to_u16(MessageType::VoiceJoinRequest), 0ms, seq).has_value();
    })) << client.log();
    ASSERT_TRUE(zenth::test::wait_until(joined, 30000ms)) << client.log();
    ASSERT_TRUE(client.wait_for_shot([](const Screenshot& s) { return avatar_from_bottom(s) > 0; })) << client.log();
    const Screenshot first = client.shot();
    save_test_shot(first, "resize_voice_1280x720.png");
    const int from_bottom = avatar_from_bottom(first);

    for (const WindowSize& size : RESIZES) {
        SCOPED_TRACE(size_name(size));
        ASSERT_TRUE(client.resize(size.width, size.height)) << client.log();
        const bool anchored = client.wait_for_shot(
            [&](const Screenshot& s) {
                return s.width == size.width && s.height == size.height &&
                       std::abs(avatar_from_bottom(s) - from_bottom) <= 2;
            },
            5000ms);
        const Screenshot shot = client.shot();
        save_test_shot(shot, "resize_voice_" + size_name(size) + ".png");
        ASSERT_TRUE(client.running()) << client.log();
        EXPECT_TRUE(anchored) << "the avatar is " << avatar_from_bottom(shot) << " px above the bottom, not "
                              << from_bottom;
        EXPECT_TRUE(joined()) << "still in the voice channel";
    }
    EXPECT_EQ(client.log().find("X error"), std::string::npos) << client.log();
}

}  // namespace
}  // namespace zenth::client::test
