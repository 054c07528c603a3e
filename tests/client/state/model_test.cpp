// A fresh model, the session reset, the id lookups and the upload pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/state/app_state.hpp"

namespace zenth::client {
namespace {

// Exercises AppState directly: its start values, a fresh state assigned over a used one, lookups
// by id and name, and the upload pool, which is made on first use. The lookups answer from cached
// indexes guarded by dirty flags, so code that replaces a list must also set its flag. ManualClock
// replaces the clock functions while it lives and restores the previous ones when it ends.
ChannelInfo channel(uint32_t id, const char* name) {
    ChannelInfo c;
    c.id = id;
    c.name = name;
    return c;
}

// The stale and need flags start out true, so data never received counts as out of date rather
// than as known to be empty.
TEST(Model, FreshStateHasTheDocumentedStartValues) {
    AppState s;
    EXPECT_EQ(s.current_channel_id, 1u);
    EXPECT_TRUE(s.channel_at_bottom && s.dm_at_bottom);
    EXPECT_TRUE(s.need_channel_list && s.dm_list_stale && s.friends_stale && s.sounds_stale);
    EXPECT_TRUE(s.rules_accepted);
    EXPECT_TRUE(s.pending_members_stale && s.bans_stale && s.ip_bans_stale && s.connection_log_stale &&
                s.channel_overrides_stale && s.reports_stale && s.audit_log_stale);
    EXPECT_TRUE(s.channel_index_dirty && s.user_index_dirty && s.friend_index_dirty);
    EXPECT_EQ(s.next_notification_id, 1u);
    EXPECT_EQ(s.security_window_tab, -1);
    EXPECT_EQ(s.voice_max_bitrate_kbps, 128u);
    EXPECT_EQ(s.soundboard_volume, 1.0f);
    EXPECT_EQ(s.file_whitelist.max_file_size_mb, 100u);
    EXPECT_EQ(s.file_whitelist.max_avatar_size_kb, 256u);
    EXPECT_EQ(s.matrix_rain_duration_ms, 5000u);
    EXPECT_EQ(s.snow_duration_ms, 8000u);
    EXPECT_EQ(s.disco_duration_ms, 4000u);
    EXPECT_EQ(s.next_upload_key, 0xFFFFFFFFFFFF0000ull);
    EXPECT_TRUE(s.send_typing_indicators);
    EXPECT_EQ(s.connection_state, ConnectionState::Disconnected);
    EXPECT_EQ(s.lookalike_index.users_seen, -1);
    EXPECT_EQ(s.upload_pool_, nullptr);
}

TEST(Model, SessionResetLeavesNothingOfTheOldSession) {
    ManualClock clock;
    AppState s;
    s.own_user_id = 1;
    s.current_channel_id = 99;
    TextMessageBroadcast m;
    m.message_id = 4;
    m.channel_id = 3;
    m.author_id = 2;
    m.text = "hello";
    s.add_channel_message(m, false);
    s.message_view(m);
    s.note_typing(s.channel_typing[3], 5, "eve");
    s.need_channel_list = false;
    s.disconnect_requested = true;
    s.session_replaced = true;
    s.push_toast("x", 1, 1, 1);
    // Creates the pool before the reset; otherwise the null check at the end would prove nothing.
    s.upload_pool();

    s = AppState{};
    EXPECT_TRUE(s.channel_messages.empty());
    EXPECT_TRUE(s.message_views.empty());
    EXPECT_TRUE(s.notifications.empty());
    EXPECT_TRUE(s.channel_typing.empty());
    EXPECT_TRUE(s.unread_counts.empty());
    EXPECT_TRUE(s.toasts.empty());
    EXPECT_TRUE(s.need_channel_list);
    EXPECT_FALSE(s.disconnect_requested);
    EXPECT_FALSE(s.session_replaced);
    EXPECT_EQ(s.current_channel_id, 1u);
    EXPECT_EQ(s.upload_pool_, nullptr);
}

TEST(Lookups, IndexesFollowTheListsTheyIndex) {
    AppState s;
    // Two channels share id 5 on purpose: the first in the list wins, so the id resolves to
    // "general".
    s.channels = {channel(5, "general"), channel(5, "shadow"),
                  channel(6, "random")};
    ASSERT_NE(s.find_channel(5), nullptr);
    EXPECT_EQ(s.find_channel(5)->name, "general");
    EXPECT_EQ(s.find_channel(7), nullptr);
    EXPECT_FALSE(s.channel_index_dirty);
    EXPECT_TRUE(s.has_channel_named("random"));
    EXPECT_FALSE(s.has_channel_named("Random"));

    // A new channel list is seen by the first lookup after it.
    s.channels = {channel(7, "news")};
    // Assigning the list does not tell the index. Without this flag a lookup could still answer
    // from the old list, whose elements are gone.
    s.channel_index_dirty = true;
    EXPECT_NE(s.find_channel(7), nullptr);
    EXPECT_EQ(s.find_channel(5), nullptr);
    EXPECT_FALSE(s.has_channel_named("general"));

    s.users.resize(1);
    s.users[0].user_id = 2;
    s.users[0].username = "bob";
    EXPECT_TRUE(s.has_user_named("bob"));
    EXPECT_FALSE(s.has_user_named("Bob"));
    EXPECT_EQ(s.find_user(2)->username, "bob");

    s.friends.resize(2);
    s.friends[0].user_id = 8;
    s.friends[1].user_id = 9;
    FriendInfo* f = s.find_friend(9);
    // Compares addresses: the lookup returns the element in the list and no copy, so resizing or
    // reassigning the list can leave the pointer dangling.
    ASSERT_EQ(f, &s.friends[1]);
    EXPECT_EQ(s.find_friend(2), nullptr);
    f->online = true;  // changed in place: still found at the same place
    EXPECT_EQ(s.find_friend(9), &s.friends[1]);
}

TEST(Lookups, UploadPoolIsCreatedOnceAndRunsCompletionsOnTheOwner) {
    AppState s;
    EXPECT_EQ(s.upload_pool_, nullptr);
    WorkPool& pool = s.upload_pool();
    EXPECT_EQ(&pool, &s.upload_pool());
    // Atomic because the work may run on a pool thread. The other flag can be a plain bool, since
    // its callback runs inside drain_completions on this thread.
    std::atomic<bool> worked{false};
    bool completed = false;
    ASSERT_TRUE(pool.submit([&] { worked = true; }, [&] { completed = true; }));
    // Waits for the work but not for its completion, which stays queued until it is drained.
    pool.wait_idle();
    EXPECT_TRUE(worked);
    EXPECT_FALSE(completed);
    pool.drain_completions();
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace zenth::client

namespace zenth::client {
namespace {

TEST(Clock, ManualClockDrivesBothClocksAndRestoresTheSystemOnes) {
    {
        // Wall time in milliseconds, then steady time in nanoseconds: 7000000 ns is 7 ms, so after
        // advancing 250 ms the steady clock reads 257.
        ManualClock clock(5000, 7000000);
        EXPECT_EQ(now_ms(), 5000);
        EXPECT_EQ(steady_now_ns(), 7000000);
        clock.advance_ms(250);
        EXPECT_EQ(now_ms(), 5250);
        EXPECT_EQ(steady_now_ms(), 257);
        clock.set_now_ms(1);
        EXPECT_EQ(now_ms(), 1);
        {
            // A fixture's clock with a test's own inside it: the inner one ends, the outer one holds again.
            ManualClock inner(9000, 3000000);
            EXPECT_EQ(now_ms(), 9000);
            EXPECT_EQ(steady_now_ms(), 3);
        }
        EXPECT_EQ(now_ms(), 1);
        EXPECT_EQ(steady_now_ms(), 257);
    }
    // Back on the system clocks: a wall time after 2020 and a steady clock that does not go back.
    EXPECT_GT(now_ms(), 1577836800000);
    // Read into a variable first, because the order in which a macro's arguments are evaluated
    // must not decide the comparison.
    const int64_t a = steady_now_ns();
    EXPECT_LE(a, steady_now_ns());
}

}  // namespace
}  // namespace zenth::client
