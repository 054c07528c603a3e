// The channel message list on a headless Dear ImGui context: a full channel (500 messages) of mixed
// markdown, history paging from the top through the application's request step, the reading
// position kept when an older page is prepended, jump requests and the jump button.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/app/server_data_requests.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/navigation.hpp"
#include "tests/client/chat/mention_band.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_channel.hpp"

namespace zenth::client::test {
namespace message_list_test {
namespace {

constexpr uint32_t CHANNEL = 1;
constexpr int64_t T0 = 1700000000000;

// A sample message of the open channel.
TextMessageBroadcast make_message(uint64_t id, uint32_t author, int64_t ts) {
    return sample::message(id, CHANNEL, author, ts);
}

class MessageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_channel(state, CHANNEL);
        panel.ticks = [] { return 1000u; };
        // Rows call the poll hook inside the list window: the test records where each drawn row
        // stands on screen and can set the list's scroll position from there.
        panel.hooks.poll = [this](AppState&, NetworkClient&, const TextMessageBroadcast& m) {
            row_y[m.message_id] = ImGui::GetItemRectMin().y;
            list_top = ImGui::GetWindowPos().y;
            scroll_y = ImGui::GetScrollY();
        };
    }

    // Messages 1001..1000+n, two authors alternating in runs of three, a minute apart.
    void load(int n) { sample::fill_history(state, CHANNEL, n, T0); }

    // The reader turns the mouse wheel over the list (positive: towards the top) for one frame.
    void wheel(float notches) {
        imgui.io().MousePos = ImVec2(350, 300);
        imgui.io().MouseWheel = notches;
        frame();
    }

    void frame() {
        row_y.clear();
        imgui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 600));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config);
            ImGui::End();
        });
        // What the application does after each frame: serve the requests the panels recorded.
        send_list_and_history_requests(state, net, backoff, 0);
    }

    int older_page_requests() const {
        int n = 0;
        for (const SentFrame& f : sent_frames(net)) {
            if (f.type != 0x0302) continue;
            ByteReader r(f.payload.data(), f.payload.size());
            MessageHistoryRequest req;
            if (req.decode(r) && req.before != 0 && req.channel_id == CHANNEL) ++n;
        }
        return n;
    }

    void deliver_older_page(uint64_t first_id, int count) {
        MessageHistoryResponse page;
        page.channel_id = CHANNEL;
        for (int i = 0; i < count; ++i)
            page.messages.push_back(make_message(first_id + i, 2, T0 - (count - i) * 60000));
        ByteWriter w;
        page.encode(w);
        state.handle_message(0x0303, w.buffer.data(), w.buffer.size());
    }

    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    RetryBackoff backoff;
    std::unordered_map<uint64_t, float> row_y;
    float list_top = 0, scroll_y = 0;
};

TEST_F(MessageListTest, FullChannelLaysOutOnlyTheVisibleBandAndStaysAtTheBottom) {
    load(500);
    ASSERT_EQ(state.channel_messages[CHANNEL].size(), 500u);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(state.channel_at_bottom);
    EXPECT_FALSE(state.scroll_to_bottom);
    EXPECT_TRUE(row_y.count(1500)) << "the newest message is drawn";
    EXPECT_FALSE(row_y.count(1001)) << "the oldest is a spacer";
    // Rows near the band were measured; the rest only estimated.
    int measured = 0, estimated = 0;
    for (const auto& [id, v] : state.message_views) {
        measured += v.row_height > 0;
        estimated += v.estimate_height > 0;
    }
    EXPECT_LT(measured, 80);
    EXPECT_GE(estimated, 400);
    EXPECT_EQ(older_page_requests(), 0) << "no older page at the bottom";

    // A message arriving while at the bottom keeps the list pinned to it.
    state.add_channel_message(make_message(1501, 2, T0 + 501 * 60000), false);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(row_y.count(1501));
    EXPECT_TRUE(state.channel_at_bottom);
}

TEST_F(MessageListTest, TopOfTheListAsksForOneOlderPageAndKeepsTheReadingPosition) {
    load(500);
    for (int i = 0; i < 4; ++i) frame();
    wheel(1000);
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(older_page_requests(), 1);
    EXPECT_TRUE(state.history_requests_pending.count(CHANNEL));
    EXPECT_FALSE(state.load_older_requested);

    // The row that stands 150 px below the list's top is the one the reader looks at.
    uint64_t watched = 0;
    float best = 1e9f;
    for (const auto& [id, y] : row_y) {
        if (std::fabs(y - (list_top + 150)) < best) {
            best = std::fabs(y - (list_top + 150));
            watched = id;
        }
    }
    ASSERT_NE(watched, 0u);
    const float before = row_y[watched];

    deliver_older_page(501, 50);
    ASSERT_EQ(state.channel_messages[CHANNEL].front().message_id, 501u);
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_TRUE(row_y.count(watched)) << "the watched row left the screen";
    EXPECT_NEAR(row_y[watched], before, 1.0f);
    EXPECT_GT(scroll_y, 30.0f);
    EXPECT_EQ(older_page_requests(), 1) << "the arrival of a page does not ask for the next one";
}

