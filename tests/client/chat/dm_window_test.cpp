// Two people hold an encrypted conversation as users would: two vyn_client processes (alice and
// bob, friends with published keys), each on its own private Xvfb, against one test server. Alice
// opens the conversation from the DMs tab and sends "**hi** B", shown at once; bob sees it in bold
// and replies; alice sees "Seen" once bob has read it; a reaction shows on both; alice calls, bob
// sees "alice is calling..." and declines; a file alice attaches through the desktop's file chooser
// (a fake zenity first on PATH) reaches bob as a file card. Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/dm_screen.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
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

using namespace zenth::test::dm_screen;

// Positions inside the 1280 x 720 window: the direct-message composer at the bottom of the centre
// column with its "+" (attach) on the left.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 686, MESSAGE_Y = 67;
constexpr int ATTACH_X = 277, ATTACH_Y = 686, CALL_X = 1056, CALL_Y = 45;

// Pixels inside [x0, x1) x [y0, y1) that differ clearly from the conversation's background (taken
// from an empty place of the list): text, chips, bars and cards drawn there.
int ink(const Screenshot& s, int x0, int y0, int x1, int y1) {
    const auto px = [&](int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; };
    const uint8_t* bg = px(700, 500);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = px(x, y);
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60) ++n;
        }
    return n;
}

// Whether the pixel is close to an RGB colour given in 0..1.
bool near_colour(const Screenshot& s, int x, int y, float r, float g, float b) {
    const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
    return std::abs(p[0] - r * 255) + std::abs(p[1] - g * 255) + std::abs(p[2] - b * 255) < 24;
}

class DmWindowTest : public zenth::test::TwoWindowsTest {
protected:
    DmWindowTest() : TwoWindowsTest(peer::alice_and_bob()) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
    }
    const peer::PeerConversation* conversation(std::vector<peer::PeerConversation>& all) {
        return all.empty() ? nullptr : &all.front();
    }

    TempDir files_;
};

