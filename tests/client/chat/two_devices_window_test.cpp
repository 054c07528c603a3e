// A friend's key changes in the middle of a conversation, as users meet it: two vyn_client windows
// (alice and bob, friends) against one test server. They talk; bob's client ends and bob starts
// again from a fresh home (a new device: a new identity key, the same account) and writes. Alice's
// client cannot open his message, asks the server for his key and shows the key-change banner
// without logging in again; she accepts the new key and reads the message, whose stored copy takes
// the opened text. Bob's new client, which cannot open what alice sealed for his old key, does not
// report it as read; once alice writes with his new key, he reads it. Screenshots are kept in
// <build>/test-output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/chat/dm_history.hpp"
#include "client/security/account_files.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/dm_screen.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::dm_key_change_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;
using namespace zenth::test::dm_screen;

// Places inside the 1280 x 720 window: the direct-message composer, the band under the
// conversation's header where the key-change banner is drawn, and its "Accept new key" button.
constexpr int COMPOSER_X = 640, COMPOSER_Y = 686;
constexpr int BANNER_LEFT = 262, BANNER_RIGHT = 700, BANNER_TOP = 56, BANNER_BOTTOM = 74;
constexpr int ACCEPT_X = 300, ACCEPT_Y = 112;

const std::string BOB_AGAIN = "bob here again, on a new laptop with a brand new key";

// Pixels of the banner's orange (1.0, 0.6, 0.2) text in the band under the header; the hue is
// checked rather than the exact colour, since glyph edges blend into the background.
int banner_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = BANNER_TOP; y < BANNER_BOTTOM && y < s.height; ++y)
        for (int x = BANNER_LEFT; x < BANNER_RIGHT && x < s.width; ++x) {
            const uint8_t* p = s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            n += p[0] > 150 && p[0] - p[1] > 40 && p[1] - p[2] > 40;
        }
    return n;
}

class DmKeyChangeWindowTest : public zenth::test::TwoWindowsTest {
protected:
    DmKeyChangeWindowTest() : TwoWindowsTest(peer::alice_and_bob()) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
    }
    std::vector<uint8_t> published(const std::string& name) {
        auto u = server_.user(name);
        return u ? u->public_key : std::vector<uint8_t>{};
    }
    size_t message_count() {
        const auto all = server_.conversations();
        return all.empty() ? 0 : all[0].messages.size();
    }
    uint64_t message_id(size_t i) { return server_.conversations()[0].messages.at(i).message_id; }
    uint64_t read_position(const std::string& name) {
        const auto all = server_.conversations();
        if (all.empty()) return 0;
        auto p = all[0].read_positions.find(*server_.user_id(name));
        return p == all[0].read_positions.end() ? 0 : p->second;
    }
    // Types a line into the open conversation's composer and waits until the server holds `count`
    // messages.
    bool write(ClientWindow& w, const std::string& text, size_t count) {
        w.click(COMPOSER_X, COMPOSER_Y);
        w.type(text);
        w.key("Return");
        return wait_until([&] { return message_count() == count; });
    }
    // Opens the DMs tab and the first conversation, clicking again until the server has the read
    // position `reads` reports as reached.
    template <class Pred>
    bool open_conversation(ClientWindow& w, Pred reads) {
        w.click(DMS_TAB_X, TABS_Y);
        return wait_until([&] {
            w.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
            return reads();
        });
    }

    zenth::test::TempDir dir_b_new_;
};

TEST_F(DmKeyChangeWindowTest, ANewKeyFromAFriendIsOfferedAtOnceAndOpensTheMessagesOfTheGap) {
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    uint64_t hello = 0;
    std::vector<uint8_t> old_key;
    {
        ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
        ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 1, 0ms));
        ASSERT_TRUE(wait_until([&] { return published("bob").size() == 32; })) << b.log();
        old_key = published("bob");
        ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 2));
        ASSERT_TRUE(wait_until([&] { return published("alice").size() == 32; })) << a.log();

        // They talk.
        start_conversation_with_first_friend(a);
        ASSERT_TRUE(wait_until([&] { return !server_.conversations().empty(); })) << a.log();
        std::this_thread::sleep_for(800ms);
        a.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(write(a, "hi bob", 1)) << a.log();
        hello = message_id(0);
        ASSERT_TRUE(open_conversation(b, [&] { return read_position("bob") >= hello; })) << b.log();
        ASSERT_TRUE(write(b, "hi alice", 2)) << b.log();
        std::this_thread::sleep_for(800ms);
        save_test_shot(a.shot(), "dm_key_change_a_talk.png");
        ASSERT_TRUE(b.close_and_wait()) << b.log();
    }
    ASSERT_TRUE(server_.wait_for_logged_in_count(1, 10s));

    // Bob starts again from a fresh home: a new identity key for the same account.
    ClientWindow b(xvfb_b_.display(), dir_b_new_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 2));
    ASSERT_TRUE(wait_until([&] { return published("bob").size() == 32 && published("bob") != old_key; })) << b.log();

    // Alice, still sealing for his old key, writes; bob's new client cannot open it and does not
    // report it as read, not even once he has written after it.
    ASSERT_TRUE(write(a, "are you there?", 3)) << a.log();
    const uint64_t unreadable = message_id(2);
    b.click(DMS_TAB_X, TABS_Y);
    b.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(write(b, BOB_AGAIN, 4)) << b.log();
    const uint64_t again = message_id(3);
    ASSERT_TRUE(server_.dm_acknowledged(*server_.user_id("bob"), unreadable)) << "delivered all the same";

    // Alice's client cannot open bob's message either: it asks for his key, and the banner shows.
    ASSERT_TRUE(a.wait_for_shot([](const Screenshot& s) { return banner_pixels(s) > 40; }, 20s))
        << "no key-change banner\n" << a.log();
    save_test_shot(a.shot(), "dm_key_change_a_banner.png");
    save_test_shot(b.shot(), "dm_key_change_b_new_home.png");
    EXPECT_LT(read_position("bob"), unreadable) << "bob never read what he could not open";

    const std::string alice_base = dir_a_.file(account_file_base("alice", "127.0.0.1", server_.port()));
    const auto stored_text = [&](uint64_t id) {
        DmHistory history;
        if (!history.open(alice_base)) return std::string("(no history)");
        for (const DmMessage& m : history.load_recent_messages(server_.conversations()[0].id, 20))
            if (m.message_id == id) return m.content;
        return std::string("(not stored)");
    };
    EXPECT_EQ(stored_text(again), "[decryption failed]");

    // She accepts the new key: bob's message opens, on screen and in the stored copy.
    a.click(ACCEPT_X, ACCEPT_Y);
    ASSERT_TRUE(wait_until([&] { return stored_text(again) == BOB_AGAIN; }, 10s)) << stored_text(again) << "\n"
                                                                                   << a.log();
    ASSERT_TRUE(a.wait_for_shot([](const Screenshot& s) { return banner_pixels(s) == 0; }, 10s))
        << "the banner stays after accepting";
    std::this_thread::sleep_for(500ms);
    save_test_shot(a.shot(), "dm_key_change_a_accepted.png");

    // What alice writes now is sealed for bob's new key: he reads it.
    ASSERT_TRUE(write(a, "welcome back", 5)) << a.log();
    const uint64_t welcome = message_id(4);
    ASSERT_TRUE(wait_until([&] { return read_position("bob") >= welcome; })) << b.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(b.shot(), "dm_key_change_b_reads.png");
}

}  // namespace
}  // namespace zenth::client::dm_key_change_test
