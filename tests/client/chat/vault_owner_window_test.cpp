// The owner of an encrypted channel keeps its key across a restart, as users meet it: three
// vyn_client windows (alice, her friends bob and carol) against one test server. Alice creates the
// encrypted channel "vault" for bob through the create dialog; they talk. Alice's client ends and
// starts again on the same home: she reads bob's new message, writes one that bob reads, and adds
// carol through the channel's menu; carol reads what alice writes next. A text is "read" when its
// line is drawn at its full length (a placeholder for a message that did not open is far shorter). Screenshots are kept in
// <build>/test-output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::channel_owner_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;

// Places inside the 1280 x 720 window: the "+" of the text channels, the create dialog (name
// field, "Encrypted (E2E)", the first friend's tick and "Create" below two friends), the new
// channel's row (third text channel) with its menu entry "Add Member" (the menu opens with its
// corner at the pointer: "Pin Channel", "Notifications", "Add Member"), the add-member dialog's
// second friend and "Add" (the dialog is centred), and the channel composer.
constexpr int PLUS_X = 114, PLUS_Y = 91;
constexpr int NAME_X = 595, NAME_Y = 320, ENCRYPTED_X = 494, ENCRYPTED_Y = 410;
constexpr int FIRST_FRIEND_X = 494, FIRST_FRIEND_Y = 478, CREATE_X = 543, CREATE_Y = 526;
constexpr int VAULT_X = 50, VAULT_Y = 145, ADD_MEMBER_X = 90, ADD_MEMBER_Y = 204;
constexpr int SECOND_FRIEND_X = 560, SECOND_FRIEND_Y = 376, ADD_X = 574, ADD_Y = 401;
// An empty place of the message view, far from the dialog: a modal dialog shades it.
constexpr int DIM_X = 1000, DIM_Y = 600;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 686;
// The message view's rows, below the channel header.
constexpr int VIEW_TOP = 70, VIEW_BOTTOM = 660;

// About 55 and 100 characters: the first ends near x = 700, the second near x = 1000, both far
// right of where the "[encrypted - no key]" placeholder ends (near x = 450).
const std::string BOB_LONG = "bob writes while alice is away: the vault holds it sealed";
const std::string ALICE_LONG =
    "alice is back after her restart and still holds the vault key, so every holder can read this line";
// Written after carol is added: about 60 characters, so its line ends right of x = 600 whether or
// not it is drawn under alice's name (the placeholder ends left of x = 500).
const std::string AFTER_ADD = "carol is in the vault now, and this line is sealed for her too";

// Whether text is drawn anywhere in the columns [x0, x1) of the message view.
bool ink_in_columns(const Screenshot& s, int x0, int x1) {
    const auto px = [&](int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; };
    const uint8_t* bg = px(700, VIEW_BOTTOM - 20);
    int n = 0;
    for (int y = VIEW_TOP; y < VIEW_BOTTOM && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const uint8_t* p = px(x, y);
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90) ++n;
        }
    return n > 20;
}
// Pixels of the box [x0, x1) x [y0, y1) that differ between two pictures of the window.
int changed_in_box(const Screenshot& a, const Screenshot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < a.height && y < b.height; ++y)
        for (int x = x0; x < x1 && x < a.width && x < b.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                    std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 6)
                ++n;
        }
    return n;
}
// Whether a modal dialog dims the window: the empty message view is drawn in another shade (the
// dimming colour is lighter than this theme's background).
bool dimmed(const Screenshot& plain, const Screenshot& s) {
    const auto sum = [](const Screenshot& p) {
        const uint8_t* q = p.rgb.data() + (static_cast<size_t>(DIM_Y) * p.width + DIM_X) * 3;
        return q[0] + q[1] + q[2];
    };
    return std::abs(sum(s) - sum(plain)) > 15;
}
// Whether the last text row of the message view (found from below) runs right of x = 600.
bool last_row_long(const Screenshot& s) {
    const auto px = [&](int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; };
    const uint8_t* bg = px(700, VIEW_BOTTOM - 20);
    const auto ink = [&](int x, int y) {
        const uint8_t* p = px(x, y);
        return std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90;
    };
    for (int y = std::min(VIEW_BOTTOM, s.height) - 1; y >= VIEW_TOP; --y)
        for (int x = 262; x < 1080 && x < s.width; ++x) {
            if (!ink(x, y)) continue;
            // The row holding this lowest ink: a line of text is under 14 px high.
            for (int yy = y; yy > y - 14; --yy)
                for (int xx = 600; xx < 1080 && xx < s.width; ++xx)
                    if (ink(xx, yy)) return true;
            return false;
        }
    return false;
}
bool shows_bob_long(const Screenshot& s) { return ink_in_columns(s, 600, 690); }
bool shows_alice_long(const Screenshot& s) { return ink_in_columns(s, 880, 990); }

