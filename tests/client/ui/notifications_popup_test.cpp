// The bell's "Notifications" window: the three label forms, the order (newest first), the jump of
// each kind and "Mark All Read", with clicks driven in a headless frame.
#include <gtest/gtest.h>

#include <functional>

#include <string>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/sidebar.hpp"
#include "tests/client/ui/people_test_support.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

// Exercises the bell's entries at three levels: the label text, the state change when one is
// opened or all are marked read, and the drawn window under simulated mouse input. The builders
// make bare entries that tests push into an AppState; opening goes by the id read back from there,
// and the assertions then look at the state's fields. The window tests pass one frame function to
// every draw and click, so the open flag and the list are read afresh each frame.
ChannelInfo channel(uint32_t id, const std::string& name) {
    ChannelInfo c;
    c.id = id;
    c.name = name;
    return c;
}

// Leaves thread_id at its default, which is what sets a channel entry apart from a thread's: the
// deleted-channel test takes a nonzero thread_id as the sign of a thread.
NotificationItem channel_entry(const std::string& author, uint32_t channel_id, uint64_t message, bool mention) {
    NotificationItem n;
    n.author_name = author;
    n.channel_id = channel_id;
    n.message_id = message;
    n.is_mention = mention;
    n.text = "text of " + author;
    return n;
}

NotificationItem dm_entry(const std::string& author, uint64_t conversation, uint64_t message) {
    NotificationItem n;
    n.author_name = author;
    n.conversation_id = conversation;
    n.dm_message_id = message;
    return n;
}

// channel_id is the channel that holds the thread, since opening the entry has to switch to that
// channel as well. The title is fixed, which is why the labels expect 'plans'.
NotificationItem thread_entry(const std::string& author, uint32_t channel_id, uint64_t thread, uint64_t message) {
    NotificationItem n;
    n.author_name = author;
    n.channel_id = channel_id;
    n.thread_id = thread;
    n.thread_message_id = message;
    n.title = "plans";
    return n;
}

TEST(NotificationLabels, ThreeFormsAndMissingChannels) {
    AppState s;
    s.channels = {channel(1, "general")};
    EXPECT_EQ(notification_label(s, channel_entry("X", 1, 5, true)), "@X in #general");
    EXPECT_EQ(notification_label(s, channel_entry("X", 1, 5, false)), "X in #general");
    EXPECT_EQ(notification_label(s, dm_entry("X", 7, 8)), "X in DM");
    EXPECT_EQ(notification_label(s, thread_entry("X", 1, 3, 4)), "X in thread 'plans' in #general");
    // A channel deleted since the entry came is named as such.
    EXPECT_EQ(notification_label(s, thread_entry("X", 99, 3, 4)), "X in thread 'plans' in deleted channel");
    EXPECT_EQ(notification_label(s, channel_entry("X", 99, 5, false)), "X in deleted channel");
    EXPECT_EQ(notification_label(s, channel_entry("X", 99, 5, true)), "@X in deleted channel");
}

TEST(NotificationJumps, EachKindOpensItsPlace) {
    AppState s;
    s.channels = {channel(1, "general")};
    // The starting values differ from where the first jump leads (channel 2 instead of 1, a
    // conversation open, the friends view showing), so a jump that leaves one of them untouched
    // fails.
    s.current_channel_id = 2;
    s.open_dm_id = 7;
    s.show_friends = true;
    s.unread_counts[1] = 4;
    s.push_notification(channel_entry("A", 1, 500, false));
    s.push_notification(dm_entry("B", 7, 600));
    s.push_notification(thread_entry("C", 1, 30, 700));
    s.thread_unread_counts[30] = 1;
    s.thread_mention_counts[30] = 1;
    // The builders set no id, so the ids are read back after the pushes. The list keeps push
    // order, which makes index 0 the oldest entry.
    const uint64_t a = s.notifications[0].id, b = s.notifications[1].id, c = s.notifications[2].id;

    open_notification(s, a);
    EXPECT_EQ(s.current_channel_id, 1u);
    EXPECT_EQ(s.open_dm_id, 0u);
    EXPECT_EQ(s.scroll_to_message_id, 500u);
    EXPECT_TRUE(s.select_channels_tab);
    EXPECT_FALSE(s.show_friends);
    EXPECT_EQ(s.unread_counts.count(1), 0u);
    EXPECT_TRUE(s.notifications[0].read);

    // The first jump cleared this flag. Without setting it again, the check below would pass even
    // if the conversation's jump ignored the friends view.
    s.show_friends = true;
    open_notification(s, b);
    EXPECT_EQ(s.open_dm_id, 7u);
    EXPECT_EQ(s.dm_scroll_to_message_id, 600u);
    EXPECT_TRUE(s.select_dms_tab);
    EXPECT_FALSE(s.show_friends);
    EXPECT_TRUE(s.notifications[1].read);

    // Moves away from channel 1, where the first jump went, so that arriving there again is the
    // thread jump's doing.
    s.current_channel_id = 2;
    open_notification(s, c);
    EXPECT_EQ(s.open_thread_id, 30u);
    EXPECT_EQ(s.open_thread_channel_id, 1u);
    EXPECT_EQ(s.current_channel_id, 1u);
    EXPECT_EQ(s.thread_scroll_to_message_id, 700u);
    EXPECT_EQ(s.thread_unread_counts.count(30), 0u);
    EXPECT_EQ(s.thread_mention_counts.count(30), 0u);
}

