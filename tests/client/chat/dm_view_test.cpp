// The direct-message conversation view on a headless Dear ImGui context: a conversation of 500
// messages, paging older messages out of a real local history while the reading position stays
// put, the jump-to-bottom overlay, what the reader is shown, the group gap, and the key-change banner.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/app/server_data_requests.hpp"
#include "client/chat/dm_history.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/chat/grouped_time.hpp"
#include "tests/client/chat/mention_band.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/client/scripted_media.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace dm_view_test {
namespace {

constexpr uint64_t CONV = 5;
constexpr int64_t T0 = 1700000000000;

// A window of this frame whose name contains `part` (child windows are named "Parent/part_ID").
ImGuiWindow* window_like(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, part) != nullptr && w->Active) return w;
    return nullptr;
}

class DmViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_conversation(state, CONV);
        panel.ticks = [] { return 1000u; };
        panel.media = &media;
        panel.row_drawn = [this](const DmMessage& m, float top) { row_top[m.message_id] = top; };
    }

    void frame() {
        row_top.clear();
        imgui.frame(body());
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 600));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config, flags);
            ImGui::End();
        };
    }
    ImGuiWindow* list() { return window_like("##dm_msg_scroll_5"); }
    // Where row `id` stands in the list's visible area (its top minus the scroll position).
    std::optional<float> screen_y(uint64_t id) {
        auto it = row_top.find(id);
        if (it == row_top.end() || list() == nullptr) return std::nullopt;
        return it->second - list()->Scroll.y;
    }

    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    DmPanel panel;
    ScriptedMedia media;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    CallVoiceFlags flags{&muted, &deafened, &transmitting};
    std::map<uint64_t, float> row_top;
};

TEST_F(DmViewTest, FullConversationLaysOutOnlyTheBandAndFollowsTheBottom) {
    sample::fill_conversation(state, CONV, 500, T0);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(state.dm_at_bottom);
    EXPECT_FALSE(state.scroll_to_bottom);
    EXPECT_TRUE(row_top.count(1500)) << "the newest message is drawn";
    EXPECT_FALSE(row_top.count(1001)) << "the oldest is a spacer";
    EXPECT_LT(row_top.size(), 60u);
    EXPECT_FALSE(state.dm_load_older_requested);
    // A new message keeps the view at the bottom.
    state.append_dm_message(sample::dm_message(1501, CONV, sample::ALICE_ID, T0 + 501 * 60000));
    frame();
    frame();
    EXPECT_TRUE(state.dm_at_bottom);
    EXPECT_TRUE(row_top.count(1501));
    EXPECT_EQ(state.dm_new_below, 0u);
}

