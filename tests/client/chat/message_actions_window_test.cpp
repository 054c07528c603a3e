// The message actions as two users work them: two vyn_client processes, each on its own private
// Xvfb, against one test server. B quick-reacts to A's message and the chip shows on both; B copies
// its text and link and xclip reads them from the X11 clipboard; A pins it
// and "Pinned" lists it; B searches a word in all channels and the result takes B there; A creates
// a poll, B votes, A closes it and both show percentages; B forwards the message and reports it,
// and the server records both. Menus and dialogs are found on the screen as a user finds them: the
// lines of text inside the popup that appeared. Screenshots are kept in test-output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/two_windows.hpp"
#include "tests/support/client/window_login.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::log_in_window;
using zenth::test::read_file;
using zenth::test::Screenshot;
using zenth::test::save_test_shot;
using zenth::test::wait_until;
using zenth::test::Rect;
using zenth::test::bands;
using zenth::test::changed;
using zenth::test::choose_in_menu;
using zenth::test::describe;
using zenth::test::diff;
using zenth::test::ink;
using zenth::test::modal;
using zenth::test::px;

constexpr int GENERAL_Y = 109, CHANNEL2_Y = 127, ROW_X = 50;
constexpr int SEARCH_X = 999, PINNED_X = 1054, HEADER_Y = 45;  // the buttons end at the column's right edge
constexpr int MESSAGE_X = 420, FIRST_ROW_Y = 93;  // the first row under the "Today" line
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;

// The top of the poll box under the newest row: the first line below the row's text, looked for in
// a column right of the row's short text and inside the 400 px box.
int poll_box_top(const Screenshot& s, Rect area) {
    const int x = area.x0 + 330;
    const uint8_t* bg = px(s, area.x1 - 2, area.y0);
    for (int y = area.y0; y < area.y1; ++y)
        if (diff(px(s, x, y), bg) > 12) return y;
    return -1;
}

class ActionsWindowTest : public zenth::test::TwoWindowsTest {
protected:
    ActionsWindowTest() : TwoWindowsTest(peer::alice_and_bob()) {}
    void SetUp() override {
        TwoWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        general_ = server_.channels().at(0).id;
        channel2_ = server_.channels().at(1).id;
        alice_ = *server_.user_id("alice");
        // The banana message takes id 1, so A's "lunch plans" has a "Mark Unread" item like any other.
        server_.post_message(channel2_, alice_, "the secret word is banana");
        message_id_ = server_.post_message(general_, alice_, "lunch plans");
    }
    uint64_t last_seq() const { return server_.log().last_seq(); }
    std::optional<peer::RecordedFrame> wait_frame(MessageType type, uint64_t after) {
        return server_.log().wait_for(to_u16(type), 8000ms, after);
    }

    uint32_t general_ = 0, channel2_ = 0, alice_ = 0;
    uint64_t message_id_ = 0;
};

template <class T>
T decoded(const std::vector<uint8_t>& payload) {
    T out;
    ByteReader r(payload);
    EXPECT_TRUE(out.decode(r));
    return out;
}