// An entry of a deleted channel (gone from the list), a thread of it too, never opens it: the
// click marks it read (the bell stops counting it, and the thread's counts go) and the view stays
// where it is. Other entries stay unread.
TEST(NotificationJumps, EntriesOfADeletedChannelOnlyBecomeRead) {
    struct Case {
        const char* what;
        NotificationItem entry;
    } cases[] = {
        {"a message", channel_entry("D", 98, 800, false)},
        {"a mention", channel_entry("D", 98, 800, true)},
        {"a thread", thread_entry("E", 98, 31, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState s;
        s.channels = {channel(1, "general")};
        s.current_channel_id = 1;
        s.open_dm_id = 7;
        // Pushed first and not opened: the unread count must go from 2 to 1, so marking the whole
        // list read would fail as well.
        s.push_notification(channel_entry("A", 1, 500, false));
        s.push_notification(c.entry);
        s.thread_unread_counts[31] = 2;
        s.thread_mention_counts[31] = 1;
        ASSERT_EQ(s.unread_notification_count(), 2u);
        open_notification(s, s.notifications.back().id);
        EXPECT_TRUE(s.notifications.back().read);
        EXPECT_EQ(s.unread_notification_count(), 1u) << "the other entry still counts";
        EXPECT_EQ(s.current_channel_id, 1u);
        EXPECT_EQ(s.open_dm_id, 7u);
        EXPECT_EQ(s.scroll_to_message_id, 0u);
        EXPECT_EQ(s.open_thread_id, 0u);
        EXPECT_EQ(s.open_thread_channel_id, 0u);
        EXPECT_FALSE(s.select_channels_tab);
        // The counts of thread 31 are seeded in all cases. For E's entry both keys must vanish,
        // giving 0; for D's entries, which belong to no thread, they must survive, giving 1.
        const bool thread = c.entry.thread_id != 0;
        EXPECT_EQ(s.thread_unread_counts.count(31), thread ? 0u : 1u);
        EXPECT_EQ(s.thread_mention_counts.count(31), thread ? 0u : 1u);
    }
}

TEST(NotificationJumps, MarkAllReadDimsEverythingAndKeepsTheEntries) {
    AppState s;
    s.push_notification(channel_entry("A", 1, 500, false));
    s.push_notification(dm_entry("B", 7, 600));
    // Channel 1 and conversation 7 have entries above but thread 3 has none, so the maps must be
    // emptied whole, not entry by entry.
    s.unread_counts[1] = 1;
    s.mention_counts[1] = 1;
    s.dm_unread_counts[7] = 2;
    s.thread_unread_counts[3] = 1;
    s.thread_mention_counts[3] = 1;
    mark_all_notifications_read(s);
    ASSERT_EQ(s.notifications.size(), 2u);
    EXPECT_TRUE(s.notifications[0].read && s.notifications[1].read);
    EXPECT_TRUE(s.unread_counts.empty() && s.mention_counts.empty() && s.dm_unread_counts.empty() &&
                s.thread_unread_counts.empty() && s.thread_mention_counts.empty());
    EXPECT_EQ(s.unread_notification_count(), 0u);
}

// The bell's window names the place of an entry whose channel was deleted since it came
// ("deleted channel"), beside an entry whose channel is still listed; a click on one only marks it
// read.
// The sidebar's list region (200 x 600 at the window's corner) with the bell's window drawn from it
// while it is open.
std::function<void()> sidebar_frame(Sidebar& sidebar, AppState& s) {
    // Captures both by reference, so the sidebar and the state must outlive the returned function;
    // in exchange, pushes and clicks between frames show up in the next one.
    return [&sidebar, &s] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 600));
        ImGui::Begin("##ChannelList");
        // Tested each frame: once a click clears the flag, the next frame no longer submits the
        // window.
        if (sidebar.notifications_open) sidebar.render_notifications(s);
        ImGui::End();
    };
}

