// The friends view: tab filters, the pending count, presence dots and "last seen" as tables; the
// add-friend fields and the per-status buttons driven like a user in a headless frame.
#include <gtest/gtest.h>
#include <SDL2/SDL_scancode.h>

#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/friends_panel.hpp"
#include "client/ui/theme.hpp"
#include "tests/client/ui/people_test_support.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/hex.hpp"

namespace zenth::client {
namespace {

using test::sent_frames;

// Checks the friends view at two levels: its helper functions fed with hand-made records, and the
// whole panel drawn in headless frames. The table tests call the filter, label, colour and time
// functions directly. The drawn tests share a fixture whose frame body renders the panel, so each
// simulated click or key press draws from the current state. Results are then read from the logged
// text, the state's flags and the frames queued in the network client.
FriendInfo rec(uint32_t id, uint8_t status, bool online, uint64_t last_active = 0) {
    FriendInfo f;
    f.user_id = id;
    f.username = "user" + std::to_string(id);
    f.status = status;
    f.online = online;
    f.last_active = last_active;
    return f;
}

// Keeps the input order, so the expectations below check the order of the ids as well as which
// ones are listed.
std::vector<uint32_t> listed(const std::vector<FriendInfo>& friends, int tab) {
    std::vector<uint32_t> ids;
    for (const FriendInfo& f : friends)
        if (friend_listed(f, tab)) ids.push_back(f.user_id);
    return ids;
}

TEST(FriendsTabs, FiltersAndPendingCount) {
    AppState s;
    EXPECT_EQ(pending_tab_label(s), "Pending");
    // Status 2 is a friend, 0 an outgoing request, 1 an incoming one, and 7 stands for an unknown
    // value. User 3 is online but only a request, so the Online tab has to check the status too
    // and not just the flag.
    s.friends = {rec(1, 2, true), rec(2, 2, false), rec(3, 0, true), rec(4, 1, false), rec(5, 7, true)};
    EXPECT_EQ(listed(s.friends, FriendsTabAll), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(listed(s.friends, FriendsTabOnline), (std::vector<uint32_t>{1}));
    // Every status but 2, whatever it is.
    EXPECT_EQ(listed(s.friends, FriendsTabPending), (std::vector<uint32_t>{3, 4, 5}));
    // Outgoing and incoming alike; an unknown status above 2 is no request.
    EXPECT_EQ(pending_tab_label(s), "Pending (2)");
}

TEST(FriendsDots, PresenceColours) {
    AppState s;
    // Every slot starts black and the five presence slots then get distinct colours, so a colour
    // taken from the wrong slot cannot match by accident.
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) s.theme.colors[i] = ImVec4(0, 0, 0, 1);
    s.theme.colors[ThemePresenceOnline] = ImVec4(0, 1, 0, 1);
    s.theme.colors[ThemePresenceIdle] = ImVec4(1, 1, 0, 1);
    s.theme.colors[ThemePresenceDnd] = ImVec4(1, 0, 0, 1);
    s.theme.colors[ThemePresenceLurking] = ImVec4(0.5f, 0, 1, 1);
    s.theme.colors[ThemePresenceOffline] = ImVec4(0.3f, 0.3f, 0.3f, 1);
    struct Row {
        const char* what;
        bool online;
        int presence;  // -1: not in the member list
        int expected;
    };
    const Row rows[] = {
        {"offline flag wins over presence", false, 0, ThemePresenceOffline},
        {"online, not in the member list", true, -1, ThemePresenceOnline},
        {"online", true, 0, ThemePresenceOnline},
        {"idle", true, 1, ThemePresenceIdle},
        {"do not disturb", true, 2, ThemePresenceDnd},
        {"invisible", true, 3, ThemePresenceOffline},
        {"lurking", true, 4, ThemePresenceLurking},
        {"unknown presence", true, 9, ThemePresenceOffline},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Drops the previous row's member; without this the row with presence -1 would still find
        // user 1 in the list.
        s.users.clear();
        if (r.presence >= 0) {
            UserInfo u;
            u.user_id = 1;
            u.presence = static_cast<uint8_t>(r.presence);
            s.users.push_back(u);
        }
        const ImVec4 c = friend_dot_colour(s, rec(1, 2, r.online));
        const ImVec4 e = s.theme.color(r.expected);
        // Alpha is not compared, so a difference in opacity alone passes.
        EXPECT_TRUE(c.x == e.x && c.y == e.y && c.z == e.z);
    }
}

TEST(FriendsLastSeen, ThresholdsAndTheFuture) {
    const int64_t now = 1'700'000'000;
    struct Row {
        int64_t ago;
        const char* expected;
    };
    // Each unit is tested on both sides of its limit, and the division rounds down: 3599 / 60
    // gives 59m, 86399 / 3600 gives 23h, and 864005 / 86400 gives 10d. With -500 the last activity
    // lies 500 seconds after now; the difference must not wrap around to a huge unsigned age.
    const Row rows[] = {{0, "active just now"},      {59, "active just now"},    {60, "active 1m ago"},
                        {3599, "active 59m ago"},    {3600, "active 1h ago"},    {86399, "active 23h ago"},
                        {86400, "active 1d ago"},    {10 * 86400 + 5, "active 10d ago"}, {-500, "active just now"}};
    for (const Row& r : rows)
        EXPECT_EQ(last_seen_text(rec(1, 2, false, static_cast<uint64_t>(now - r.ago)), now), r.expected) << r.ago;
    EXPECT_EQ(last_seen_text(rec(1, 2, true, now - 100), now), "") << "online friends show no time";
    EXPECT_EQ(last_seen_text(rec(1, 2, false, 0), now), "") << "no time sent";
    EXPECT_EQ(last_seen_text(rec(1, 0, false, now - 100), now), "") << "requests show no time";
}

// Members are destroyed in reverse order, so the panel goes before the ImGui context it draws in.
// No test connects the network client; they only inspect what it was asked to send.
class DrawnFriends : public ::testing::Test {
protected:
    void SetUp() override {
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 500));
            ImGui::Begin("host");
            panel.render(state, net, config);
            ImGui::End();
        };
    }
    // Draws a frame first, so that the list window exists and reflects a tab or state changed just
    // before the call. The id is computed from the window, the user and the label, whether or not
    // such a button was drawn, so callers still have to look it up. Returns 0 when the list window
    // is missing.
    ImGuiID row_button(uint32_t user, const char* label) {
        ui.frame(body);
        ImGuiWindow* w = test::window_named("##FriendList");
        return w ? test::scoped_id(w->ID, {"friends_list"}, static_cast<int>(user), label) : 0;
    }

    zenth::test::HeadlessImGui ui;
    AppState state;
    ClientConfig config;
    NetworkClient net;
    FriendsPanel panel;
    std::function<void()> body;
};

