// Read positions, notifications, typing expiry, and the lists other users can grow.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "client/state/app_state.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client::read_state_test {
namespace {

// Drives AppState through read positions, notifications, typing lists and the lists that other
// users can fill, partly by direct calls and partly with encoded broadcasts. Reading a channel
// drops its counts, moves its read position to the newest loaded message and queues a marker for
// the server only if the position moved. begin_frame is the per-frame step that notices when the
// user has left a channel held unread and trims overlong toast lists. Time-dependent tests run on
// ManualClock, so the limits can be checked to the millisecond.
TextMessageBroadcast msg(uint64_t id, uint32_t channel) {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = channel;
    m.author_id = 2;
    m.author_name = "bob";
    m.text = "hi";
    m.timestamp = 1000 + static_cast<int64_t>(id);
    return m;
}

TEST(ReadState, MarkChannelReadQueuesAMarkerOnlyWhenThePositionAdvances) {
    struct Row {
        const char* what;
        std::vector<uint64_t> loaded;
        uint64_t stored;  // 0 = no stored position
        bool queued;
        uint64_t position_after;
    };
    // In "behind" the ids 3, 9, 5 are loaded in that order and the position goes from 4 to 9: the
    // highest id counts, not the last one added. A position never moves back, so 12 stays 12
    // although only 9 is loaded.
    const Row rows[] = {
        {"nothing loaded", {}, 7, false, 7},
        {"behind", {3, 9, 5}, 4, true, 9},
        {"already at newest", {3, 9}, 9, false, 9},
        {"ahead of loaded", {3, 9}, 12, false, 12},
        {"no position yet", {3}, 0, true, 3},
    };
    for (const Row& r : rows) {
        AppState s;
        // Some other channel is open, so the messages for channel 5 arrive out of view.
        s.current_channel_id = 99;
        for (uint64_t id : r.loaded) s.add_channel_message(msg(id, 5), false);
        if (r.stored) s.channel_read_positions[5] = r.stored;
        s.mention_counts[5] = 2;
        s.mark_channel_read(5);
        EXPECT_EQ(s.unread_counts.count(5), 0u) << r.what;
        EXPECT_EQ(s.mention_counts.count(5), 0u) << r.what;
        EXPECT_EQ(s.unread_notification_count(), 0u) << r.what;
        EXPECT_EQ(s.pending_read_markers.count(5) != 0, r.queued) << r.what;
        if (r.stored || !r.loaded.empty()) {
            EXPECT_EQ(s.channel_read_positions[5], r.position_after) << r.what;
        }
        // Twice in a row queues nothing new.
        s.pending_read_markers.clear();
        s.mark_channel_read(5);
        EXPECT_TRUE(s.pending_read_markers.empty()) << r.what;
    }
}

// The view at the bottom of a channel reads it: counts go, the position advances to the newest
// loaded message and is queued once; with nothing loaded nothing is known to be seen.
TEST(ReadState, ChannelSeenAtItsBottomIsReadUpToItsNewestMessage) {
    struct Row {
        const char* what;
        std::vector<uint64_t> loaded;
        uint64_t stored;  // 0 = no stored position
        uint32_t unread;  // the server's count at login, 0 = none
        bool counts_after;
        uint64_t queued;  // the position queued for the server, 0 = none
    };
    // With nothing loaded the count stays, unlike in mark_channel_read, which drops the mention
    // count even then. A stale count at an up-to-date position is dropped without queuing a
    // marker, since the server has nothing new to learn.
    const Row rows[] = {
        {"nothing loaded: the badge stays", {}, 7, 5, true, 0},
        {"login: the server's count over loaded history", {3, 9, 5}, 4, 5, false, 9},
        {"read elsewhere up to the newest, a stale count", {3, 9}, 9, 2, false, 0},
        {"never read, no count", {3}, 0, 0, false, 3},
        {"already read", {3, 9}, 9, 0, false, 0},
    };
    for (const Row& r : rows) {
        AppState s;
        s.current_channel_id = 5;
        for (uint64_t id : r.loaded) s.add_channel_message(msg(id, 5), true);
        if (r.stored) s.channel_read_positions[5] = r.stored;
        if (r.unread) s.unread_counts[5] = r.unread;
        s.mark_channel_seen(5);
        EXPECT_EQ(s.unread_counts.count(5) != 0, r.counts_after) << r.what;
        // Asks count first, because operator[] would create the very marker whose absence is being
        // checked.
        EXPECT_EQ(s.pending_read_markers.count(5) ? s.pending_read_markers[5] : 0u, r.queued) << r.what;
        // Resting at the bottom queues nothing more.
        s.pending_read_markers.clear();
        s.mark_channel_seen(5);
        EXPECT_TRUE(s.pending_read_markers.empty()) << r.what;
    }

    // A live message of another user in the open channel while the view is at the bottom counts
    // nothing; seeing it moves the position on to it.
    AppState s;
    s.current_channel_id = 5;
    s.own_user_id = 1;
    s.add_channel_message(msg(3, 5), true);
    s.mark_channel_seen(5);
    s.pending_read_markers.clear();
    // Passing false marks the message as live and not as history, the case in which a message from
    // someone else could raise the counts.
    s.add_channel_message(msg(4, 5), false);
    EXPECT_EQ(s.unread_counts.count(5), 0u);
    EXPECT_EQ(s.unread_notification_count(), 0u);
    s.mark_channel_seen(5);
    EXPECT_EQ(s.pending_read_markers[5], 4u);
}

// A channel marked unread while the user looks at it stays unread under the resting view, also as
// other users' messages arrive, and is read as before once the user leaves it for another channel
// or conversation, writes in it, or reads it on purpose.
TEST(ReadState, ChannelHeldUnreadIsSeenAgainOnlyAfterTheUserLeavesOrWrites) {
    struct Row {
        const char* what;
        // A plain function pointer is enough, because the steps below capture nothing and get the
        // state as their argument.
        void (*step)(AppState&);
        bool read_after;  // the next frame at the bottom reads the channel up to its newest message
    };
    const Row rows[] = {
        {"a frame in the same view", [](AppState&) {}, false},
        {"another user's message arrives", [](AppState& s) { s.add_channel_message(msg(11, 5), false); }, false},
        {"an own message comes with history",
         [](AppState& s) {
             // Own messages that come with history do not show that the user is writing now, so
             // the hold has to survive them.
             TextMessageBroadcast m = msg(11, 5);
             m.author_id = 1;
             s.add_channel_message(m, true);
         },
         false},
        {"an own message in another channel",
         [](AppState& s) {
             TextMessageBroadcast m = msg(11, 6);
             m.author_id = 1;
             s.add_channel_message(m, false);
         },
         false},
        {"the user writes in it",
         [](AppState& s) {
             TextMessageBroadcast m = msg(11, 5);
             m.author_id = 1;
             s.add_channel_message(m, false);
         },
         true},
        {"another channel opened and this one again",
         [](AppState& s) {
             // A frame begins while the other channel is open. That is what lets the state see the
             // user away before channel 5 is shown again.
             s.current_channel_id = 6;
             s.begin_frame();
             s.current_channel_id = 5;
         },
         true},
        {"a conversation opened and closed",
         [](AppState& s) {
             // The current channel stays 5 during a conversation, so having left it can only be
             // told from the conversation fields.
             s.open_dm_id = 77;
             s.dm_mode = true;
             s.begin_frame();
             s.open_dm_id = 0;
             s.dm_mode = false;
         },
         true},
        {"read from its row", [](AppState& s) { s.mark_channel_read(5); }, true},
    };
    for (const Row& r : rows) {
        AppState s;
        s.own_user_id = 1;
        s.current_channel_id = 5;
        for (uint64_t id = 1; id <= 10; ++id) s.add_channel_message(msg(id, 5), true);
        s.mark_channel_seen(5);
        // "Mark Unread" on the newest message: the position is put just before it and held.
        s.channel_read_positions[5] = 9;
        // Names the channel that mark_channel_seen must leave alone. Without it the next frame at
        // the bottom would move the position from 9 back to 10 at once.
        s.read_hold_channel = 5;
        s.pending_read_markers.clear();
        r.step(s);
        s.begin_frame();
        s.mark_channel_seen(5);
        // Taken after the step, which may have added message 11: where the user writes, the
        // position ends at 11, and where he only leaves and returns, at 10.
        const uint64_t newest = s.channel_messages[5].back().message_id;
        EXPECT_EQ(s.channel_read_positions[5], r.read_after ? newest : 9u) << r.what;
        EXPECT_EQ(s.pending_read_markers.count(5) != 0, r.read_after) << r.what;
    }
}

TEST(ReadState, NotificationsAreCappedAndMarkedPerConversationAndThread) {
    AppState s;
    for (uint32_t i = 0; i < 205; ++i) {
        NotificationItem n;
        // Ids start at 1, so item i gets id i + 1. The cap of 200 drops the first five of 205, and
        // of the rest the 100 with odd i belong to conversation 40.
        n.conversation_id = i % 2 ? 40 : 0;
        n.thread_id = i % 5 == 0 ? 300 : 0;
        s.push_notification(n);
    }
    ASSERT_EQ(s.notifications.size(), MAX_NOTIFICATIONS);
    EXPECT_EQ(s.notifications.front().id, 6u);
    EXPECT_EQ(s.notifications.back().id, 205u);
    EXPECT_EQ(s.unread_notification_count(), 200u);

    // Only marks the notifications as read. They stay in the list, as the size check after
    // open_thread shows.
    s.mark_dm_read(40);
    EXPECT_EQ(s.unread_notification_count(), 100u);
    // open_thread removes the thread's notifications, read or not.
    const size_t in_thread = 40;  // ids 6..205 that are multiples of 5
    s.open_thread(300, 5);
    EXPECT_EQ(s.notifications.size(), MAX_NOTIFICATIONS - in_thread);
    EXPECT_EQ(s.open_thread_id, 300u);
    EXPECT_EQ(s.open_thread_channel_id, 5u);
    // A request for older messages belongs to the open thread, so closing must clear it or it
    // would carry over to the next one.
    s.thread_load_older_requested = true;
    s.close_thread();
    EXPECT_EQ(s.open_thread_id, 0u);
    EXPECT_FALSE(s.thread_load_older_requested);
}

TEST(Typing, EntriesExpireAfterExactly5000Ms) {
    ManualClock clock(1000000);
    AppState s;
    s.own_user_id = 1;
    s.blocked_users.insert(9);
    // A reference into the map. expire_typing erases lists that become empty, so the loop below
    // looks the list up anew instead of using this.
    auto& list = s.channel_typing[3];
    s.note_typing(list, 1, "me");
    s.note_typing(list, 9, "blocked");
    EXPECT_TRUE(list.empty());
    s.note_typing(list, 2, "bob");
    clock.advance_ms(1000);
    s.note_typing(list, 4, "dora");
    s.note_typing(s.thread_typing[8], 2, "bob");
    clock.advance_ms(4000);
    s.note_typing(list, 2, "renamed");  // refreshes bob, keeps his name
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].username, "bob");

    struct Row {
        int64_t advance;
        size_t channel_entries;
        bool thread_list;
    };
    // dora was seen at t+1000, bob at t+5000; the thread entry at t+1000.
    for (const Row r : {Row{1000, 2, true}, Row{1, 1, false}, Row{3999, 1, false}, Row{1, 0, false}}) {
        // An age of 5000 ms still counts as typing and 5001 does not. The first step reaches
        // t+6000, where dora is exactly 5000 old and stays; one more millisecond drops her and the
        // thread entry. Bob, refreshed at t+5000, goes the same way between t+10000 and t+10001.
        clock.advance_ms(r.advance);
        s.expire_typing();
        const size_t n = s.channel_typing.count(3) ? s.channel_typing[3].size() : 0;
        EXPECT_EQ(n, r.channel_entries);
        EXPECT_EQ(s.thread_typing.count(8) != 0, r.thread_list);
    }
    EXPECT_TRUE(s.channel_typing.empty());
}