TEST_F(MessageListTest, ShortChannelNeitherPagesNorShowsTheJumpButton) {
    load(1);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(state.channel_at_bottom);
    EXPECT_EQ(older_page_requests(), 0);
    EXPECT_FALSE(imgui.window_exists("##jump_to_bottom_overlay"));
}

TEST_F(MessageListTest, JumpButtonCountsNewMessagesAndReturnsToTheBottom) {
    load(200);
    for (int i = 0; i < 4; ++i) frame();
    wheel(20);
    for (int i = 0; i < 2; ++i) frame();
    EXPECT_FALSE(state.channel_at_bottom);
    EXPECT_TRUE(imgui.window_exists("##jump_to_bottom_overlay"));
    state.add_channel_message(make_message(1201, 2, T0 + 201 * 60000), false);
    state.add_channel_message(make_message(1202, 2, T0 + 202 * 60000), false);
    EXPECT_EQ(state.channel_new_below, 2u);
    frame();
    EXPECT_EQ(jump_button_label(state.channel_new_below), "2 new messages v");
    // Click the button: its window sits 16 px left of and 12 px above the list's bottom-right corner.
    ImGuiWindow* overlay = ImGui::FindWindowByName("##jump_to_bottom_overlay");
    ASSERT_NE(overlay, nullptr);
    const ImVec2 centre(overlay->Pos.x + overlay->Size.x * 0.5f, overlay->Pos.y + overlay->Size.y * 0.5f);
    row_y.clear();
    imgui.click(centre, [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 600));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        panel.render(state, net, config);
        ImGui::End();
    });
    EXPECT_EQ(state.channel_new_below, 0u);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(state.channel_at_bottom);
    EXPECT_TRUE(row_y.count(1202));
}

// The positions the application sent the server for the channel (ReadMarkerRequest), in order.
std::vector<uint64_t> read_markers_sent(const NetworkClient& net) {
    std::vector<uint64_t> ids;
    for (const SentFrame& f : sent_frames(net)) {
        if (f.type != to_u16(MessageType::ReadMarkerRequest)) continue;
        const auto marker = decode_sent<ReadMarkerRequest>(f);
        if (marker.channel_id == CHANNEL) ids.push_back(marker.last_read_id);
    }
    return ids;
}

// The open channel with its newest messages on screen is read: the count the server gave at login
// goes and the position is sent; what arrives while the reader stays at the bottom counts nothing,
// and messages that came while the reader was up the list are read once the bottom is reached again.
TEST_F(MessageListTest, ChannelShownAtItsBottomIsReadAndItsPositionSent) {
    load(200);
    state.channel_read_positions[CHANNEL] = 1195;
    state.unread_counts[CHANNEL] = 5;
    state.mention_counts[CHANNEL] = 1;
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.channel_at_bottom);
    EXPECT_EQ(state.unread_counts.count(CHANNEL), 0u);
    EXPECT_EQ(state.mention_counts.count(CHANNEL), 0u);
    EXPECT_EQ(read_markers_sent(net), std::vector<uint64_t>{1200});

    state.add_channel_message(make_message(1201, 2, T0 + 201 * 60000), false);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.unread_counts.count(CHANNEL), 0u);
    EXPECT_EQ(read_markers_sent(net), (std::vector<uint64_t>{1200, 1201}));

    // Up the list, new messages wait below and are not yet read.
    wheel(20);
    for (int i = 0; i < 2; ++i) frame();
    ASSERT_FALSE(state.channel_at_bottom);
    state.add_channel_message(make_message(1202, 2, T0 + 202 * 60000), false);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.channel_new_below, 1u);
    EXPECT_EQ(state.channel_read_positions[CHANNEL], 1201u);
    EXPECT_EQ(read_markers_sent(net).size(), 2u);
    state.scroll_to_bottom = true;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(read_markers_sent(net), (std::vector<uint64_t>{1200, 1201, 1202}));
}

// A channel opened at its first unread message is not read until the reader reaches the bottom.
TEST_F(MessageListTest, ChannelOpenedAtTheDividerStaysUnreadUntilTheBottom) {
    load(300);
    state.channel_read_positions[CHANNEL] = 1100;
    state.unread_counts[CHANNEL] = 200;
    state.unread_divider_after[CHANNEL] = 1100;
    state.scroll_to_first_unread_channel = CHANNEL;
    state.scroll_to_bottom = false;
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_FALSE(state.channel_at_bottom);
    EXPECT_EQ(state.unread_counts[CHANNEL], 200u);
    EXPECT_TRUE(read_markers_sent(net).empty());
    state.scroll_to_bottom = true;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(state.unread_counts.count(CHANNEL), 0u);
    EXPECT_EQ(read_markers_sent(net), std::vector<uint64_t>{1300});
}

