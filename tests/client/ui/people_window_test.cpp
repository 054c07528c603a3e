// People as two users meet them: two vyn_client windows (alice and bob, each on a private Xvfb)
// against the test server. Alice adds bob with a note; bob sees "Pending (1)" and the note and
// accepts; both list each other under "All" with the online dot; alice sets "Do Not Disturb" from
// her own name's menu and bob's dot for her turns to the do-not-disturb colour; alice right-clicks
// bob in the member list and "Send Message" opens their conversation; alice presses Ctrl+K, types
// part of a channel name and Enter switches channel (the server records close and open); bob
// mentions alice, and alice's bell entry jumps to the message (her client marks it read).
// Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::read_file;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::TempDir;
using zenth::test::wait_until;

// Positions inside the 1280 x 720 window.
constexpr int CHANNELS_TAB_X = 36, DMS_TAB_X = 93, TABS_Y = 70;
constexpr int CHANNEL_ROW_X = 50, GENERAL_Y = 109;
constexpr int FRIENDS_BUTTON_X = 126, FRIENDS_BUTTON_Y = 101;
// The friends view in the centre column: its tab buttons and add fields on one row, then the rows.
constexpr int TAB_ALL_X = 275, TAB_PENDING_X = 391, TABS_ROW_Y = 70;
constexpr int ADD_NAME_X = 500, ADD_NOTE_X = 680;
constexpr int FIRST_ROW_Y = 103, FIRST_DOT_X = 266;
constexpr int ACCEPT_X = 506;
// The own name in the sidebar's bottom bar, the member list's rows, the bell.
constexpr int OWN_NAME_X = 28, OWN_NAME_Y = 660;
constexpr int MEMBER_X = 1124, ALICE_MEMBER_Y = 67, BOB_MEMBER_Y = 85;
constexpr int BELL_X = 214, BELL_Y = 45;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
// Inside the menus and windows those open.
constexpr int SET_STATUS_X = 68, SET_STATUS_Y = 552;
constexpr int DND_X = 330, DND_Y = 588;
constexpr int SEND_MESSAGE_X = 1120, SEND_MESSAGE_Y = 123;
constexpr int NOTIFICATION_X = 300, NOTIFICATION_Y = 125;

const uint8_t* pixel(const Screenshot& s, int x, int y) {
    return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
}

struct Area {
    int x0, y0, x1, y1;
};

bool same_area(const Screenshot& a, const Screenshot& b, const Area& r) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (std::memcmp(pixel(a, x, y), pixel(b, x, y), 3) != 0) return false;
    return true;
}

// Clicks and waits for the area to change; clicks again (at most three times) when it does not. An
// idle client can miss a click that is pressed and released within one of its turns (xdotool's
// click is instantaneous), and a person never clicks that fast.
bool click_until_changed(ClientWindow& client, int x, int y, const Area& area) {
    const Screenshot before = client.shot();
    for (int attempt = 0; attempt < 3; ++attempt) {
        client.click(x, y);
        if (client.wait_for_shot([&](const Screenshot& s) { return !same_area(before, s, area); }, 2000ms))
            return true;
    }
    return false;
}

class PeopleWindowTest : public zenth::test::TwoWindowsTest {
protected:
    PeopleWindowTest()
        : TwoWindowsTest([] {
              peer::ServerOptions o = peer::alice_and_bob();
              o.channels = 3;
              return o;
          }()) {}

    void open_friends(ClientWindow& client) {
        client.click(DMS_TAB_X, TABS_Y);
        std::this_thread::sleep_for(300ms);
        client.click(FRIENDS_BUTTON_X, FRIENDS_BUTTON_Y);
        std::this_thread::sleep_for(300ms);
    }

    size_t frames_of(uint16_t type) const {
        size_t n = 0;
        for (const auto& f : server_.log().frames())
            if (f.type == type) ++n;
        return n;
    }
};

