// The unread badge of the channel a user is reading, with two vyn_client windows (alice and bob, each
// on a private Xvfb) against the test server. Bob logs in with five messages of alice's unread in
// general, the channel his client opens: once its newest messages are on his screen the row shows
// no badge, and the server holds his read position at the newest of them. Alice then writes while
// bob reads at the bottom: her message appears in his view, no badge comes, and his read position
// follows. "Mark Unread" chosen from the menu of the newest message holds while bob stays at the
// bottom, also when alice writes again, until bob opens another channel and comes back. Screenshots
// are kept in test-output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"

namespace zenth::client {
namespace read_state_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::Screenshot;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::wait_until;

// Positions inside the 1280 x 720 window: general's row in the sidebar and the badge's place at its
// right end, the message view's rows above the composer, and the composer.
constexpr int GENERAL_Y = 109, CHANNEL2_Y = 127, ROW_X = 50, BADGE_LEFT = 200, SIDEBAR_RIGHT = 238;
constexpr int MESSAGE_X = 300;  // over the text of a short row
constexpr int VIEW_LEFT = 262, VIEW_RIGHT = 1080, VIEW_TOP = 62, VIEW_BOTTOM = 650;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;

const uint8_t* pixel(const Screenshot& s, int x, int y) {
    return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
}

// Pixels of the rectangle that differ from its top-left pixel: a badge drawn over the row.
int drawn_pixels(const Screenshot& s, int x0, int y0, int x1, int y1) {
    const uint8_t* bg = pixel(s, x0, y0);
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const uint8_t* p = pixel(s, x, y);
            n += std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 40;
        }
    return n;
}
int badge_pixels(const Screenshot& s) { return drawn_pixels(s, BADGE_LEFT, GENERAL_Y - 7, SIDEBAR_RIGHT, GENERAL_Y + 7); }
int view_pixels(const Screenshot& s) { return drawn_pixels(s, VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_BOTTOM); }
// The session's window, past the splash: general's name in its row.
bool row_drawn(const Screenshot& s) { return drawn_pixels(s, 16, GENERAL_Y - 7, 100, GENERAL_Y + 7) > 30; }

class ReadStateWindowTest : public zenth::test::TwoWindowsTest {
protected:
    ReadStateWindowTest()
        : TwoWindowsTest([] {
              peer::ServerOptions o = peer::alice_and_bob();
              o.seed_messages = 5;  // alice's, unread by bob
              return o;
          }()) {}

    // Bob's read position in general as the server holds it (0: none).
    uint64_t bob_read_position() const {
        const auto bob = server_.user("bob");
        if (!bob) return 0;
        const auto it = bob->read_positions.find(1);
        return it == bob->read_positions.end() ? 0 : it->second;
    }
};

TEST_F(ReadStateWindowTest, TheChannelReadAtItsBottomShowsNoBadge) {
    ASSERT_EQ(server_.channel_messages(1).size(), 5u);
    const uint64_t newest_seed = server_.channel_messages(1).back().message_id;

    ClientWindow bob(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(bob, server_, "bob", "bobpass123", 1));
    // General's five messages come into bob's view: the server gets his read position at the
    // newest of them, and the row carries no badge.
    EXPECT_TRUE(wait_until([&] { return bob_read_position() == newest_seed; }))
        << "read position " << bob_read_position() << ", newest " << newest_seed << "\n" << bob.log();
    EXPECT_TRUE(bob.wait_for_shot([](const Screenshot& s) {
        return row_drawn(s) && view_pixels(s) > 500 && badge_pixels(s) < 10;
    }))
        << "general shows a badge while its messages are on screen";
    save_test_shot(bob.shot(), "read_state_bob_logged_in.png");

    // Alice writes in general while bob reads at its bottom.
    ClientWindow alice(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(alice, server_, "alice", "alicepass1", 2));
    const int view_before = view_pixels(bob.shot());
    alice.click(COMPOSER_X, COMPOSER_Y);
    alice.type("are you reading this, bob");
    alice.key("Return");
    ASSERT_TRUE(wait_until([&] { return server_.channel_messages(1).size() == 6; })) << alice.log();
    const uint64_t written = server_.channel_messages(1).back().message_id;
    EXPECT_TRUE(bob.wait_for_shot([&](const Screenshot& s) { return view_pixels(s) > view_before + 200; }))
        << "alice's message did not appear in bob's view";
    EXPECT_TRUE(wait_until([&] { return bob_read_position() == written; }))
        << "read position " << bob_read_position() << ", written " << written << "\n" << bob.log();
    // A badge would be drawn in the frame that shows the message; it never comes.
    std::this_thread::sleep_for(1000ms);
    const Screenshot after = bob.shot();
    save_test_shot(after, "read_state_bob_read_alices_message.png");
    EXPECT_TRUE(row_drawn(after));
    EXPECT_LT(badge_pixels(after), 10) << "a badge appeared on the channel bob is reading";
}