// "Mark Unread" on the newest message of a channel shown at its bottom holds: the resting view does
// not read the channel again, nor what arrives meanwhile; opening another channel and coming back
// reads it as before.
TEST_F(MessageListTest, MarkUnreadAtTheBottomHoldsUntilTheUserLeavesTheChannel) {
    load(20);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.channel_at_bottom);
    ASSERT_EQ(read_markers_sent(net), std::vector<uint64_t>{1020});

    apply_menu_item(MenuItem::MarkUnread, state, net, config, panel, state.channel_messages[CHANNEL].back(), T0, {});
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_TRUE(state.channel_at_bottom);
    EXPECT_EQ(state.channel_read_positions[CHANNEL], 1019u);
    EXPECT_EQ(read_markers_sent(net), (std::vector<uint64_t>{1020, 1019}));

    state.add_channel_message(make_message(1021, 2, T0 + 21 * 60000), false);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(state.channel_read_positions[CHANNEL], 1019u);
    EXPECT_EQ(read_markers_sent(net).size(), 2u);

    select_channel(state, net, 2, config);
    frame();
    select_channel(state, net, CHANNEL, config);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(state.channel_read_positions[CHANNEL], 1021u);
    EXPECT_EQ(read_markers_sent(net), (std::vector<uint64_t>{1020, 1019, 1021}));
}

TEST_F(MessageListTest, JumpRequestsScrollToLoadedMessagesAndDropUnknownOnes) {
    load(300);
    for (int i = 0; i < 4; ++i) frame();
    state.scroll_to_message_id = 1010;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.scroll_to_message_id, 0u);
    ASSERT_TRUE(row_y.count(1010));
    EXPECT_GT(row_y[1010], list_top);
    EXPECT_LT(row_y[1010], list_top + 600);

    state.scroll_to_message_id = 77;  // not loaded
    frame();
    EXPECT_EQ(state.scroll_to_message_id, 0u);
}

TEST_F(MessageListTest, TextOutsideTheBasicPlaneIsDrawnWithoutTouchingTheStoredText) {
    load(10);
    TextMessageBroadcast m = make_message(1011, 2, T0 + 11 * 60000);
    m.text = "**\xF0\x9F\x98\x80 bold** *\xF0\x9F\x8E\x89* rainbow \xF0\x9F\x98\x80 end";
    m.author_name = "al\xF0\x9F\x98\x80" "ce";
    m.reply_to_id = 1001;
    m.reply_author = "b\xF0\x9F\x98\x80";
    m.reply_text = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    state.add_channel_message(m, false);
    TextMessageBroadcast r = make_message(1012, 2, T0 + 12 * 60000);
    r.text = "rainbow:\xF0\x9F\x98\x80x\xC3";  // astral character, then a cut two-byte sequence
    state.add_channel_message(r, false);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(row_y.count(1011));
    EXPECT_TRUE(row_y.count(1012));
    const auto& list = state.channel_messages[CHANNEL];
    EXPECT_EQ(list[list.size() - 2].text, m.text);
    EXPECT_EQ(list[list.size() - 2].author_name, m.author_name);
    EXPECT_EQ(list.back().text, r.text);
}

TEST_F(MessageListTest, UnreadDividerIsJumpedToOrGivesWayToTheBottom) {
    load(300);
    // Messages 1101..1103 are the own user's: the divider stands before the first newer message
    // of another user.
    for (auto& m : state.channel_messages[CHANNEL])
        if (m.message_id >= 1101 && m.message_id <= 1103) m.author_id = state.own_user_id;
    state.unread_divider_after[CHANNEL] = 1100;
    state.scroll_to_first_unread_channel = CHANNEL;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(state.scroll_to_first_unread_channel, 0u);
    EXPECT_FALSE(state.channel_at_bottom);
    ASSERT_TRUE(row_y.count(1104));
    // The divider sits at 30 % of the 600 px list, the first unread row right below it.
    EXPECT_NEAR(row_y[1104] - list_top, 0.3f * 600, 40.0f);
    EXPECT_TRUE(state.unread_divider_after.count(CHANNEL));

    // Turning the wheel over the list removes the divider.
    wheel(-1);
    EXPECT_FALSE(state.unread_divider_after.count(CHANNEL));

    // A read position after every loaded message: no divider, so the list goes to the bottom.
    state.unread_divider_after[CHANNEL] = 5000;
    state.scroll_to_first_unread_channel = CHANNEL;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(state.scroll_to_first_unread_channel, 0u);
    EXPECT_TRUE(state.channel_at_bottom);
    EXPECT_TRUE(row_y.count(1300));
}