TEST_F(DmViewTest, OlderPageFromTheHistoryKeepsTheTopMessageInPlaceAndIsAskedForOnce) {
    zenth::test::TempDir dir;
    DmHistory history;
    ASSERT_TRUE(history.open(dir.file("me@host_1")));
    std::vector<DmMessage> all;
    for (int i = 0; i < 550; ++i)
        all.push_back(sample::dm_message(1 + i, CONV, (i / 3) % 2 ? sample::OWN_USER_ID : sample::ALICE_ID,
                                         T0 + int64_t{i} * 60000));
    ASSERT_EQ(history.store_messages(all), 550u);
    for (const DmMessage& m : history.load_recent_messages(CONV, 500)) state.append_dm_message(m);
    state.dm_history_cursors[CONV] = state.dm_messages[CONV].front().timestamp;
    ASSERT_EQ(state.dm_messages[CONV].front().message_id, 51u);

    int pages = 0;
    const auto frame_and_serve = [&] {
        frame();
        const bool asked = state.dm_load_older_requested;
        load_older_dm_messages(state, history);
        if (asked && !state.dm_load_older_requested) ++pages;
    };
    for (int i = 0; i < 4; ++i) frame_and_serve();
    ASSERT_TRUE(state.dm_at_bottom);
    EXPECT_EQ(pages, 0);

    // The reader goes to the top: the first frame there raises the request, served at once.
    ImGui::SetScrollY(list(), 0.0f);
    frame();
    ASSERT_TRUE(state.dm_load_older_requested);
    const std::optional<float> before = screen_y(51);
    ASSERT_TRUE(before.has_value());
    load_older_dm_messages(state, history);
    ++pages;
    ASSERT_EQ(state.dm_messages[CONV].front().message_id, 1u);
    // The frame that finds the page in front still shows the old scroll position (where the new page
    // now is) and moves the view by the page's estimated height; the next frame measures the rows
    // just above the message and corrects by their estimates' error. From then on the message stands
    // where it stood.
    frame_and_serve();
    frame_and_serve();
    for (int i = 0; i < 6; ++i) {
        frame_and_serve();
        const std::optional<float> now = screen_y(51);
        ASSERT_TRUE(now.has_value()) << "frame " << i;
        EXPECT_NEAR(*now, *before, 0.5f) << "frame " << i;
    }
    EXPECT_EQ(pages, 1) << "the page put in front does not ask for the next one by itself";
    EXPECT_GT(list()->Scroll.y, 30.0f);

    // Back at the top: the next request finds nothing older, and the beginning is reached.
    ImGui::SetScrollY(list(), 0.0f);
    for (int i = 0; i < 3; ++i) frame_and_serve();
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(state.dm_history_complete.count(CONV));
    frame_and_serve();
    EXPECT_EQ(pages, 2);
}

TEST_F(DmViewTest, NewMessagesWhileScrolledUpCountOnTheOverlayWhichScrollsDown) {
    sample::fill_conversation(state, CONV, 500, T0);
    for (int i = 0; i < 4; ++i) frame();
    ImGui::SetScrollY(list(), 2000.0f);
    frame();
    frame();
    ASSERT_FALSE(state.dm_at_bottom);
    EXPECT_TRUE(imgui.window_exists("##dm_jump_to_bottom_overlay"));
    EXPECT_TRUE(zenth::test::find_widget(imgui, "##dm_jump_to_bottom_overlay", "Jump to bottom v", body()));

    state.append_dm_message(sample::dm_message(1501, CONV, sample::ALICE_ID, T0 + 501 * 60000));
    EXPECT_TRUE(zenth::test::find_widget(imgui, "##dm_jump_to_bottom_overlay", "1 new message v", body()));
    state.append_dm_message(sample::dm_message(1502, CONV, sample::ALICE_ID, T0 + 502 * 60000));
    ASSERT_TRUE(zenth::test::click_widget(imgui, "##dm_jump_to_bottom_overlay", "2 new messages v", body()));
    EXPECT_EQ(state.dm_new_below, 0u);
    imgui.io().MousePos = ImVec2(-100, -100);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(state.dm_at_bottom);
    EXPECT_TRUE(row_top.count(1502));
    EXPECT_FALSE(imgui.window_exists("##dm_jump_to_bottom_overlay"));
}

TEST_F(DmViewTest, SwitchingConversationsJumpsToTheBottomAndClearsTheCounter) {
    sample::fill_conversation(state, CONV, 200, T0);
    sample::fill_conversation(state, 6, 200, T0, 5001);
    DmConversation other = state.dm_conversations[0];
    other.conversation_id = 6;
    state.dm_conversations.push_back(other);
    for (int i = 0; i < 3; ++i) frame();
    ImGui::SetScrollY(list(), 100.0f);
    frame();
    state.append_dm_message(sample::dm_message(1201, CONV, sample::ALICE_ID, T0 + 201 * 60000));
    EXPECT_EQ(state.dm_new_below, 1u);
    state.open_dm_id = 6;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.dm_new_below, 0u);
    EXPECT_TRUE(state.dm_at_bottom);
    EXPECT_TRUE(row_top.count(5200));
}