// The text the panel draws in one frame, as Dear ImGui's log captures it (the log ends with the
// window that started it, so it runs inside the window).
std::string drawn_text(zenth::test::HeadlessImGui& ui, FriendsPanel& panel, AppState& state, NetworkClient& net,
                       ClientConfig& config) {
    std::string text;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 500));
        ImGui::Begin("host");
        ImGui::LogToBuffer();
        panel.render(state, net, config);
        // Copied before LogFinish, which clears the buffer.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    return text;
}

TEST_F(DrawnFriends, RowsShowNicknamesNotesAndTheTimeByTheClock) {
    // The clock counts milliseconds while last_active is in seconds, so this is the moment
    // 1'700'000'000 of the records below. It is not passed to the panel, yet it must govern the
    // drawn times.
    ManualClock clock{1'700'000'000'000};
    state.friends = {rec(1, 2, false, 1'700'000'000 - 86400), rec(2, 2, false, 1'700'000'000 - 59), rec(3, 1, true)};
    state.friends[2].note = "we met at the meetup";
    // Nicknames are keyed by username, not by user id.
    config.nickname["user1"] = "Uno";
    std::string text = drawn_text(ui, panel, state, net, config);
    EXPECT_NE(text.find("Pending (1)"), std::string::npos) << text;
    EXPECT_NE(text.find("Uno"), std::string::npos) << text;
    EXPECT_NE(text.find("(user1)"), std::string::npos) << text;
    EXPECT_NE(text.find("active 1d ago"), std::string::npos) << text;
    EXPECT_NE(text.find("active just now"), std::string::npos) << text;
    // One hour later user 1 is 90000 seconds old, still 1d, while user 2 goes from 59 to 3659
    // seconds and so from "just now" to 1h.
    clock.advance_ms(3600 * 1000);
    text = drawn_text(ui, panel, state, net, config);
    EXPECT_NE(text.find("active 1d ago"), std::string::npos) << text;
    EXPECT_NE(text.find("active 1h ago"), std::string::npos) << "the shown time follows the clock\n" << text;
    panel.tab = FriendsTabPending;
    text = drawn_text(ui, panel, state, net, config);
    EXPECT_NE(text.find("- \"we met at the meetup\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Uno"), std::string::npos) << "the Pending tab lists no friends";
}

