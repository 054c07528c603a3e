// The channel list and member list as a user meets them: vyn_client on a private Xvfb against the
// in-process test server, a second user on the raw protocol client. Alice logs in, sees the channels
// and the history of the first one, opens another (the server receives the open and history
// requests), sees Bob come online in the member list, sees Bob's message in the open channel appear,
// and his message in another channel appear as an unread badge. Judged by the server's view and by
// screenshots, which are kept in <build>/test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;

// Positions inside the 1280 x 720 window: the sidebar and member list rows.
constexpr int ROW_X = 50, GENERAL_Y = 109, CHANNEL2_Y = 127, CHANNEL3_Y = 145, ROW_H = 18;
constexpr int SIDEBAR_RIGHT = 238, BADGE_LEFT = 200;
constexpr int MEMBER_DOT_X = 1104, FIRST_MEMBER_Y = 67;
// The top of the message view under the channel header (name, "Search", "Pinned" and a line): the
// first message rows.
constexpr int HEADER_H = 26;
constexpr int VIEW_LEFT = 262, VIEW_RIGHT = 1080, VIEW_TOP = 36 + HEADER_H, VIEW_ROWS_BOTTOM = 126 + HEADER_H;
// The first message row of a channel sits under the day separator ("Today") at the top of the view.
constexpr int FIRST_ROW_TOP = VIEW_TOP + 24, FIRST_ROW_BOTTOM = VIEW_TOP + 52;

template <class T>
std::vector<uint8_t> encoded(const T& m) {
    ByteWriter w;
    m.encode(w);
    return w.buffer;
}

template <class T>
T decoded(const std::vector<uint8_t>& payload) {
    T m{};
    ByteReader r(payload.data(), payload.size());
    m.decode(r);
    return m;
}

const uint8_t* pixel(const Screenshot& s, int x, int y) {
    return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
}

bool near(const uint8_t* a, const uint8_t* b, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// Pixels in the rectangle within `tolerance` of the colour.
int count_colour(const Screenshot& s, int x0, int y0, int x1, int y1, const uint8_t c[3], int tolerance = 8) {
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) n += near(pixel(s, x, y), c, tolerance);
    return n;
}

// Pixels in the rectangle that differ from its top-left pixel: text or widgets drawn there.
int drawn_pixels(const Screenshot& s, int x0, int y0, int x1, int y1) {
    const uint8_t* bg = pixel(s, x0, y0);
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) n += !near(pixel(s, x, y), bg, 20);
    return n;
}

// Alice's presence dot in the first member row is green; the colour at its centre.
bool first_dot_green(const Screenshot& s) {
    const uint8_t* c = pixel(s, MEMBER_DOT_X, FIRST_MEMBER_Y);
    return c[1] > c[0] + 30 && c[1] > c[2] + 30;
}
// Pixels of the first row's dot colour around the second row's dot position.
int second_dot_pixels(const Screenshot& s) {
    const uint8_t* c = pixel(s, MEMBER_DOT_X, FIRST_MEMBER_Y);
    const uint8_t colour[3] = {c[0], c[1], c[2]};
    const int y = FIRST_MEMBER_Y + ROW_H;
    return count_colour(s, MEMBER_DOT_X - 6, y - 6, MEMBER_DOT_X + 6, y + 6, colour);
}
bool alice_dot_only(const Screenshot& s) { return first_dot_green(s) && second_dot_pixels(s) == 0; }
bool second_online_dot(const Screenshot& s) { return first_dot_green(s) && second_dot_pixels(s) > 10; }

