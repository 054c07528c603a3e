// Two people talk in threads as users would: two vyn_client processes (alice and bob), each on its
// own private Xvfb, against one test server. Alice starts a thread on her message; bob sees it
// under the channel, opens it and replies with "@alice" completed by Tab while alice sees him
// typing; alice sees the reply, edits a message of hers and deletes it. In their conversation alice
// starts a thread on a message, bob opens it from "Thread (1)", and both exchange sealed messages
// in the side panel. Menus and dialogs are found on the screen as a user finds them; screenshots
// are kept in test-output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/dm_screen.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::bands;
using zenth::test::changed;
using zenth::test::choose_in_menu;
using zenth::test::ClientWindow;
using zenth::test::describe;
using zenth::test::first_field;
using zenth::test::ink;
using zenth::test::log_in_window;
using zenth::test::modal;
using zenth::test::Rect;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;
using zenth::test::wait_until;
using namespace zenth::test::dm_screen;

// Places in the 1280 x 720 window: the channel list, the first message row under the "Today" line
// and the thread composer at the bottom of the centre column; the direct-message composer and the
// first direct message (the DMs tab and its conversation list are in dm_screen).
constexpr int ROW_X = 50, GENERAL_Y = 109;
constexpr int MESSAGE_X = 420, FIRST_ROW_Y = 93;
constexpr int COMPOSER_X = 640, THREAD_COMPOSER_Y = 663;
constexpr int DM_COMPOSER_Y = 686, DM_MESSAGE_X = 330, DM_MESSAGE_Y = 67;
// The direct-message thread panel at the right of the centre column: its title lines, its messages
// and its input line.
const Rect DM_PANEL_TITLE{786, 36, 1082, 90};
const Rect DM_PANEL_MESSAGES{786, 95, 1082, 670};
constexpr int DM_THREAD_INPUT_X = 900, DM_THREAD_INPUT_Y = 688;
const Rect SIDEBAR{0, 90, 250, 400};
// The "Create DM Thread" dialog in the middle of the window, its title field and its "Create".
const Rect DM_DIALOG{507, 311, 773, 409};
constexpr int DM_DIALOG_FIELD_X = 640, DM_DIALOG_FIELD_Y = 367, DM_DIALOG_CREATE_X = 538, DM_DIALOG_CREATE_Y = 391;
// The thread's messages, below its header and typing line.
const Rect THREAD_LIST{262, 80, 1000, 640};

class ThreadsWindowTest : public zenth::test::TwoWindowsTest {
protected:
    ThreadsWindowTest() : TwoWindowsTest(peer::alice_and_bob()) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.make_friends("alice", "bob"));
        general_ = server_.channels().at(0).id;
        alice_ = *server_.user_id("alice");
        bob_ = *server_.user_id("bob");
        // Another message first, so that alice's own one has the menu of any later message.
        server_.post_message(server_.channels().at(1).id, alice_, "elsewhere");
        server_.post_message(general_, alice_, "lunch plans");
    }
    std::vector<ThreadMessageBroadcast> thread_messages() {
        auto all = server_.threads();
        return all.empty() ? std::vector<ThreadMessageBroadcast>{}
                           : std::vector<ThreadMessageBroadcast>(all[0].messages.begin(), all[0].messages.end());
    }
    // Opens the first conversation of `w`'s list and sends `text` there; true once the server holds
    // the conversation's first message.
    bool write_in_first_conversation(ClientWindow& w, const char* text) {
        w.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
        std::this_thread::sleep_for(800ms);
        w.click_into_field(COMPOSER_X, DM_COMPOSER_Y);
        w.type(text);
        w.key("Return");
        return wait_until([&] {
            auto all = server_.conversations();
            return !all.empty() && !all[0].messages.empty();
        });
    }
    size_t dm_thread_messages() {
        auto all = server_.dm_threads();
        return all.empty() ? 0 : all[0].messages.size();
    }
    // Types a title into the modal dialog that appears after `before` (into its first field) and
    // presses its first button, on the dialog's last line.
    void fill_dialog(ClientWindow& c, const Screenshot& before, const std::string& title, const std::string& shot) {
        Rect dialog, field;
        ASSERT_TRUE(c.wait_for_shot([&](const Screenshot& s) {
            dialog = modal(before, s);
            if (dialog.y1 - dialog.y0 < 60 || dialog.x1 - dialog.x0 < 150) return false;
            field = first_field(s, dialog, dialog.x0 + 100);
            return !field.empty();
        })) << shot << ": no dialog with a field";
        save_test_shot(c.shot(), shot);
        // The field is drawn active in nearly its hovered colour: the click is judged by the title
        // that appears in it, and given again (with the title) only when none did.
        const Rect inside{dialog.x0 + 12, field.y0 + 2, dialog.x0 + 240, field.y1 - 2};
        const size_t empty_ink = ink(c.shot(), inside);
        bool in_field = false;
        for (int i = 0; i < 3 && !in_field; ++i) {
            c.click(dialog.x0 + 100, field.cy());
            c.type(title);
            in_field = c.wait_for_shot([&](const Screenshot& s) { return ink(s, inside) > empty_ink + 20; }, 8000ms);
        }
        const Screenshot typed = c.shot();
        save_test_shot(typed, "typed_" + shot);
        ASSERT_TRUE(in_field) << shot << ": the title is not in its field";
        const std::vector<Rect> lines = bands(typed, dialog);
        ASSERT_GE(lines.size(), 2u) << shot << ": " << describe(lines);
        c.click(dialog.x0 + 30, lines.back().cy());
    }

    uint32_t general_ = 0, alice_ = 0, bob_ = 0;
};