TEST_F(MessageListTest, DaySeparatorStandsBetweenDaysAndBreaksTheAuthorsGroup) {
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr int64_t MIDNIGHT = 1797379200000;  // 16 December 2026, 00:00 UTC
    ManualClock clock(MIDNIGHT + 3600000);
    std::set<uint64_t> author_lines;  // rows that drew their author line (its name has a user menu)
    panel.hooks.user_menu = [&author_lines](const std::string& popup_id, uint32_t, const std::string&, AppState&,
                                            NetworkClient&, ClientConfig&) {
        author_lines.insert(std::stoull(popup_id.substr(popup_id.rfind('_') + 1)));
    };
    // One author, a minute apart: without the new day the last two would be continuations.
    const int64_t times[] = {MIDNIGHT - 120000, MIDNIGHT - 60000, MIDNIGHT, MIDNIGHT + 60000};
    for (int i = 0; i < 4; ++i) {
        TextMessageBroadcast m = make_message(2001 + i, 2, times[i]);
        m.text = "hello";
        state.add_channel_message(m, true);
    }
    state.history_loaded_channels.insert(CHANNEL);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(row_y.size(), 4u);
    EXPECT_EQ(author_lines, (std::set<uint64_t>{2001, 2003}));
    // The rows of one group follow each other at one row's height; the separator adds at least
    // a text line between the last row of yesterday and the first of today.
    const float row_step = row_y[2002] - row_y[2001];
    EXPECT_NEAR(row_y[2004] - row_y[2003], row_step, 1.0f);
    EXPECT_GT(row_y[2003] - row_y[2002], row_step + ImGui::GetTextLineHeight());
    // The first loaded row has a separator above it too.
    EXPECT_GT(row_y[2001] - list_top, ImGui::GetTextLineHeight());
}

// A mention in the open channel while the user is away from the window (nothing is drawn then)
// counts and is listed unread; back in the window with the list at its bottom, the channel is read
// and its position sent.
TEST_F(MessageListTest, MentionWhileAwayIsReadBackInTheWindowAtTheBottom) {
    state.own_username = "me";
    load(100);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.channel_at_bottom);
    const size_t reads = read_markers_sent(net).size();

    state.window_in_view = false;
    TextMessageBroadcast mention = make_message(1101, 2, T0 + 101 * 60000);
    mention.text = "@me are you there?";
    state.add_channel_message(mention, false);
    EXPECT_EQ(state.unread_counts[CHANNEL], 1u);
    EXPECT_EQ(state.mention_counts[CHANNEL], 1u);
    EXPECT_EQ(state.unread_notification_count(), 1u);

    state.window_in_view = true;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.unread_counts.count(CHANNEL), 0u);
    EXPECT_EQ(state.mention_counts.count(CHANNEL), 0u);
    EXPECT_EQ(state.unread_notification_count(), 0u);
    const auto sent = read_markers_sent(net);
    ASSERT_EQ(sent.size(), reads + 1);
    EXPECT_EQ(sent.back(), 1101u);
}

// The band behind a row that mentions the reader covers that row only. Two rows of one author a
// minute apart form one group (the second row continues it, without its own author line); only the
// first mentions the reader. The band reaches the bottom of the first row's last line, however many
// lines that row takes, and ends before the second row's text begins.
TEST_F(MessageListTest, MentionBandCoversItsOwnRowAndNotTheNextOfTheGroup) {
    state.mention_token = "@me";
    struct Case {
        const char* name;
        std::string text;
        std::string last_line;  // a word of the first row's last line
    };
    const Case cases[] = {
        {"one line", "@me lunch at noon?", "noon?"},
        {"three lines", "@me first of three\nthe second\nand the last", "the last"},
    };
    uint64_t id = 3001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.channel_messages.clear();
        TextMessageBroadcast mention = make_message(id++, sample::ALICE_ID, T0);
        mention.text = c.text;
        TextMessageBroadcast next = make_message(id++, sample::ALICE_ID, T0 + 60000);
        next.text = "see you there";
        state.add_channel_message(mention, true);
        state.add_channel_message(next, true);
        state.history_loaded_channels.insert(CHANNEL);
        for (int i = 0; i < 3; ++i) frame();

        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, "##msg_scroll_")) list = w;
        ASSERT_NE(list, nullptr);
        expect_band_covers_only_its_row(list, c.last_line, "see you there");
    }
}

}  // namespace
}  // namespace message_list_test
}  // namespace zenth::client::test