// Bob's read markers for general as the server received them (last_read_id, mark_unread), oldest
// first.
std::vector<std::pair<uint64_t, bool>> read_markers(const peer::TestServer& server) {
    std::vector<std::pair<uint64_t, bool>> out;
    for (const peer::RecordedFrame& f : server.log().frames_of_type(to_u16(MessageType::ReadMarkerRequest))) {
        ReadMarkerRequest marker;
        ByteReader r(f.payload);
        if (marker.decode(r) && marker.channel_id == 1) out.emplace_back(marker.last_read_id, marker.mark_unread);
    }
    return out;
}

TEST_F(ReadStateWindowTest, MarkUnreadAtTheBottomHoldsUntilBobLeavesTheChannel) {
    const uint64_t newest_seed = server_.channel_messages(1).back().message_id;
    ClientWindow bob(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(bob, server_, "bob", "bobpass123", 1, 6000ms));
    ASSERT_TRUE(wait_until([&] { return bob_read_position() == newest_seed; })) << bob.log();

    // The newest message is the lowest line of text in the view; its menu's sixth item (after Reply,
    // Forward, Copy Text, Report Message and Copy Link) is "Mark Unread".
    const std::vector<zenth::test::Rect> lines =
        zenth::test::bands(bob.shot(), zenth::test::Rect{VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_BOTTOM});
    ASSERT_FALSE(lines.empty());
    const int newest_y = (lines.back().y0 + lines.back().y1) / 2;
    ASSERT_TRUE(zenth::test::choose_in_menu(bob, MESSAGE_X, newest_y, 5, "read_state_bob_menu.png"));
    const std::pair<uint64_t, bool> unread_mark{newest_seed - 1, true};
    auto last_marker = [&] {
        const auto markers = read_markers(server_);
        return markers.empty() ? std::pair<uint64_t, bool>{} : markers.back();
    };
    ASSERT_TRUE(wait_until([&] { return last_marker() == unread_mark; }, 5000ms))
        << "no unread mark reached the server\n" << bob.log();
    EXPECT_EQ(bob_read_position(), newest_seed - 1);

    // Bob stays at the bottom for a few seconds, and alice writes meanwhile: nothing reads the channel.
    std::this_thread::sleep_for(1500ms);
    const uint64_t written = server_.post_message(1, *server_.user_id("alice"), "while you were away");
    std::this_thread::sleep_for(2000ms);
    save_test_shot(bob.shot(), "read_state_bob_marked_unread.png");
    EXPECT_EQ(bob_read_position(), newest_seed - 1) << bob.log();
    EXPECT_EQ(last_marker(), unread_mark) << "the channel was read again behind bob's back";

    // Bob opens channel-2 and comes back to general: it is read up to alice's new message.
    const uint64_t before_switch = server_.log().last_seq();
    bob.click(ROW_X, CHANNEL2_Y);
    ASSERT_TRUE(server_.log().wait_for(to_u16(MessageType::ChannelCloseRequest), 5000ms, before_switch)) << bob.log();
    bob.click(ROW_X, GENERAL_Y);
    EXPECT_TRUE(wait_until([&] { return bob_read_position() == written; }, 8000ms))
        << "read position " << bob_read_position() << ", written " << written << "\n" << bob.log();
    save_test_shot(bob.shot(), "read_state_bob_back_in_general.png");
}

}  // namespace
}  // namespace read_state_window_test
}  // namespace zenth::client