TEST_F(ThreadsWindowTest, TwoPeopleTalkInChannelAndDirectMessageThreads) {
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 1, 0ms));
    ASSERT_TRUE(wait_until([&] { return key_published("bob"); })) << b.log();
    ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 2, 6000ms));  // past the welcome splash
    ASSERT_TRUE(wait_until([&] { return key_published("alice"); })) << a.log();
    const Screenshot b_start = b.shot();
    save_test_shot(b_start, "threads_b_start.png");

    // 1. Alice starts a thread on her message ("Create Thread" is the tenth item of an own message).
    Screenshot before = a.shot();
    ASSERT_TRUE(choose_in_menu(a, MESSAGE_X, FIRST_ROW_Y, 9, "threads_a_menu.png"));
    ASSERT_NO_FATAL_FAILURE(fill_dialog(a, before, "Plans", "threads_a_create.png"));
    ASSERT_TRUE(wait_until([&] { return server_.threads().size() == 1; })) << a.log();
    EXPECT_EQ(server_.threads()[0].info.title, "Plans");
    std::this_thread::sleep_for(800ms);
    save_test_shot(a.shot(), "threads_a_opened.png");

    // 2. Bob sees it under the channel, unfolds the channel's threads and opens it.
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) { return !changed(b_start, s, SIDEBAR).empty(); }))
        << "no thread row under the channel";
    Screenshot b_listed = b.shot();
    save_test_shot(b_listed, "threads_b_listed.png");
    const Rect fold = changed(b_start, b_listed, SIDEBAR);
    b.click(ROW_X, (fold.y0 + std::min(fold.y1, fold.y0 + 18)) / 2);
    std::this_thread::sleep_for(500ms);
    const Screenshot b_unfolded = b.shot();
    save_test_shot(b_unfolded, "threads_b_unfolded.png");
    const std::vector<Rect> rows = bands(b_unfolded, Rect{0, fold.y0, 250, fold.y0 + 60});
    ASSERT_GE(rows.size(), 2u) << describe(rows);
    uint64_t seq = server_.log().last_seq();
    b.click(ROW_X + 20, (rows[1].y0 + rows[1].y1) / 2);
    ASSERT_TRUE(server_.log().wait_for(to_u16(MessageType::ThreadHistoryRequest), 8000ms, seq)) << b.log();
    std::this_thread::sleep_for(500ms);
    save_test_shot(b.shot(), "threads_b_opened.png");

    // 3. Bob replies with "@al" completed by Tab; alice sees him typing, then the reply.
    const Screenshot a_before_typing = a.shot();
    b.click_into_field(COMPOSER_X, THREAD_COMPOSER_Y);  // false when it already has the keyboard
    b.type("@al");
    b.key("Tab");
    b.type("hi");
    ASSERT_TRUE(a.wait_for_shot([&](const Screenshot& s) {
        return ink(s, Rect{262, 50, 1000, 80}) > ink(a_before_typing, Rect{262, 50, 1000, 80}) + 30;
    })) << "alice sees no typing line";
    const Screenshot a_typing = a.shot();
    save_test_shot(a_typing, "threads_a_typing.png");
    b.key("Return");
    ASSERT_TRUE(wait_until([&] { return thread_messages().size() == 1; })) << b.log();
    EXPECT_EQ(thread_messages()[0].text, "@alice hi");
    EXPECT_EQ(thread_messages()[0].author_id, bob_);
    // The reply takes the place of "No messages yet" on alice's screen.
    ASSERT_TRUE(a.wait_for_shot([&](const Screenshot& s) { return !changed(a_typing, s, THREAD_LIST).empty(); }))
        << "alice does not see the reply";
    save_test_shot(a.shot(), "threads_a_reply.png");

    // 4. Alice writes, edits and deletes a message of hers.
    const Screenshot a_before_own = a.shot();
    a.click_into_field(COMPOSER_X, THREAD_COMPOSER_Y);
    a.type("first draft");
    a.key("Return");
    ASSERT_TRUE(wait_until([&] { return thread_messages().size() == 2; })) << a.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot a_own = a.shot();
    save_test_shot(a_own, "threads_a_own.png");
    const Rect own_row = changed(a_before_own, a_own, THREAD_LIST);
    ASSERT_FALSE(own_row.empty());
    const int own_y = own_row.y1 - 10;
    ASSERT_TRUE(choose_in_menu(a, MESSAGE_X, own_y, 1, "threads_a_row_menu.png"));  // "Edit"
    std::this_thread::sleep_for(400ms);
    save_test_shot(a.shot(), "threads_a_editing.png");
    a.click(MESSAGE_X + 100, own_y);
    a.key("ctrl+a");
    a.type("final words");
    a.key("Return");
    ASSERT_TRUE(wait_until([&] { return thread_messages().size() == 2 && thread_messages()[1].text == "final words"; }))
        << a.log();
    EXPECT_TRUE(thread_messages()[1].edited);
    std::this_thread::sleep_for(600ms);
    save_test_shot(a.shot(), "threads_a_edited.png");
    save_test_shot(b.shot(), "threads_b_edited.png");
    ASSERT_TRUE(choose_in_menu(a, MESSAGE_X, own_y, 3, "threads_a_row_menu_delete.png"));  // "Delete"
    ASSERT_TRUE(wait_until([&] { return thread_messages().size() == 1; })) << a.log();
    std::this_thread::sleep_for(600ms);
    save_test_shot(a.shot(), "threads_a_deleted.png");

    // 5. In their conversation alice starts a thread on her message.
    start_conversation_with_first_friend(a);
    ASSERT_TRUE(wait_until([&] { return !server_.conversations().empty(); })) << a.log();
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(write_in_first_conversation(a, "shall we talk aside")) << a.log();
    std::this_thread::sleep_for(800ms);
    before = a.shot();
    ASSERT_TRUE(choose_in_menu(a, DM_MESSAGE_X, DM_MESSAGE_Y, 3, "threads_a_dm_menu.png"));  // "Create Thread"
    ASSERT_NO_FATAL_FAILURE(fill_dialog(a, before, "Aside", "threads_a_dm_create.png"));
    ASSERT_TRUE(wait_until([&] { return server_.dm_threads().size() == 1; })) << a.log();
    EXPECT_EQ(server_.dm_threads()[0].info.title, "Aside");
    std::this_thread::sleep_for(800ms);
    const Screenshot a_panel = a.shot();
    save_test_shot(a_panel, "threads_a_dm_panel.png");
    EXPECT_GT(ink(a_panel, DM_PANEL_TITLE), 100u) << "the panel's title lines";

    // 6. Bob opens the conversation and the thread from "Thread (1)" under the message.
    const uint64_t first = server_.conversations()[0].messages[0].message_id;
    b.click(DMS_TAB_X, TABS_Y);
    ASSERT_TRUE(wait_until([&] {
        b.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
        auto all = server_.conversations();
        return !all.empty() && all[0].read_positions[bob_] >= first;
    })) << b.log();
    std::this_thread::sleep_for(800ms);
    const Screenshot b_dm = b.shot();
    save_test_shot(b_dm, "threads_b_dm.png");
    const std::vector<Rect> dm_lines = bands(b_dm, Rect{262, DM_MESSAGE_Y - 8, 700, DM_MESSAGE_Y + 60});
    ASSERT_GE(dm_lines.size(), 2u) << describe(dm_lines);
    seq = server_.log().last_seq();
    b.click(300, (dm_lines[1].y0 + dm_lines[1].y1) / 2);
    ASSERT_TRUE(server_.log().wait_for(to_u16(MessageType::DmThreadHistoryRequest), 8000ms, seq)) << b.log();
    std::this_thread::sleep_for(600ms);
    save_test_shot(b.shot(), "threads_b_dm_panel.png");

    // 7. Both write in the thread's panel; each sees the other's sealed message opened, in place of
    //    "No messages yet".
    const Screenshot a_before_reply = a.shot();
    b.click_into_field(DM_THREAD_INPUT_X, DM_THREAD_INPUT_Y, 60);
    b.type("sure, here");
    b.key("Return");
    ASSERT_TRUE(wait_until([&] { return dm_thread_messages() == 1; })) << b.log();
    ASSERT_TRUE(a.wait_for_shot([&](const Screenshot& s) { return !changed(a_before_reply, s, DM_PANEL_MESSAGES).empty(); }))
        << "alice does not see bob's thread message";
    save_test_shot(a.shot(), "threads_a_dm_reply.png");
    const Screenshot b_before = b.shot();
    a.click_into_field(DM_THREAD_INPUT_X, DM_THREAD_INPUT_Y, 60);
    a.type("thanks");
    a.key("Return");
    ASSERT_TRUE(wait_until([&] { return dm_thread_messages() == 2; })) << a.log();
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) {
        const std::vector<Rect> lines = bands(s, DM_PANEL_MESSAGES);
        return lines.size() >= 2 && !changed(b_before, s, DM_PANEL_MESSAGES).empty();
    })) << "bob does not see alice's thread message";
    save_test_shot(b.shot(), "threads_b_dm_answer.png");
    // The server relayed sealed bytes only.
    const auto dm_threads = server_.dm_threads();
    for (const DmThreadMessageBroadcast& m : dm_threads[0].messages) {
        const std::string stored(m.encrypted_text.begin(), m.encrypted_text.end());
        EXPECT_EQ(stored.find("thanks"), std::string::npos);
        EXPECT_EQ(stored.find("sure"), std::string::npos);
    }
}