peer::ServerOptions three_people() {
    peer::ServerOptions o = peer::alice_and_bob();
    o.users.push_back(peer::TestUser("carol", "carolpass1"));
    return o;
}

class ChannelOwnerWindowTest : public zenth::test::TwoWindowsTest {
protected:
    ChannelOwnerWindowTest() : TwoWindowsTest(three_people()) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(xvfb_c_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
        ASSERT_TRUE(server_.make_friends("alice", "carol"));
    }
    uint32_t vault() {
        for (const ChannelInfo& c : server_.channels())
            if (c.name == "vault") return c.id;
        return 0;
    }
    size_t vault_messages() { return vault() == 0 ? 0 : server_.channel_messages(vault()).size(); }
    bool write(ClientWindow& w, const std::string& text, size_t count) {
        w.click(COMPOSER_X, COMPOSER_Y);
        w.type(text);
        w.key("Return");
        return wait_until([&] { return vault_messages() == count; });
    }

    zenth::test::XvfbServer xvfb_c_{1280, 800};
    zenth::test::TempDir dir_c_;
};

TEST_F(ChannelOwnerWindowTest, TheOwnerKeepsTheChannelKeyAcrossARestart) {
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ClientWindow c(xvfb_c_.display(), dir_c_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 1, 0ms));
    ASSERT_TRUE(log_in_window(c, server_, "carol", "carolpass1", 2, 0ms));
    ASSERT_TRUE(wait_until([&] { return key_published("bob") && key_published("carol"); })) << b.log() << c.log();
    const uint32_t alice_id = *server_.user_id("alice");

    {
        ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
        ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 3));
        ASSERT_TRUE(wait_until([&] { return key_published("alice"); })) << a.log();

        // Alice creates "vault", encrypted, for bob.
        a.click(PLUS_X, PLUS_Y);
        a.click(NAME_X, NAME_Y);
        a.type("vault");
        a.click(ENCRYPTED_X, ENCRYPTED_Y);
        std::this_thread::sleep_for(300ms);
        a.click(FIRST_FRIEND_X, FIRST_FRIEND_Y);
        std::this_thread::sleep_for(300ms);
        save_test_shot(a.shot(), "channel_owner_a_create.png");
        a.click(CREATE_X, CREATE_Y);
        ASSERT_TRUE(wait_until([&] { return vault() != 0; })) << a.log();
        const auto created = server_.log().frames_of_type(to_u16(MessageType::CreateChannelRequest));
        ASSERT_EQ(created.size(), 1u);
        CreateChannelRequest req;
        ByteReader r(created[0].payload);
        ASSERT_TRUE(req.decode(r));
        EXPECT_EQ(req.member_ids, (std::vector<uint32_t>{*server_.user_id("bob"), alice_id}))
            << "bob, and alice's own copy";

        // They talk.
        std::this_thread::sleep_for(800ms);
        a.click(VAULT_X, VAULT_Y);
        b.click(VAULT_X, VAULT_Y);
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(write(b, "hello vault", 1)) << b.log();
        ASSERT_TRUE(write(a, "hi bob", 2)) << a.log();
        std::this_thread::sleep_for(800ms);
        save_test_shot(a.shot(), "channel_owner_a_talk.png");
        a.close_and_wait();  // or stopped at the end of the scope: the restart is what matters
    }
    ASSERT_TRUE(server_.wait_for_logged_in_count(2, 10s));

    // Alice's client starts again on the same home; bob writes meanwhile.
    ASSERT_TRUE(write(b, BOB_LONG, 3)) << b.log();
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 3));
    // Opening the channel again is harmless: a click lost while the window settles is given again.
    EXPECT_TRUE(a.click_until(VAULT_X, VAULT_Y, shows_bob_long, 1, 3, 6000ms)) << "alice cannot read bob's message\n"
                                                                             << a.log();
    save_test_shot(a.shot(), "channel_owner_a_restarted.png");

    // She writes; bob reads it.
    ASSERT_TRUE(write(a, ALICE_LONG, 4)) << "nothing sent\n" << a.log();
    EXPECT_FALSE(server_.channel_messages(vault()).back().encrypted_text.empty());
    EXPECT_TRUE(b.wait_for_shot(shows_alice_long, 15s)) << "bob cannot read alice's message\n" << b.log();
    save_test_shot(b.shot(), "channel_owner_b_reads.png");

    // She adds carol through the channel's menu. Dear ImGui takes the pointer's place when a frame
    // starts: a click given before a frame has seen the pointer at its new place lands where the
    // pointer was (outside the menu, which closes it). So each click waits until the pointer's
    // target is drawn hovered, and each step until its result is on screen; the menu opens a frame
    // or two after the release. A menu or dialog that a loaded machine lost is opened again.
    const size_t adds = server_.log().count_of_type(to_u16(MessageType::AddChannelMemberRequest));
    const Screenshot plain = a.hover(VAULT_X, VAULT_Y, 100, 8);
    const auto menu_open = [&](const Screenshot& s) {
        return changed_in_box(plain, s, VAULT_X + 10, VAULT_Y + 10, VAULT_X + 120, ADD_MEMBER_Y + 8) > 400;
    };
    const auto dialog_open = [&](const Screenshot& s) { return dimmed(plain, s); };
    bool dialog = false;
    for (int i = 0; i < 3 && !dialog; ++i) {
        if (i > 0) a.hover(VAULT_X, VAULT_Y, 100, 8);
        if (!a.click_until(VAULT_X, VAULT_Y, menu_open, 3, 2, 4000ms)) continue;
        save_test_shot(a.shot(), "channel_owner_a_menu.png");
        a.hover(ADD_MEMBER_X, ADD_MEMBER_Y, 40, 6);
        dialog = a.click_until(ADD_MEMBER_X, ADD_MEMBER_Y, dialog_open, 1, 1, 4000ms);
    }
    ASSERT_TRUE(dialog) << "the add-member dialog did not open\n" << a.log();
    save_test_shot(a.shot(), "channel_owner_a_dialog.png");
    // "Add" is drawn enabled once a friend is chosen (a chosen row under the pointer looks as a
    // hovered one); choosing her again is harmless.
    const Screenshot unpicked = a.hover(SECOND_FRIEND_X, SECOND_FRIEND_Y, 60, 6);
    ASSERT_TRUE(a.click_until(SECOND_FRIEND_X, SECOND_FRIEND_Y, [&](const Screenshot& s) {
        return dialog_open(s) && changed_in_box(unpicked, s, ADD_X - 40, ADD_Y - 5, ADD_X + 40, ADD_Y + 5) > 200;
    }, 1, 3, 4000ms)) << "carol's row was not chosen\n" << a.log();
    save_test_shot(a.shot(), "channel_owner_a_add_member.png");
    a.hover(ADD_X, ADD_Y, 40, 6);
    ASSERT_TRUE(a.click_until(ADD_X, ADD_Y, [&](const Screenshot& s) { return !dimmed(plain, s); }, 1, 3, 4000ms))
        << a.log();
    ASSERT_TRUE(wait_until([&] {
        return server_.log().count_of_type(to_u16(MessageType::AddChannelMemberRequest)) == adds + 1;
    })) << a.log();
    const auto added = server_.log().frames_of_type(to_u16(MessageType::AddChannelMemberRequest)).back();
    AddChannelMemberRequest add;
    ByteReader ar(added.payload);
    ASSERT_TRUE(add.decode(ar));
    EXPECT_EQ(add.channel_id, vault());
    EXPECT_EQ(add.user_id, *server_.user_id("carol"));
    EXPECT_FALSE(add.wrapped_key.empty()) << "the channel key, wrapped for carol";

    // Alice writes again; carol opens "vault" and reads it.
    ASSERT_TRUE(write(a, AFTER_ADD, 5)) << a.log();
    EXPECT_TRUE(c.click_until(VAULT_X, VAULT_Y, last_row_long, 1, 4, 6000ms)) << "carol cannot read what alice wrote after adding her\n"
                                                                               << c.log();
    save_test_shot(c.shot(), "channel_owner_c_reads.png");
}

}  // namespace
}  // namespace zenth::client::channel_owner_test