TEST(ChannelsWindow, ChannelsHistoryMembersAndANewMessage) {
    zenth::test::XvfbServer xvfb{1280, 800};
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    peer::ServerOptions options;
    options.users = {peer::TestUser("alice", "alicepass1"), peer::TestUser("bob", "bobpass123")};
    options.channels = 3;
    options.seed_messages = 5;
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());

    zenth::test::TempDir dir;
    ClientWindow alice(xvfb.display(), dir.path().string(), server.port());
    ASSERT_TRUE(log_in_window(alice, server, "alice", "alicepass1", 1, 0ms));

    // The channel list arrives and fills the sidebar: three text channel rows with their names.
    ASSERT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return drawn_pixels(s, 16, CHANNEL3_Y - 7, 120, CHANNEL3_Y + 7) > 40;
    })) << "no channel rows in the sidebar\n" << alice.log();
    // The current channel (general) carries the selection colour across its row; Alice alone is
    // online, with her presence dot.
    auto row_bg = [](const Screenshot& s, int y) { return pixel(s, 180, y); };
    EXPECT_TRUE(alice.wait_for_shot([&](const Screenshot& s) {
        return !near(row_bg(s, GENERAL_Y), row_bg(s, CHANNEL3_Y)) && near(row_bg(s, CHANNEL2_Y), row_bg(s, CHANNEL3_Y)) &&
               alice_dot_only(s);
    })) << "general not selected or the member list not drawn\n" << alice.log();
    // General's seeded history fills the first rows of the message view.
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return drawn_pixels(s, VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_ROWS_BOTTOM) > 400;
    })) << "no history shown for general";
    save_test_shot(alice.shot(), "channels_logged_in.png");

    // Opening channel-2: the server is told, and the client asks for its newest history page.
    const uint64_t before_click = server.log().last_seq();
    alice.click(ROW_X, CHANNEL2_Y);
    auto open = server.log().wait_for(0x0206, 5000ms, before_click);
    ASSERT_TRUE(open.has_value()) << alice.log();
    EXPECT_EQ(decoded<ChannelOpenRequest>(open->payload).channel_id, 2u);
    auto history = server.log().wait_for(0x0302, 5000ms, before_click);
    ASSERT_TRUE(history.has_value()) << "no history request for the opened channel\n" << alice.log();
    EXPECT_EQ(decoded<MessageHistoryRequest>(history->payload).channel_id, 2u);
    EXPECT_TRUE(alice.wait_for_shot([&](const Screenshot& s) {
        return !near(row_bg(s, CHANNEL2_Y), row_bg(s, CHANNEL3_Y)) && near(row_bg(s, GENERAL_Y), row_bg(s, CHANNEL3_Y));
    })) << "channel-2 does not look selected";
    // Channel-2 has no messages: the rows of general's history are gone from the view.
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return drawn_pixels(s, VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_ROWS_BOTTOM) < 20;
    })) << "the view still shows another channel's messages";
    save_test_shot(alice.shot(), "channels_opened.png");

    // Bob logs in with the raw client: the member list shows both users online.
    peer::RawClient bob;
    ASSERT_TRUE(peer::connect_and_log_in(bob, server.port(), "bob", "bobpass123"));
    ASSERT_TRUE(server.wait_for_logged_in_count(2, 5000ms));
    EXPECT_TRUE(alice.wait_for_shot([&](const Screenshot& s) { return second_online_dot(s); }))
        << "Bob's row with an online dot did not appear";
    save_test_shot(alice.shot(), "channels_two_online.png");

    // Bob writes in channel-2, which Alice is viewing: the message appears in the view.
    SendMessageRequest here;
    here.channel_id = 2;
    here.text = "hi alice, this is bob in channel two";
    ASSERT_TRUE(bob.send(0x0300, encoded(here)));
    ASSERT_TRUE(bob.wait_for(0x0301, 5000ms).has_value());
    EXPECT_TRUE(alice.wait_for_shot([](const Screenshot& s) {
        return drawn_pixels(s, VIEW_LEFT, FIRST_ROW_TOP, VIEW_RIGHT, FIRST_ROW_BOTTOM) > 200;
    })) << "Bob's message did not appear in the open channel";
    save_test_shot(alice.shot(), "channels_message_arrived.png");

    // Bob writes in general, which Alice is not viewing: its unread badge appears on the row.
    const int badge_before = drawn_pixels(alice.shot(), BADGE_LEFT, GENERAL_Y - 8, SIDEBAR_RIGHT, GENERAL_Y + 8);
    SendMessageRequest message;
    message.channel_id = 1;
    message.text = "hello from bob";
    ASSERT_TRUE(bob.send(0x0300, encoded(message)));
    ASSERT_TRUE(bob.wait_for(0x0301, 5000ms).has_value());
    EXPECT_TRUE(alice.wait_for_shot([&](const Screenshot& s) {
        return drawn_pixels(s, BADGE_LEFT, GENERAL_Y - 8, SIDEBAR_RIGHT, GENERAL_Y + 8) > badge_before + 30;
    })) << "no unread badge on general";
    save_test_shot(alice.shot(), "channels_unread_badge.png");
    EXPECT_EQ(server.channel_messages(1).back().text, "hello from bob");
}

}  // namespace
}  // namespace zenth::client::test