// Bob writes in their conversation and stays on it; alice starts a thread on his message and
// writes in it. Without bob switching anywhere, "Thread (1)" appears under his message, and the
// thread it opens shows alice's message as her own panel shows it.
TEST_F(ThreadsWindowTest, ThreadOnThePartnersMessageReachesHimWithoutSwitching) {
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 1, 0ms));
    ASSERT_TRUE(wait_until([&] { return key_published("bob"); })) << b.log();
    ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 2, 6000ms));  // past the welcome splash
    ASSERT_TRUE(wait_until([&] { return key_published("alice"); })) << a.log();

    // 1. Alice starts the conversation; bob opens it and writes the first message.
    start_conversation_with_first_friend(a);
    ASSERT_TRUE(wait_until([&] { return !server_.conversations().empty(); })) << a.log();
    std::this_thread::sleep_for(800ms);
    b.click(DMS_TAB_X, TABS_Y);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(write_in_first_conversation(b, "shall we plan the trip")) << b.log();
    const uint64_t first = server_.conversations()[0].messages[0].message_id;

    // 2. Alice opens it; bob's picture settles (his message, "Seen").
    ASSERT_TRUE(wait_until([&] {
        a.click(CONVERSATION_X, FIRST_CONVERSATION_Y);
        auto all = server_.conversations();
        return !all.empty() && all[0].read_positions[alice_] >= first;
    })) << a.log();
    std::this_thread::sleep_for(1500ms);
    const Rect row_area{262, DM_MESSAGE_Y - 8, 700, DM_MESSAGE_Y + 80};
    const Screenshot b_before = b.shot();
    save_test_shot(b_before, "dm_thread_b_before.png");
    const size_t b_lines = bands(b_before, row_area).size();

    // 3. Alice starts a thread on bob's message (her row shows it too, at once) and writes in it.
    const Screenshot a_before = a.shot();
    const size_t a_lines = bands(a_before, row_area).size();
    ASSERT_TRUE(choose_in_menu(a, DM_MESSAGE_X, DM_MESSAGE_Y, 3, "dm_thread_a_menu.png"));  // "Create Thread"
    // The "Create DM Thread" dialog in the middle of the window: its title field, then "Create".
    ASSERT_TRUE(a.wait_for_shot([&](const Screenshot& s) { return !changed(a_before, s, DM_DIALOG).empty(); }));
    std::this_thread::sleep_for(500ms);
    a.click_into_field(DM_DIALOG_FIELD_X, DM_DIALOG_FIELD_Y);
    a.type("Trip");
    std::this_thread::sleep_for(500ms);
    save_test_shot(a.shot(), "dm_thread_a_create.png");
    a.click(DM_DIALOG_CREATE_X, DM_DIALOG_CREATE_Y);
    ASSERT_TRUE(wait_until([&] { return server_.dm_threads().size() == 1; })) << a.log();
    EXPECT_EQ(server_.dm_threads()[0].info.parent_message_id, first);
    EXPECT_TRUE(a.wait_for_shot([&](const Screenshot& s) { return bands(s, row_area).size() > a_lines; }))
        << "no \"Thread (1)\" under bob's message on alice's screen";
    save_test_shot(a.shot(), "dm_thread_a_listed.png");
    a.click_into_field(DM_THREAD_INPUT_X, DM_THREAD_INPUT_Y, 60);
    a.type("meet at noon");
    a.key("Return");
    ASSERT_TRUE(wait_until([&] { return dm_thread_messages() == 1; })) << a.log();

    // 4. Bob, still on the conversation, sees the thread button come under his message.
    Screenshot b_listed;
    ASSERT_TRUE(b.wait_for_shot([&](const Screenshot& s) {
        b_listed = s;
        return bands(s, row_area).size() > b_lines;
    })) << "no \"Thread (1)\" under bob's message: " << describe(bands(b.shot(), row_area)) << "\n" << b.log();
    save_test_shot(b_listed, "dm_thread_b_listed.png");
    const Rect button = changed(b_before, b_listed, row_area);
    ASSERT_FALSE(button.empty());

    // 5. He opens it and reads alice's message: his panel's first message line is drawn as hers.
    const uint64_t seq = server_.log().last_seq();
    b.click(button.x0 + 15, std::min(button.y0 + 9, button.y1));
    ASSERT_TRUE(server_.log().wait_for(to_u16(MessageType::DmThreadHistoryRequest), 8000ms, seq)) << b.log();
    const Screenshot a_panel = a.shot();
    save_test_shot(a_panel, "dm_thread_a_panel.png");
    const std::vector<Rect> a_panel_lines = bands(a_panel, DM_PANEL_MESSAGES);
    ASSERT_FALSE(a_panel_lines.empty());
    const Rect line = a_panel_lines.front();
    const auto same_line = [&](const Screenshot& s) {
        for (int y = line.y0; y < line.y1; ++y)
            for (int x = line.x0; x < line.x1; ++x)
                if (zenth::test::diff(zenth::test::px(s, x, y), zenth::test::px(a_panel, x, y)) > 30) return false;
        return true;
    };
    EXPECT_TRUE(b.wait_for_shot(same_line)) << "bob's thread panel does not show alice's message";
    save_test_shot(b.shot(), "dm_thread_b_panel.png");
}

}  // namespace
}  // namespace zenth::client