TEST(Typing, BroadcastFromABlockedUserLeavesNoEmptyList) {
    AppState s;
    s.own_user_id = 1;
    s.blocked_users.insert(9);
    // A blocked user, a broadcast with neither channel nor conversation, and the own user. The
    // handler must not create a list before it knows that there is an entry to put in.
    for (auto [channel, conversation, user] : {std::tuple{3u, 0ull, 9u}, std::tuple{0u, 0ull, 2u}, std::tuple{4u, 0ull, 1u}}) {
        TypingBroadcast b{channel, conversation, user, "x"};
        ByteWriter w;
        b.encode(w);
        s.handle_message(0x0305, w.buffer.data(), w.buffer.size());
    }
    EXPECT_TRUE(s.channel_typing.empty());
    EXPECT_TRUE(s.dm_typing.empty());
    TypingBroadcast b{0, 55, 2, "bob"};
    ByteWriter w;
    b.encode(w);
    s.handle_message(0x0305, w.buffer.data(), w.buffer.size());
    EXPECT_EQ(s.dm_typing[55].size(), 1u);
}

// Up to three names are written out. With five, the first two are named and the other 5 - 2 = 3
// are counted.
TEST(Typing, IndicatorSentence) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{}, ""},
        {{"a"}, "a is typing..."},
        {{"a", "b"}, "a and b are typing..."},
        {{"a", "b", "c"}, "a, b and c are typing..."},
        {{"a", "b", "c", "d", "e"}, "a, b and 3 others are typing..."},
    };
    for (const auto& [names, text] : rows) EXPECT_EQ(typing_indicator_text(names), text);
}