TEST_F(PeopleWindowTest, TwoUsersBecomeFriendsAndMeetThroughTheirMenus) {
    ClientWindow alice(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ClientWindow bob(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(alice, server_, "alice", "alicepass1", 1));
    ASSERT_TRUE(log_in_window(bob, server_, "bob", "bobpass123", 2));
    const uint32_t alice_id = *server_.user_id("alice");
    const uint32_t bob_id = *server_.user_id("bob");

    // Alice asks bob, with a note.
    open_friends(alice);
    alice.click(ADD_NAME_X, TABS_ROW_Y);
    alice.type("bob");
    alice.click(ADD_NOTE_X, TABS_ROW_Y);
    alice.type("met you at the meetup");
    save_test_shot(alice.shot(), "people_add_friend.png");
    alice.key("Return");
    ASSERT_TRUE(wait_until([&] { return server_.friend_requests().size() == 1; })) << alice.log();
    EXPECT_EQ(server_.friend_requests()[0].note, "met you at the meetup");

    // Bob sees the request with its note under "Pending (1)" and accepts it.
    open_friends(bob);
    bob.click(TAB_PENDING_X, TABS_ROW_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(bob.shot(), "people_pending.png");
    bob.click(ACCEPT_X, FIRST_ROW_Y);
    ASSERT_TRUE(wait_until([&] { return server_.are_friends("alice", "bob"); })) << bob.log();

    // Both list each other under "All" with the online dot.
    bob.click(TAB_ALL_X, TABS_ROW_Y);
    std::this_thread::sleep_for(800ms);
    save_test_shot(alice.shot(), "people_alice_all.png");
    save_test_shot(bob.shot(), "people_bob_all.png");

    // Alice chooses "Do Not Disturb" from her own name's menu; bob's dot for her changes colour.
    auto alice_dot = [&](const Screenshot& s) {
        const uint8_t* p = pixel(s, FIRST_DOT_X, FIRST_ROW_Y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto online_dot = alice_dot(bob.shot());
    EXPECT_GT(online_dot[1], online_dot[0] + 60) << "online: green";
    alice.right_click(OWN_NAME_X, OWN_NAME_Y);
    std::this_thread::sleep_for(400ms);
    save_test_shot(alice.shot(), "people_own_menu.png");
    alice.click(SET_STATUS_X, SET_STATUS_Y);
    std::this_thread::sleep_for(400ms);
    save_test_shot(alice.shot(), "people_status_menu.png");
    alice.click(DND_X, DND_Y);
    ASSERT_TRUE(wait_until([&] { return server_.user("alice")->presence == 2; })) << alice.log();
    ASSERT_TRUE(bob.wait_for_shot([&](const Screenshot& s) {
        const auto dot = alice_dot(s);
        return dot[0] > dot[1] + 60;
    })) << "bob's dot for alice turns to the do-not-disturb red";
    save_test_shot(bob.shot(), "people_bob_sees_dnd.png");

    // Alice right-clicks bob in the member list: "Send Message" opens their conversation.
    alice.right_click(MEMBER_X, BOB_MEMBER_Y);
    std::this_thread::sleep_for(400ms);
    save_test_shot(alice.shot(), "people_member_menu.png");
    alice.click(SEND_MESSAGE_X, SEND_MESSAGE_Y);
    ASSERT_TRUE(wait_until([&] {
        for (const peer::PeerConversation& c : server_.conversations())
            if (!c.is_group && c.members.size() == 2) return true;
        return false;
    })) << alice.log();
    std::this_thread::sleep_for(800ms);
    save_test_shot(alice.shot(), "people_conversation.png");

    // Ctrl+K, part of a channel name, Enter: the server records the close and the open.
    const uint32_t target = server_.channels().at(2).id;
    const size_t opens = frames_of(to_u16(MessageType::ChannelOpenRequest));
    const size_t closes = frames_of(to_u16(MessageType::ChannelCloseRequest));
    alice.key("ctrl+k");
    std::this_thread::sleep_for(300ms);
    alice.type("NEL-3");
    std::this_thread::sleep_for(300ms);
    save_test_shot(alice.shot(), "people_quick_switcher.png");
    alice.key("Return");
    ASSERT_TRUE(wait_until([&] { return frames_of(to_u16(MessageType::ChannelOpenRequest)) == opens + 1; }))
        << alice.log();
    EXPECT_EQ(frames_of(to_u16(MessageType::ChannelCloseRequest)), closes + 1);
    const auto open = server_.log().frames_of_type(to_u16(MessageType::ChannelOpenRequest)).back();
    ByteReader r(open.payload);
    ChannelOpenRequest opened;
    ASSERT_TRUE(opened.decode(r));
    EXPECT_EQ(opened.channel_id, target);
    std::this_thread::sleep_for(500ms);
    save_test_shot(alice.shot(), "people_switched.png");

    // Bob mentions alice in the first channel; alice's bell entry jumps there and marks it read.
    const uint32_t general = server_.channels().at(0).id;
    ASSERT_TRUE(click_until_changed(bob, CHANNELS_TAB_X, TABS_Y, {16, 85, 240, 180})) << "the channel list shows";
    ASSERT_TRUE(click_until_changed(bob, CHANNEL_ROW_X, GENERAL_Y, {262, 40, 1080, 110})) << "the channel view shows";
    bob.click(COMPOSER_X, COMPOSER_Y);
    bob.type("@alice look at this");
    save_test_shot(bob.shot(), "people_bob_mentions.png");
    bob.key("Return");
    uint64_t mention = 0;
    ASSERT_TRUE(wait_until([&] {
        for (const TextMessageBroadcast& m : server_.channel_messages(general))
            if (m.author_id == bob_id) mention = m.message_id;
        return mention != 0;
    })) << bob.log();
    std::this_thread::sleep_for(800ms);
    save_test_shot(alice.shot(), "people_bell.png");
    alice.click(BELL_X, BELL_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(alice.shot(), "people_notifications.png");
    alice.click(NOTIFICATION_X, NOTIFICATION_Y);
    ASSERT_TRUE(wait_until([&] {
        auto u = server_.user("alice");
        auto it = u->read_positions.find(general);
        return it != u->read_positions.end() && it->second == mention;
    })) << alice.log();
    std::this_thread::sleep_for(800ms);
    save_test_shot(alice.shot(), "people_jumped.png");
    (void)alice_id;
}

}  // namespace
}  // namespace zenth::client