TEST_F(DmWindowTest, TwoPeopleHoldAnEncryptedConversation) {
    zenth::test::FakePrograms fakes;
    const std::string attachment = files_.file("notes.txt");
    zenth::test::write_file(attachment, "meeting at noon\n");
    fakes.add_recording("zenity", attachment + "\n");

    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    // Bob first: alice's friend list then carries his published key, which opening a conversation needs.
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 1, 0ms));
    ASSERT_TRUE(wait_until([&] { return key_published("bob"); })) << b.log();
    ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 2));
    ASSERT_TRUE(wait_until([&] { return key_published("alice"); })) << a.log();

    // Alice opens the conversation with bob from the DMs tab.
    start_conversation_with_first_friend(a);
    ASSERT_TRUE(wait_until([&] { return !server_.conversations().empty(); })) << a.log();
    std::this_thread::sleep_for(800ms);
    a.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
    std::this_thread::sleep_for(500ms);
    save_test_shot(a.shot(), "dm_a_opened.png");
    a.click(COMPOSER_X, COMPOSER_Y);
    a.type("**hi** B");
    a.key("Return");
    std::this_thread::sleep_for(300ms);
    const Screenshot sent = a.shot();
    save_test_shot(sent, "dm_a_sent.png");
    EXPECT_GT(ink(sent, 350, 60, 400, 76), 20) << "the local copy shows at once";
    ASSERT_TRUE(wait_until([&] {
        auto all = server_.conversations();
        return !all.empty() && !all[0].messages.empty();
    })) << a.log();
    const uint64_t first = server_.conversations()[0].messages[0].message_id;

    // Bob opens it: the text arrives opened and in bold, and reading it tells alice.
    b.click(DMS_TAB_X, TABS_Y);
    ASSERT_TRUE(wait_until([&] {
        b.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
        auto all = server_.conversations();
        return !all.empty() && all[0].read_positions[*server_.user_id("bob")] >= first;
    })) << b.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(b.shot(), "dm_b_received.png");
    b.click(COMPOSER_X, COMPOSER_Y);
    b.type("hello A");
    b.key("Return");
    ASSERT_TRUE(wait_until([&] { return server_.conversations()[0].messages.size() == 2; })) << b.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot seen = a.shot();
    save_test_shot(seen, "dm_a_seen.png");
    EXPECT_GT(ink(seen, 340, 108, 400, 124), 20) << "bob's reply";
    EXPECT_GT(ink(seen, 260, 80, 292, 92), 10) << "\"Seen\" under alice's message";

    // Bob reacts to alice's message from its menu.
    b.right_click(330, MESSAGE_Y);
    std::this_thread::sleep_for(300ms);
    save_test_shot(b.shot(), "dm_b_menu.png");
    b.click(377, 118);  // "Add Reaction", the third item under the pointer
    std::this_thread::sleep_for(300ms);
    save_test_shot(b.shot(), "dm_b_picker.png");
    b.click(483, 164);  // the heart, third of the first row
    ASSERT_TRUE(wait_until([&] {
        const auto m = server_.conversations()[0].messages[0];
        return m.reactions.size() == 1 && m.reactions[0].emoji == "heart";
    })) << b.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot reacted_a = a.shot(), reacted_b = b.shot();
    save_test_shot(reacted_a, "dm_a_reaction.png");
    save_test_shot(reacted_b, "dm_b_reaction.png");
    EXPECT_GT(ink(reacted_a, 262, 80, 298, 98), 100) << "the chip on alice's screen";
    EXPECT_GT(ink(reacted_b, 262, 80, 298, 98), 100) << "the chip on bob's screen";

    // Alice calls; bob sees the ringing bar and declines.
    a.click(CALL_X, CALL_Y);
    std::this_thread::sleep_for(300ms);
    save_test_shot(a.shot(), "dm_a_start_call.png");
    a.click(547, 393);  // "Call" in the "Start call?" question
    ASSERT_TRUE(wait_until([&] { return server_.calls().size() == 1; })) << a.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot calling = a.shot(), ringing = b.shot();
    save_test_shot(calling, "dm_a_calling.png");
    save_test_shot(ringing, "dm_b_ringing.png");
    EXPECT_TRUE(near_colour(calling, 600, 80, 0.15f, 0.15f, 0.25f)) << "alice's \"Calling...\" bar";
    EXPECT_TRUE(near_colour(ringing, 600, 95, 0.15f, 0.25f, 0.15f)) << "bob's \"alice is calling...\" bar";
    b.click(1019, 74);  // "Decline"
    ASSERT_TRUE(wait_until([&] { return server_.calls().empty(); })) << b.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot ended = a.shot();
    save_test_shot(ended, "dm_a_call_ended.png");
    save_test_shot(b.shot(), "dm_b_declined.png");
    EXPECT_FALSE(near_colour(ended, 600, 80, 0.15f, 0.15f, 0.25f)) << "the calling bar is gone";

    // Alice attaches a file through the desktop's file chooser and sends it alone.
    a.click(ATTACH_X, ATTACH_Y);
    ASSERT_TRUE(wait_until([&] { return fakes.calls("zenity").size() == 1; })) << a.log();
    ASSERT_TRUE(wait_until([&] { return server_.media_receipts().empty() && fakes.calls("zenity").size() == 1; }));
    std::this_thread::sleep_for(1500ms);
    save_test_shot(a.shot(), "dm_a_attached.png");  // "Attachment ready"
    a.click(COMPOSER_X, COMPOSER_Y);
    a.key("Return");
    ASSERT_TRUE(wait_until([&] {
        auto all = server_.conversations();
        return all[0].messages.size() == 3 && all[0].messages[2].attachments.size() == 1;
    })) << a.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(a.shot(), "dm_a_file_sent.png");
    save_test_shot(b.shot(), "dm_b_file.png");
    const uint64_t file_id = server_.conversations()[0].messages[2].attachments[0].media_id;
    EXPECT_EQ(server_.conversations()[0].messages[2].attachments[0].file_name, "notes.txt");
    EXPECT_TRUE(server_.conversations()[0].messages[2].attachments[0].is_encrypted);

    // Bob downloads it: the file card shows, and his client's receipt tells alice it was delivered.
    b.click(326, 190);  // "Download: notes.txt"
    ASSERT_TRUE(wait_until([&] {
        for (const peer::MediaReceipt& r : server_.media_receipts())
            if (r.media_id == file_id && r.user_id == *server_.user_id("bob")) return true;
        return false;
    })) << b.log();
    std::this_thread::sleep_for(1000ms);
    const Screenshot card = b.shot();
    save_test_shot(card, "dm_b_file_card.png");
    EXPECT_GT(ink(card, 266, 206, 364, 226), 200) << "\"Open\" and \"Save As\" of the file card";
    ASSERT_TRUE(a.wait_for_shot([&](const Screenshot& s) { return ink(s, 262, 186, 320, 200) > 20; }))
        << "alice sees \"Delivered\"";
    save_test_shot(a.shot(), "dm_a_delivered.png");
    const auto chooser = fakes.calls("zenity");
    ASSERT_EQ(chooser.size(), 1u);
    EXPECT_EQ(chooser[0], (std::vector<std::string>{"--file-selection", "--title=Attach File"}));
}

}  // namespace
}  // namespace zenth::client