TEST_F(ActionsWindowTest, ReactPinSearchPollForwardAndReportBetweenTwoUsers) {
    ClientWindow a(xvfb_a_.display(), dir_a_.path().string(), server_.port());
    ClientWindow b(xvfb_b_.display(), dir_b_.path().string(), server_.port());
    ASSERT_TRUE(log_in_window(a, server_, "alice", "alicepass1", 1, 0ms));
    // The welcome splash and its confetti are over before anything is measured.
    ASSERT_TRUE(log_in_window(b, server_, "bob", "bobpass123", 2, 6000ms));
    const Rect row_band{262, FIRST_ROW_Y - 8, 1080, FIRST_ROW_Y + 40};
    const size_t a_row_ink = ink(a.shot(), row_band), b_row_ink = ink(b.shot(), row_band);
    ASSERT_GT(a_row_ink, 50u) << "A's message is not shown\n" << a.log();
    save_test_shot(b.shot(), "actions_b_start.png");

    // 1. B: "Quick React: Thumbs Up" (7th item for another user's message).
    uint64_t seq = last_seq();
    ASSERT_TRUE(choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 6, "actions_b_menu.png"));
    auto react = wait_frame(MessageType::AddReactionRequest, seq);
    ASSERT_TRUE(react) << b.log();
    EXPECT_EQ(decoded<AddReactionRequest>(react->payload).emoji, "thumbs_up");
    EXPECT_TRUE(wait_until([&] { return ink(a.shot(), row_band) > a_row_ink + 40; })) << "no chip on A";
    EXPECT_TRUE(wait_until([&] { return ink(b.shot(), row_band) > b_row_ink + 40; })) << "no chip on B";
    save_test_shot(a.shot(), "actions_a_reacted.png");
    save_test_shot(b.shot(), "actions_b_reacted.png");

    // 1b. B copies the text and the link: the X11 clipboard holds them (read back by xclip).
    auto clipboard = [&] {
        std::string out;
        if (FILE* p = popen(("DISPLAY=" + xvfb_b_.display() + " timeout 5 xclip -o -selection clipboard 2>/dev/null").c_str(), "r")) {
            char buf[512];
            size_t n = 0;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    };
    ASSERT_TRUE(choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 2, "actions_b_menu_copy.png"));  // "Copy Text"
    EXPECT_TRUE(wait_until([&] { return clipboard() == "lunch plans"; }, 5000ms)) << clipboard();
    ASSERT_TRUE(choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 4, "actions_b_menu_link.png"));  // "Copy Link"
    const std::string link = "zenth://127.0.0.1:" + std::to_string(server_.port()) + "/c/" + std::to_string(general_) +
                             "/m/" + std::to_string(message_id_);
    EXPECT_TRUE(wait_until([&] { return clipboard() == link; }, 5000ms)) << clipboard();

    // 2. A pins it ("Pin Message" is the 9th item of an own message) and opens "Pinned".
    seq = last_seq();
    ASSERT_TRUE(choose_in_menu(a, MESSAGE_X, FIRST_ROW_Y, 8, "actions_a_menu.png"));
    ASSERT_TRUE(wait_frame(MessageType::PinMessageRequest, seq)) << a.log();
    ASSERT_TRUE(wait_until([&] {
        auto list = server_.channel_messages(general_);
        return !list.empty() && list.front().pinned;
    }));
    std::this_thread::sleep_for(300ms);
    const Screenshot before_pinned = a.shot();
    seq = last_seq();
    a.click(PINNED_X, HEADER_Y);
    ASSERT_TRUE(wait_frame(MessageType::PinnedMessagesRequest, seq)) << a.log();
    std::this_thread::sleep_for(500ms);
    const Screenshot pinned = a.shot();
    save_test_shot(pinned, "actions_a_pinned.png");
    const Rect pinned_window = changed(before_pinned, pinned, Rect{0, 0, 1280, 720});
    EXPECT_GE(bands(pinned, pinned_window).size(), 3u) << "the pinned window lists nothing: "
                                                       << describe(bands(pinned, pinned_window));
    a.click(PINNED_X, HEADER_Y);  // closes it again

    // 3. B searches "banana" (the box has the keys as soon as the popup opens): nothing in general;
    //    "All Channels" finds it in channel-2, and a click on the result takes B there.
    const Screenshot before_search = b.shot();
    seq = last_seq();
    b.click(SEARCH_X, HEADER_Y);
    std::this_thread::sleep_for(400ms);
    b.type("banana");
    save_test_shot(b.shot(), "actions_b_search_typed.png");
    b.key("Return");
    auto search = wait_frame(MessageType::SearchMessagesRequest, seq);
    ASSERT_TRUE(search) << b.log();
    EXPECT_EQ(decoded<SearchMessagesRequest>(search->payload), (SearchMessagesRequest{general_, "banana", 50}));
    std::this_thread::sleep_for(600ms);
    const Screenshot no_results = b.shot();
    save_test_shot(no_results, "actions_b_search_here.png");
    const Rect popup = changed(before_search, no_results, Rect{0, HEADER_Y + 8, 1280, 720});
    const std::vector<Rect> popup_lines = bands(no_results, popup);
    ASSERT_GE(popup_lines.size(), 3u) << describe(popup_lines);  // title, box line, "No results for ..."
    const Rect box_line = popup_lines[1];
    const int box_y = (box_line.y0 + box_line.y1) / 2;
    int right = popup.x1 - 4;  // the last button of the box line ends before the popup's edge
    while (right > popup.x0 && diff(px(no_results, right, box_y), px(no_results, popup.x1 - 4, popup_lines[0].y0)) < 40)
        --right;
    seq = last_seq();
    b.click(right - 25, box_y);
    search = wait_frame(MessageType::SearchMessagesRequest, seq);
    ASSERT_TRUE(search) << b.log();
    EXPECT_EQ(decoded<SearchMessagesRequest>(search->payload).channel_id, 0u);
    std::this_thread::sleep_for(600ms);
    const Screenshot found = b.shot();
    save_test_shot(found, "actions_b_search_all.png");
    const Rect grown = changed(no_results, found, Rect{0, HEADER_Y + 8, 1280, 720});
    const std::vector<Rect> result_lines = bands(found, Rect{grown.x0 + 4, grown.y0, grown.x1 - 4, grown.y1});
    ASSERT_GE(result_lines.size(), 2u) << describe(result_lines);  // summary, channel and author, text
    b.click(grown.x0 + 60, (result_lines.back().y0 + result_lines.back().y1) / 2);
    std::this_thread::sleep_for(800ms);
    const Screenshot jumped = b.shot();
    save_test_shot(jumped, "actions_b_search_jumped.png");
    auto row_bg = [](const Screenshot& s, int y) { return px(s, 230, y); };
    EXPECT_GT(diff(row_bg(jumped, CHANNEL2_Y), row_bg(jumped, CHANNEL2_Y + 36)), 20) << "channel-2 is not selected";
    EXPECT_LT(diff(row_bg(jumped, GENERAL_Y), row_bg(jumped, CHANNEL2_Y + 36)), 20) << "general is still selected";
    b.click(ROW_X, GENERAL_Y);  // back to general
    std::this_thread::sleep_for(500ms);

    // 4. A creates a poll from the composer's tools menu ("Create poll..." is its last line).
    const Screenshot a_before_menu = a.shot();
    const Screenshot b_before_poll = b.shot();
    // The menu is looked for below the header: the pointer that closed the pinned window left
    // "Pinned" hovered there, and its change would widen the menu's box over the composer's buttons.
    const Rect below_header{0, HEADER_Y + 8, 1280, 720};
    auto tools_open = [&](const Screenshot& s) {
        const Rect menu = changed(a_before_menu, s, below_header);
        return !menu.empty() && bands(s, menu).size() >= 10u;
    };
    EXPECT_TRUE(a.click_until(COMPOSER_X, COMPOSER_Y, tools_open, 3)) << "the tools menu did not open";
    std::this_thread::sleep_for(200ms);
    const Screenshot tools = a.shot();
    save_test_shot(tools, "actions_a_tools.png");
    const Rect tools_menu = changed(a_before_menu, tools, below_header);
    const std::vector<Rect> tool_lines = bands(tools, tools_menu);
    ASSERT_GE(tool_lines.size(), 10u) << describe(tool_lines);
    a.click(tools_menu.x0 + 40, (tool_lines.back().y0 + tool_lines.back().y1) / 2);
    std::this_thread::sleep_for(500ms);
    const Screenshot poll_window = a.shot();
    save_test_shot(poll_window, "actions_a_poll_window.png");
    // A new window without a remembered place opens at (60, 60); its lines are plain pixels below
    // that: the question field, the two answer fields and the "Create Poll" button.
    ASSERT_GT(ink(poll_window, Rect{60, 60, 400, 330}), ink(a_before_menu, Rect{60, 60, 400, 330}) + 500)
        << "no Create Poll window";
    constexpr int POLL_X = 160, QUESTION_Y = 60 + 55, ANSWER0_Y = 60 + 102, ANSWER1_Y = 60 + 126, CREATE_Y = 60 + 252;
    auto type_into = [&](int y, const std::string& text) {
        a.click(POLL_X, y);
        a.type(text);
    };
    type_into(QUESTION_Y, "Lunch?");
    type_into(ANSWER0_Y, "pizza");
    type_into(ANSWER1_Y, "soup");
    save_test_shot(a.shot(), "actions_a_poll_typed.png");
    seq = last_seq();
    a.click(POLL_X, CREATE_Y);
    auto created = wait_frame(MessageType::CreatePollRequest, seq);
    ASSERT_TRUE(created) << a.log();
    const auto poll_request = decoded<CreatePollRequest>(created->payload);
    EXPECT_EQ(poll_request.question, "Lunch?");
    EXPECT_EQ(poll_request.options, (std::vector<std::string>{"pizza", "soup"}));
    ASSERT_TRUE(wait_until([&] { return server_.polls().size() == 1; }));
    std::this_thread::sleep_for(800ms);

    // B votes for "pizza" on the first bar of the box.
    const Screenshot b_poll = b.shot();
    save_test_shot(b_poll, "actions_b_poll.png");
    const Rect b_new = changed(b_before_poll, b_poll, Rect{262, FIRST_ROW_Y + 10, 1080, 640});
    const int b_box = poll_box_top(b_poll, b_new);
    ASSERT_GT(b_box, 0) << "no poll box on B";
    seq = last_seq();
    b.click(b_new.x0 + 100, b_box + 8 + 18 + 13);
    auto vote = wait_frame(MessageType::VotePollRequest, seq);
    ASSERT_TRUE(vote) << b.log();
    EXPECT_EQ(decoded<VotePollRequest>(vote->payload), (VotePollRequest{server_.polls()[0].id, 0, false}));
    ASSERT_TRUE(wait_until([&] { return server_.polls()[0].options[0].votes == 1; }));
    std::this_thread::sleep_for(500ms);

    // A closes it with "Close Poll" under the two bars.
    const Screenshot a_poll = a.shot();
    const Rect a_new = changed(a_before_menu, a_poll, Rect{262, FIRST_ROW_Y + 10, 1080, 640});
    const int a_box = poll_box_top(a_poll, a_new);
    ASSERT_GT(a_box, 0) << "no poll box on A";
    seq = last_seq();
    a.click(a_new.x0 + 40, a_box + 8 + 18 + 2 * 30 + 8);
    ASSERT_TRUE(wait_frame(MessageType::ClosePollRequest, seq)) << a.log();
    ASSERT_TRUE(wait_until([&] { return server_.polls()[0].closed; }));
    std::this_thread::sleep_for(800ms);
    const Screenshot a_closed = a.shot(), b_closed = b.shot();
    save_test_shot(a_closed, "actions_a_poll_closed.png");
    save_test_shot(b_closed, "actions_b_poll_closed.png");
    // Closed: "(Closed)", percentages and the total line make the box taller on both screens.
    const Rect b_box_area{b_new.x0, b_box, b_new.x0 + 400, b_box + 2 * 32 + 40 + 38};
    EXPECT_GT(ink(b_closed, b_box_area), ink(b_poll, b_box_area) + 100) << "B shows no result";

    // 5. B forwards A's first message to channel-2 (second item; the target is the dialog's fifth line).
    seq = last_seq();
    const Screenshot b_before_forward = b.shot();
    ASSERT_TRUE(choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 1, "actions_b_menu_forward.png"));
    std::this_thread::sleep_for(600ms);
    const Screenshot forward = b.shot();
    save_test_shot(forward, "actions_b_forward.png");
    const Rect dialog = modal(b_before_forward, forward);
    const std::vector<Rect> forward_lines = bands(forward, dialog);
    // The last line is "Cancel"; the one above it the last channel offered, channel-2.
    ASSERT_GE(forward_lines.size(), 4u) << describe(forward_lines);
    const Rect target = forward_lines[forward_lines.size() - 2];
    b.click(dialog.x0 + 40, (target.y0 + target.y1) / 2);
    auto forwarded = wait_frame(MessageType::SendMessageRequest, seq);
    ASSERT_TRUE(forwarded) << b.log();
    const auto copy = decoded<SendMessageRequest>(forwarded->payload);
    EXPECT_EQ(copy.channel_id, channel2_);
    EXPECT_EQ(copy.text, "lunch plans");
    EXPECT_EQ(copy.forwarded_message_id, message_id_);
    EXPECT_EQ(copy.forwarded_author, "alice");
    std::this_thread::sleep_for(500ms);

    // 6. B reports it with a reason; the server records the report.
    const Screenshot b_before_report = b.shot();
    ASSERT_TRUE(choose_in_menu(b, MESSAGE_X, FIRST_ROW_Y, 3, "actions_b_menu_report.png"));
    std::this_thread::sleep_for(600ms);
    const Screenshot report = b.shot();
    save_test_shot(report, "actions_b_report_open.png");
    const Rect report_box = modal(b_before_report, report);
    const std::vector<Rect> report_lines = bands(report, report_box);
    ASSERT_GE(report_lines.size(), 2u) << describe(report_lines);
    // The reason field lies right above the buttons' line (its frame is too faint to be a line).
    b.click(report_box.x0 + 60, report_lines.back().y0 - 14);
    b.type("spam");
    save_test_shot(b.shot(), "actions_b_report.png");
    b.click(report_box.x0 + 40, (report_lines.back().y0 + report_lines.back().y1) / 2);
    ASSERT_TRUE(wait_until([&] { return server_.reports().size() == 1; })) << b.log();
    const peer::PeerReport recorded = server_.reports()[0];
    EXPECT_EQ(recorded.request.message_id, message_id_);
    EXPECT_EQ(recorded.request.channel_id, general_);
    EXPECT_EQ(recorded.request.reason, "spam");
    EXPECT_EQ(recorded.reporter_id, *server_.user_id("bob"));
    save_test_shot(b.shot(), "actions_b_reported.png");
}

}  // namespace
}  // namespace zenth::client