TEST_F(DrawnFriends, EnterWithoutANameSendsNothingAndKeepsTheNote) {
    ASSERT_TRUE(zenth::test::click_widget(ui, "host", "##add_friend_note", body));
    ui.type_text("hello there", body);
    ui.press_key(SDL_SCANCODE_RETURN, body);
    EXPECT_TRUE(sent_frames(net).empty());
    EXPECT_STREQ(panel.add_note, "hello there");

    ASSERT_TRUE(zenth::test::click_widget(ui, "host", "##add_friend", body));
    ui.type_text("bob", body);
    ui.press_key(SDL_SCANCODE_RETURN, body);
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::AddFriendRequest));
    // Each string follows its length as two bytes, low byte first: 3 for "bob", then 11 for the
    // note typed before the refused attempt.
    EXPECT_EQ(zenth::test::to_hex(frames[0].payload),
              zenth::test::to_hex(zenth::test::from_hex("0300 626f62 0b00 68656c6c6f207468657265")));
    EXPECT_STREQ(panel.add_name, "");
    EXPECT_STREQ(panel.add_note, "");
}

TEST_F(DrawnFriends, ButtonsPerStatus) {
    state.friends = {rec(1, 2, true), rec(2, 0, false), rec(3, 1, false)};
    state.friends[2].note = "hi, it's me";
    struct Row {
        int tab;
        uint32_t user;
        const char* button;
        MessageType type;
    };
    // User 3 is clicked twice, so Accept must leave the row in place: the list changes only when
    // the server answers.
    const Row rows[] = {
        {FriendsTabAll, 1, "Remove", MessageType::RemoveFriendRequest},
        {FriendsTabPending, 2, "Cancel", MessageType::RemoveFriendRequest},
        {FriendsTabPending, 3, "Accept", MessageType::AcceptFriendRequest},
        {FriendsTabPending, 3, "Decline", MessageType::DeclineFriendRequest},
    };
    size_t sent = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        panel.tab = r.tab;
        // Reset for each row, so the check below proves that this click asked for a fresh list.
        state.friends_stale = false;
        ASSERT_TRUE(test::click_id(ui, "##FriendList", row_button(r.user, r.button), body));
        const auto frames = sent_frames(net);
        // sent_frames returns everything sent so far, so the size grows by one per row and the
        // newest frame is the last.
        ASSERT_EQ(frames.size(), ++sent);
        EXPECT_EQ(frames.back().type, to_u16(r.type));
        EXPECT_EQ(test::decode_sent<UserIdMessage>(frames.back()).user_id, r.user);
        EXPECT_TRUE(state.friends_stale);
    }
    // No "Accept" for an outgoing request, and the All tab lists no requests.
    panel.tab = FriendsTabPending;
    EXPECT_FALSE(test::find_id(ui, "##FriendList", row_button(2, "Accept"), body));
    panel.tab = FriendsTabAll;
    EXPECT_FALSE(test::find_id(ui, "##FriendList", row_button(3, "Accept"), body));

    // "Message" always asks the server, even with a conversation already open.
    DmConversation c;
    c.conversation_id = 40;
    c.member_ids = {1, 9};
    state.dm_conversations = {c};
    state.show_friends = true;
    ASSERT_TRUE(test::click_id(ui, "##FriendList", row_button(1, "Message"), body));
    const auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), sent + 1);
    EXPECT_EQ(frames.back().type, to_u16(MessageType::OpenDmRequest));
    // User id 1 travels as four bytes, low byte first; the open conversation's id 40 is not sent.
    EXPECT_EQ(zenth::test::to_hex(frames.back().payload), zenth::test::to_hex(zenth::test::from_hex("0100 01000000 0000")));
    // No reply arrives in this test, so the switch to the direct messages comes from the click
    // itself.
    EXPECT_TRUE(state.dm_mode && state.select_dms_tab && state.dm_list_stale && state.open_dm_requested);
    EXPECT_FALSE(state.show_friends);
}

}  // namespace
}  // namespace zenth::client