TEST(NotificationWindow, EntriesOfADeletedChannelNameIt) {
    zenth::test::HeadlessImGui ui;
    AppState s;
    s.channels = {channel(1, "general")};
    s.push_notification(channel_entry("A", 1, 1, false));
    s.push_notification(channel_entry("B", 9, 2, true));
    s.push_notification(thread_entry("C", 9, 3, 4));
    Sidebar sidebar;
    sidebar.notifications_open = true;
    const std::function<void()> body = sidebar_frame(sidebar, s);
    ui.frames(2, body);
    const std::string drawn = zenth::test::drawn_text("Notifications");
    EXPECT_NE(drawn.find("A in #general\n"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("@B in deleted channel\n"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("C in thread 'plans' in deleted channel\n"), std::string::npos) << drawn;

    // A click on the thread's entry dims it and closes the window; nothing opens.
    s.current_channel_id = 1;
    ASSERT_EQ(s.unread_notification_count(), 3u);
    const auto entry = zenth::test::find_drawn("Notifications", "C in thread 'plans' in deleted channel");
    ASSERT_TRUE(entry);
    ui.click(*entry, body);
    EXPECT_FALSE(sidebar.notifications_open);
    EXPECT_TRUE(s.notifications[2].read);
    EXPECT_EQ(s.unread_notification_count(), 2u);
    EXPECT_EQ(s.open_thread_id, 0u);
    EXPECT_EQ(s.current_channel_id, 1u);
}

TEST(NotificationWindow, NewestFirstAndAClickClosesIt) {
    zenth::test::HeadlessImGui ui;
    AppState s;
    s.channels = {channel(1, "general"), channel(2, "random")};
    Sidebar sidebar;
    sidebar.notifications_open = true;
    const std::function<void()> body = sidebar_frame(sidebar, s);
    ui.frames(2, body);
    EXPECT_TRUE(ui.window_exists("Notifications"));
    ImGuiWindow* w = ImGui::FindWindowByName("Notifications");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.x, 204.0f) << "opens to the right of the sidebar";

    s.push_notification(channel_entry("A", 2, 1, false));
    s.push_notification(channel_entry("B", 1, 2, true));
    s.push_notification(dm_entry("C", 7, 3));
    auto id_of = [&](const NotificationItem& n) {
        // Rebuilds the entry's ImGui identity: the label plus a "##" suffix, hashed with the
        // window's ID as seed. The suffix is not displayed but is hashed, so entries with equal
        // labels stay distinct.
        return ImHashStr((notification_label(s, n) + "##notif_" + std::to_string(n.id)).c_str(), 0, w->ID);
    };
    const ImGuiID ids[3] = {id_of(s.notifications[2]), id_of(s.notifications[1]), id_of(s.notifications[0])};
    // Walking down the window meets C, then B, then A.
    std::vector<ImGuiID> met;
    ui.frame(body);
    for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 3) {
        ui.io().MousePos = ImVec2(w->Pos.x + 60, y);
        // Hover is worked out while a frame runs, so the mouse is placed first and HoveredId read
        // after.
        ui.frame(body);
        const ImGuiID h = GImGui->HoveredId;
        // Several steps land on one entry, so repeats in a row are dropped, and other widgets are
        // ignored. An entry met again after another one would be added again and fail the
        // comparison.
        if (h != 0 && (met.empty() || met.back() != h) && (h == ids[0] || h == ids[1] || h == ids[2]))
            met.push_back(h);
    }
    EXPECT_EQ(met, (std::vector<ImGuiID>{ids[0], ids[1], ids[2]}));

    // B is the middle entry: channel 1, message 2. Picking it shows that the click acts on the
    // entry under the mouse, not simply on the first or last.
    ASSERT_TRUE(test::click_id(ui, "Notifications", ids[1], body));
    EXPECT_FALSE(sidebar.notifications_open);
    EXPECT_EQ(s.current_channel_id, 1u);
    EXPECT_EQ(s.scroll_to_message_id, 2u);
    EXPECT_TRUE(s.notifications[1].read);
    EXPECT_FALSE(s.notifications[0].read);
    // The frame that handled the click may have drawn the window before the flag fell, so one more
    // frame runs without it.
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists("Notifications"));
}

}  // namespace
}  // namespace zenth::client