TEST(DmGroups, ContinuationRuleAndItsGapInTheLayout) {
    const auto msg = [](uint32_t sender, int64_t ts, uint64_t reply) {
        DmMessage m;
        m.sender_id = sender;
        m.timestamp = ts;
        m.reply_to_id = reply;
        return m;
    };
    struct Case {
        bool first;
        uint32_t prev_sender;
        int64_t prev_ts;
        DmMessage m;
        bool continues;
    } cases[] = {
        {false, 2, T0, msg(2, T0 + 299999, 0), true},
        {false, 2, T0, msg(2, T0 + 300000, 0), false},
        {false, 2, T0, msg(3, T0 + 1000, 0), false},
        {false, 2, T0, msg(2, T0 + 1000, 77), false},
        {true, 2, T0, msg(2, T0 + 1000, 0), false},
        {false, 2, T0, msg(2, T0 - 5000, 0), true},  // a clock that went back still groups
        {false, 2, INT64_MIN, msg(2, INT64_MAX, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dm_continues_group(c.first, c.prev_sender, c.prev_ts, c.m), c.continues) << c.m.timestamp;
}

TEST_F(DmViewTest, ANewGroupIsPrecededByTheGroupSpacing) {
    config.message_group_spacing = 20.0f;
    const auto distance = [&](int64_t gap) {
        state.dm_messages.clear();
        DmMessage a = sample::dm_message(11, CONV, sample::ALICE_ID, T0);
        DmMessage b = sample::dm_message(12, CONV, sample::ALICE_ID, T0 + gap);
        a.content = b.content = "short";
        state.append_dm_message(a);
        state.append_dm_message(b);
        frame();
        frame();
        return row_top.at(12) - row_top.at(11);
    };
    const float together = distance(299999);
    const float apart = distance(300000);
    // The gap is an empty item: its height and one item spacing.
    EXPECT_NEAR(apart - together, 20.0f + ImGui::GetStyle().ItemSpacing.y, 0.01f);
}

// The band behind a direct message that mentions the reader ("me") covers that message only: the
// next message of the same author, continuing the group, is drawn clear of it.
TEST_F(DmViewTest, MentionBandEndsBeforeTheNextMessageOfTheGroup) {
    DmMessage mention = sample::dm_message(11, CONV, sample::ALICE_ID, T0);
    mention.content = "@me lunch at noon?";
    DmMessage next = sample::dm_message(12, CONV, sample::ALICE_ID, T0 + 60000);
    next.content = "see you there";
    state.append_dm_message(mention);
    state.append_dm_message(next);
    frame();
    frame();
    ImGuiWindow* w = list();
    ASSERT_NE(w, nullptr);
    expect_band_covers_only_its_row(w, "noon?", "see you there");
}

// The next message of the same author continues the group: its time is not drawn (only the first
// row's is), its text (a quote too) starts after the time's column, and pointing at that empty
// column shows the time.
TEST_F(DmViewTest, AGroupedRowHidesItsTimeUntilPointedAt) {
    // The same row with its text as a quote: new messages, since a message's view is kept by its id.
    uint64_t id = 11;
    for (const char* content : {"see you there", "> see you there"}) {
        SCOPED_TRACE(content);
        state.dm_messages.clear();
        DmMessage first = sample::dm_message(id++, CONV, sample::ALICE_ID, T0);
        first.content = "lunch at noon?";
        DmMessage next = sample::dm_message(id++, CONV, sample::ALICE_ID, T0 + 60000);
        next.content = content;
        state.append_dm_message(first);
        state.append_dm_message(next);
        expect_grouped_time_hidden_until_pointed_at(imgui, body(), [this] { return list(); }, format_time_hm(T0),
                                                    "see you there", format_time_hm(T0 + 60000));
    }
}

TEST_F(DmViewTest, EmptyConversationAndNoConversation) {
    frame();
    EXPECT_TRUE(row_top.empty());
    EXPECT_FALSE(state.dm_load_older_requested);
    state.open_dm_id = 0;
    frame();
    EXPECT_EQ(list(), nullptr);
}

TEST(DmKeyBanner, StatesAsATable) {
    struct Case {
        const char* name;
        bool pins_on;
        bool advanced;
        bool group;
        bool has_pin;
        bool verified;
        bool pending;
        std::vector<KeyBannerKind> expected;
    } cases[] = {
        {"pinning off hides even a pending key", false, true, false, true, false, true, {}},
        {"pending, old key unverified", true, false, false, true, false, true, {KeyBannerKind::ChangedUnverified}},
        {"pending, old key verified", true, false, false, true, true, true, {KeyBannerKind::ChangedVerified}},
        {"pending in a group", true, false, true, true, false, true, {KeyBannerKind::ChangedUnverified}},
        {"verified, advanced on", true, true, false, true, true, false, {KeyBannerKind::Verified}},
        {"not verified, advanced on", true, true, false, true, false, false, {KeyBannerKind::NotVerified}},
        {"no pending key, advanced off", true, false, false, true, true, false, {}},
        {"group without pending key", true, true, true, true, true, false, {}},
        {"no pin", true, true, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        AppState state;
        sample::open_conversation(state, CONV);
        state.dm_conversations[0].is_group = c.group;
        state.adv_pin_dm_keys = c.pins_on;
        state.advanced_security = c.advanced;
        if (c.has_pin) {
            DmKeyPin& pin = state.dm_key_pins.pins[sample::ALICE_ID];
            pin.pinned_key.assign(32, 1);
            pin.verified = c.verified;
            if (c.pending) pin.new_key.assign(32, 2);
        }
        // The own user never gets a line, even with a pin.
        state.dm_key_pins.pins[sample::OWN_USER_ID].new_key.assign(32, 3);
        std::vector<KeyBannerKind> kinds;
        for (const KeyBannerEntry& e : key_banner_entries(state)) {
            kinds.push_back(e.kind);
            EXPECT_EQ(e.name, "alice") << c.name;
        }
        EXPECT_EQ(kinds, c.expected) << c.name;
    }
}

TEST_F(DmViewTest, TheBannerOpensTheSafetyNumberAndAcceptsTheNewKey) {
    state.adv_pin_dm_keys = true;
    DmKeyPin& pin = state.dm_key_pins.pins[sample::ALICE_ID];
    pin.pinned_key.assign(32, 1);
    pin.new_key.assign(32, 2);
    frame();
    const int scope = static_cast<int>(sample::ALICE_ID);
    const ImGuiID seed = ImHashData(&scope, sizeof scope, ImGui::FindWindowByName("Main")->ID);
    ASSERT_TRUE(zenth::test::click_widget_id(imgui, "Main", ImHashStr("Safety number", 0, seed), body()));
    EXPECT_TRUE(state.safety_number_open);
    EXPECT_EQ(state.safety_number_user_id, sample::ALICE_ID);
    ASSERT_TRUE(zenth::test::click_widget_id(imgui, "Main", ImHashStr("Accept new key", 0, seed), body()));
    EXPECT_TRUE(state.dm_key_pins.find(sample::ALICE_ID)->new_key.empty());
    EXPECT_EQ(state.dm_key_pins.find(sample::ALICE_ID)->pinned_key, std::vector<uint8_t>(32, 2));
}

TEST(DmHeader, NamesOfTheMembers) {
    AppState state;
    sample::open_conversation(state, CONV);
    EXPECT_EQ(dm_header_text(state, CONV), "@me, alice");
    EXPECT_EQ(dm_header_text(state, 99), "@");
}

// Messages counted while the user was away from the window are read once the view is drawn again
// with its newest messages on screen; up the list they stay unread.
TEST_F(DmViewTest, MessagesCountedWhileAwayAreReadBackAtTheBottom) {
    sample::fill_conversation(state, CONV, 100, T0);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.dm_at_bottom);
    // What App's direct-message step does for a message that arrives while the window is away.
    const auto arrives_while_away = [this](uint64_t id) {
        state.append_dm_message(sample::dm_message(id, CONV, sample::ALICE_ID, T0 + int64_t(id) * 60000));
        ++state.dm_unread_counts[CONV];
        NotificationItem n;
        n.dm_message_id = id;
        n.conversation_id = CONV;
        state.push_notification(n);
    };
    arrives_while_away(1101);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.dm_unread_counts.count(CONV), 0u);
    EXPECT_EQ(state.unread_notification_count(), 0u);

    // Up the list the count stays until the bottom is reached.
    imgui.io().MousePos = ImVec2(350, 300);
    imgui.io().MouseWheel = 20;
    frame();
    frame();
    ASSERT_FALSE(state.dm_at_bottom);
    arrives_while_away(1102);
    frame();
    EXPECT_EQ(state.dm_unread_counts[CONV], 1u);
    state.scroll_to_bottom = true;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(state.dm_unread_counts.count(CONV), 0u);
    EXPECT_EQ(state.unread_notification_count(), 0u);
}

TEST(DmRowInView, AtLeastALineOrTheWholeRowInsideTheView) {
    const float line = 16, top = 100, bottom = 500;  // the view
    const struct {
        const char* what;
        float row_top, row_bottom;
        bool shown;
    } rows[] = {
        {"inside", 200, 260, true},
        {"peeking in at the bottom edge", 497, 560, false},
        {"one line in at the bottom", 484, 560, true},
        {"one line in at the top", 40, 116, true},
        {"scrolled past", 20, 100, false},
        {"below", 520, 560, false},
        {"a short row inside", 300, 308, true},
        {"half of a short row", 496, 504, false},
        {"a tall picture over the whole view", 50, 900, true},
    };
    for (const auto& r : rows) EXPECT_EQ(dm_row_in_view(r.row_top, r.row_bottom, top, bottom, line), r.shown) << r.what;
}

// The view notes the newest message the reader is shown (in view, window in view) for the read
// position App reports: not a new message below the view while scrolled up, nor one drawn while the
// window is away, and it never moves back.
TEST_F(DmViewTest, TheViewNotesWhatTheReaderIsShown) {
    sample::fill_conversation(state, CONV, 500, T0);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.dm_at_bottom);
    EXPECT_EQ(state.dm_shown_through(CONV), 1500u);

    ImGui::SetScrollY(list(), 2000.0f);
    frame();
    frame();
    ASSERT_FALSE(state.dm_at_bottom);
    EXPECT_EQ(state.dm_shown_through(CONV), 1500u) << "what was shown stays shown";
    state.append_dm_message(sample::dm_message(1501, CONV, sample::ALICE_ID, T0 + 501 * 60000));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state.dm_new_below, 1u);
    EXPECT_EQ(state.dm_shown_through(CONV), 1500u) << "the pill's message is below the view";

    // Scrolled to, while the window is away: drawn, but not shown to anyone.
    state.window_in_view = false;
    state.scroll_to_bottom = true;
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(state.dm_at_bottom);
    ASSERT_TRUE(row_top.count(1501));
    EXPECT_EQ(state.dm_shown_through(CONV), 1500u);
    state.window_in_view = true;
    frame();
    EXPECT_EQ(state.dm_shown_through(CONV), 1501u);
}

// Up the list, the newest row shown is the last one with a line inside the view.
TEST_F(DmViewTest, ScrolledUpTheNewestRowShownIsTheLastOneInView) {
    sample::fill_conversation(state, CONV, 500, T0);
    for (int i = 0; i < 4; ++i) frame();
    // A fresh record of what is shown, from a view resting far up the list.
    ImGui::SetScrollY(list(), 3000.0f);
    frame();
    state.dm_shown.clear();
    frame();
    const uint64_t shown = state.dm_shown_through(CONV);
    ASSERT_NE(shown, 0u);
    const float view_bottom = list()->Size.y;
    const std::optional<float> at = screen_y(shown), next = screen_y(shown + 1);
    ASSERT_TRUE(at && next);
    EXPECT_LE(*at + ImGui::GetFontSize(), view_bottom) << "a whole line of it is in view";
    EXPECT_GT(*next + ImGui::GetFontSize(), view_bottom) << "the next one is not";
}

}  // namespace
}  // namespace dm_view_test
}  // namespace zenth::client::test