TEST(BoundedLists, RepeatsAreMergedAndTheOldestDropped) {
    ManualClock clock;
    AppState s;
    // The same text again renews the time of the toast already there, so it is shown longer
    // instead of twice.
    s.push_toast("Saved", 0.2f, 0.8f, 0.3f);
    clock.advance_ms(500);
    s.push_toast("Saved", 0.2f, 0.8f, 0.3f);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].created_ms, now_ms());
    for (int i = 0; i < 30; ++i) s.push_toast("t" + std::to_string(i), 1, 0.4f, 0.4f);
    EXPECT_EQ(s.toasts.size(), MAX_TOASTS);
    EXPECT_EQ(s.toasts.back().text, "t29");
    // Pushed around the helper: the frame boundary still keeps the newest MAX_TOASTS.
    for (int i = 0; i < 30; ++i) s.toasts.push_back(Toast{"raw" + std::to_string(i), now_ms(), 1, 1, 1});
    s.begin_frame();
    EXPECT_EQ(s.toasts.size(), MAX_TOASTS);
    EXPECT_EQ(s.toasts.back().text, "raw29");

    // An invite repeats another if inviter and channel match, so 100 invites over i % 3 leave
    // three entries.
    for (uint32_t i = 0; i < 100; ++i) s.add_voice_invite(VoiceInviteBroadcast{.inviter_id = 7, .inviter_name = "eve", .channel_id = i % 3, .channel_name = "room"});
    EXPECT_EQ(s.voice_invites.size(), 3u);
    for (uint32_t i = 0; i < 100; ++i) s.add_voice_invite(VoiceInviteBroadcast{.inviter_id = 7, .inviter_name = "eve", .channel_id = i, .channel_name = "room"});
    EXPECT_EQ(s.voice_invites.size(), MAX_VOICE_INVITES);
    EXPECT_EQ(s.voice_invites.back().channel_id, 99u);

    for (int i = 0; i < 5; ++i) s.add_user_warning(UserWarning{"calm down", 42});
    EXPECT_EQ(s.user_warnings.size(), 1u);
    // The same text with a different second value is a new warning, so these count towards the
    // cap.
    for (int i = 0; i < 50; ++i) s.add_user_warning(UserWarning{"w", i});
    EXPECT_EQ(s.user_warnings.size(), MAX_USER_WARNINGS);

    for (int i = 0; i < 10; ++i) s.queue_sound_play(1, 2);
    EXPECT_EQ(s.sound_play_queue.size(), 10u) << "each repeat is heard";
    for (uint32_t i = 0; i < 100; ++i) s.queue_sound_play(i, 3);
    EXPECT_EQ(s.sound_play_queue.size(), MAX_QUEUED_SOUND_PLAYS);
    EXPECT_EQ(s.sound_play_queue.back().sound_id, 99u);

    // The channel ids run from 0 to 24, and the front being 5 shows that the five oldest were
    // dropped.
    for (uint32_t i = 0; i < 25; ++i) s.add_ephemeral_reply(EphemeralReply{i, "bot", "only you", 0});
    EXPECT_EQ(s.ephemeral_replies.size(), MAX_EPHEMERAL_REPLIES);
    EXPECT_EQ(s.ephemeral_replies.front().channel_id, 5u);
}

}  // namespace
}  // namespace zenth::client::read_state_test

namespace zenth::client::read_state_test {
namespace {

using test::deliver;

TEST(BoundedLists, FloodsFromOtherUsersStayBounded) {
    AppState s;
    // Each round sends an invite for one of 40 channels, an identical warning and a new sound, so
    // the lists are tested against repeats and against distinct entries at once.
    for (int i = 0; i < 1000; ++i) {
        VoiceInviteBroadcast invite;
        invite.channel_id = static_cast<uint32_t>(i % 40);
        invite.inviter_id = 7;
        deliver(s, 0x0506, invite);
        deliver(s, 0x1564, UserWarningBroadcast{"stop", 5});
        deliver(s, 0x0D04, SoundPlayBroadcast{static_cast<uint32_t>(i), 3});
    }
    EXPECT_EQ(s.voice_invites.size(), MAX_VOICE_INVITES);
    EXPECT_EQ(s.user_warnings.size(), 1u);
    EXPECT_EQ(s.sound_play_queue.size(), MAX_QUEUED_SOUND_PLAYS);

    // Local mutes still drop plays before they are queued.
    s.sound_play_queue.clear();
    // Low enough to count as muted although it is not zero, so the next play by user 3 is dropped.
    s.user_sound_volumes[3] = 0.001f;
    deliver(s, 0x0D04, SoundPlayBroadcast{1, 3});
    deliver(s, 0x0D04, SoundPlayBroadcast{1, 0});
    s.soundboard_mute_all = true;
    deliver(s, 0x0D04, SoundPlayBroadcast{2, 0});
    // Of the three plays only the second gets through: the first falls to the volume of user 3,
    // the last to the mute for all.
    ASSERT_EQ(s.sound_play_queue.size(), 1u);
    EXPECT_EQ(s.sound_play_queue[0].user_id, 0u);
}

}  // namespace
}  // namespace zenth::client::read_state_test
