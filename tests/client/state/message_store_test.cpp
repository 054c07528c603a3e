// The bounded channel and conversation stores, their history cursors, and the display caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"

namespace zenth::client {
namespace {

constexpr uint32_t kOwn = 1;
constexpr uint32_t kOther = 2;
constexpr uint32_t kChannel = 10;

// The timestamp is 1000 plus the id. The cursor checks below rely on this: a store whose oldest
// message is id 8 has its history cursor at 1008.
TextMessageBroadcast msg(uint64_t id, uint32_t channel = kChannel, uint32_t author = kOther, std::string text = "hi") {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = channel;
    m.author_id = author;
    m.author_name = author == kOwn ? "me" : "bob";
    m.text = std::move(text);
    m.timestamp = 1000 + static_cast<int64_t>(id);
    return m;
}

// A ts of 0 stands for the default of 5000 plus the id, so dm(2) is stamped 5002.
DmMessage dm(uint64_t id, uint64_t conversation = 77, uint32_t sender = kOther, int64_t ts = 0) {
    DmMessage m;
    m.message_id = id;
    m.conversation_id = conversation;
    m.sender_id = sender;
    m.content = "yo";
    m.timestamp = ts ? ts : 5000 + static_cast<int64_t>(id);
    return m;
}

// Both ends are included and ids ascend, oldest first: page(8, 11) gives four messages. If first
// is greater than last, the page is empty.
std::vector<TextMessageBroadcast> page(uint64_t first, uint64_t last) {
    std::vector<TextMessageBroadcast> out;
    for (uint64_t id = first; id <= last; ++id) out.push_back(msg(id));
    return out;
}

// A logged-in user looking at another channel than kChannel.
struct Store : ::testing::Test {
    AppState s;
    // Channel 99 is the open one, so a message to kChannel arrives unseen unless a test switches
    // the current channel.
    void SetUp() override {
        s.own_user_id = kOwn;
        s.own_username = "me";
        s.mention_token = "@me";
        s.current_channel_id = 99;
        s.channels.resize(1);
        s.channels[0].id = kChannel;
        s.channels[0].name = "general";
    }
    std::vector<uint64_t> ids(uint32_t channel = kChannel) {
        std::vector<uint64_t> out;
        for (const auto& m : s.channel_messages[channel]) out.push_back(m.message_id);
        return out;
    }
};

TEST_F(Store, DuplicateLiveMessageChangesNothing) {
    // The second argument is false for a message arriving live and true for one loaded from
    // history; the tests on counting and alerting use live ones.
    s.add_channel_message(msg(5), false);
    s.channel_typing[kChannel].push_back(TypingEntry{3, "carol", 1});
    // The repeated id has to be recognised before anything is counted. Otherwise the unread count
    // and the notification list would both reach 2.
    s.add_channel_message(msg(5), false);
    EXPECT_EQ(s.channel_messages[kChannel].size(), 1u);
    EXPECT_EQ(s.unread_counts[kChannel], 1u);
    EXPECT_EQ(s.notifications.size(), 1u);
    EXPECT_EQ(s.channel_typing[kChannel].size(), 1u);
}

TEST_F(Store, LiveMessageCountsNotifiesAndClearsTheAuthorsTypingEntry) {
    s.channel_typing[kChannel] = {TypingEntry{kOther, "bob", 1}};
    // The text holds the mention token, so one message raises the unread count, the mention count
    // and the notification's mention flag together.
    s.add_channel_message(msg(5, kChannel, kOther, "hey @me look"), false);
    EXPECT_EQ(s.unread_counts[kChannel], 1u);
    EXPECT_EQ(s.mention_counts[kChannel], 1u);
    ASSERT_EQ(s.notifications.size(), 1u);
    const NotificationItem& n = s.notifications.back();
    EXPECT_EQ(n.id, 1u);
    EXPECT_EQ(s.next_notification_id, 2u);
    EXPECT_EQ(n.message_id, 5u);
    EXPECT_TRUE(n.is_mention);
    EXPECT_FALSE(n.read);
    EXPECT_TRUE(s.notify_pending);
    EXPECT_TRUE(s.notify_mention);
    EXPECT_EQ(s.notify_channel_name, "general");
    // Bob's was the only typing entry, and the channel's own entry goes with it; an empty list
    // left behind would still be counted here.
    EXPECT_EQ(s.channel_typing.count(kChannel), 0u);
}

TEST_F(Store, AlertsFollowMutedAndMentionOnlyChannels) {
    struct Row {
        const char* text;
        bool muted, mention_only;
        bool alert, mention_flag;
    };
    // Muting outranks a mention: even "@everyone" raises no alert in a muted channel. In a
    // mention-only channel the mention alerts and the plain text does not.
    const Row rows[] = {
        {"@everyone hello", false, true, true, true},
        {"plain", false, true, false, false},
        {"@everyone hello", true, false, false, false},
        {"plain", false, false, true, false},
    };
    for (const Row& r : rows) {
        // Alert flags and counters accumulate, so each row starts from a state of its own.
        AppState t;
        t.own_user_id = kOwn;
        t.own_username = "me";
        t.current_channel_id = 99;
        if (r.muted) t.muted_channels.insert(kChannel);
        if (r.mention_only) t.mention_only_channels.insert(kChannel);
        t.add_channel_message(msg(1, kChannel, kOther, r.text), false);
        EXPECT_EQ(t.notify_pending, r.alert) << r.text;
        EXPECT_EQ(t.notify_mention, r.mention_flag) << r.text;
        // Counted and listed even when silenced.
        EXPECT_EQ(t.unread_counts[kChannel], 1u);
        EXPECT_EQ(t.notifications.size(), 1u);
    }
}

TEST_F(Store, CurrentChannelScrollsOrCountsNewBelowWithoutNotifying) {
    s.current_channel_id = kChannel;
    // With the list scrolled up, another user's message is counted as new below the view and does
    // not move the list.
    s.channel_at_bottom = false;
    s.add_channel_message(msg(1), false);
    EXPECT_EQ(s.channel_new_below, 1u);
    EXPECT_FALSE(s.scroll_to_bottom);
    EXPECT_TRUE(s.notifications.empty());
    // Stricter than reading a count of 0: even an entry holding zero would fail.
    EXPECT_TRUE(s.unread_counts.empty());

    // An own message always brings the list to the bottom and is not counted as new, so
    // channel_new_below stays at 1.
    s.add_channel_message(msg(2, kChannel, kOwn), false);
    EXPECT_TRUE(s.scroll_to_bottom);
    EXPECT_EQ(s.channel_new_below, 1u);

    // The same channel behind an open conversation counts as unseen.
    s.open_dm_id = 5;
    s.add_channel_message(msg(3), false);
    EXPECT_EQ(s.unread_counts[kChannel], 1u);
}

// The channel on screen is seen as messages arrive only while the user looks at the window: away
// from it (unfocused or hidden) a message counts, is listed and alerts as in any other channel,
// while the list still follows it to the bottom.
TEST_F(Store, ChannelOnScreenAlertsWhileTheWindowIsAway) {
    struct Row {
        const char* what;
        bool in_view;
        const char* text;
        uint32_t unread, mentions;
        bool alert, mention_alert;
    };
    const Row rows[] = {
        {"mention, looking", true, "hey @me", 0, 0, false, false},
        {"mention, away", false, "hey @me", 1, 1, true, true},
        {"plain message, away", false, "hello", 1, 0, true, false},
        {"plain message, looking", true, "hello", 0, 0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState t;
        t.own_user_id = kOwn;
        t.own_username = "me";
        t.current_channel_id = kChannel;
        t.window_in_view = r.in_view;
        t.add_channel_message(msg(1, kChannel, kOther, r.text), false);
        EXPECT_EQ(t.unread_counts[kChannel], r.unread);
        EXPECT_EQ(t.mention_counts[kChannel], r.mentions);
        // Every message counted as unread is also listed once, so the unread column gives the
        // expected number of notifications too.
        EXPECT_EQ(t.notifications.size(), r.unread);
        EXPECT_EQ(t.notify_pending, r.alert);
        EXPECT_EQ(t.notify_mention, r.mention_alert);
        EXPECT_TRUE(t.scroll_to_bottom) << "the list at its bottom follows the message";
    }
}

TEST_F(Store, NotificationPreviewIsCutOnACharacterBoundary) {
    // 99 letters put the two-byte character on bytes 100 and 101. A cut at 100 bytes would split
    // it, so the preview ends after 99. The effect prefix "rainbow:" is taken off before
    // measuring; otherwise its 8 bytes would use up part of the limit.
    std::string text(99, 'a');
    text += "\xC3\xA9tail";  // a two-byte character across byte 100
    s.add_channel_message(msg(1, kChannel, kOther, "rainbow:" + text), false);
    EXPECT_EQ(s.notifications.back().text, std::string(99, 'a'));
    // Each character here has three bytes. A limit of 4 has room for one of them, and the fourth
    // byte, which would begin the second, is left out.
    EXPECT_EQ(utf8_prefix("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
    EXPECT_EQ(utf8_prefix("abc", 3), "abc");
    EXPECT_EQ(utf8_prefix("abc", 0), "");
}

TEST_F(Store, The501stMessageEvictsTheOldestAndMovesTheCursor) {
    // Exactly fills the store, so nothing is evicted yet and the cursor stands at 1001, the
    // timestamp of message 1.
    for (uint64_t id = 1; id <= 500; ++id) s.add_channel_message(msg(id), true);
    s.message_view(s.channel_messages[kChannel].front());
    // Marks the history as fully loaded. The eviction has to take this mark away, because message
    // 1 is then missing here and paging back must be possible again.
    s.history_complete_channels.insert(kChannel);
    EXPECT_EQ(s.history_cursors[kChannel], 1001);

    s.add_channel_message(msg(501), true);
    EXPECT_EQ(s.channel_messages[kChannel].size(), 500u);
    EXPECT_EQ(s.channel_messages[kChannel].front().message_id, 2u);
    // The next older page starts at the oldest kept message, so message 1 can be fetched again.
    EXPECT_EQ(s.history_cursors[kChannel], 1002);
    EXPECT_EQ(s.history_complete_channels.count(kChannel), 0u);
    // The evicted view goes at the frame boundary, not under a reference handed out this frame.
    EXPECT_EQ(s.message_views.count(1), 1u);
    s.begin_frame();
    EXPECT_EQ(s.message_views.count(1), 0u);
}

TEST_F(Store, HistoryPageCompletionAndDeduplication) {
    struct Row {
        size_t got;
        uint16_t requested;
        bool complete;
    };
    // A page shorter than requested means that the start of the history is reached: 49 of 50, or
    // none at all. A full page of 50 leaves it open.
    for (const Row r : {Row{49, 50, true}, Row{50, 50, false}, Row{0, 50, true}}) {
        AppState t;
        t.add_channel_message(msg(100), true);
        // Builds the page that ends just before the held message 100: for 49 messages it runs from
        // 51 to 99, for 50 from 50 to 99.
        std::vector<TextMessageBroadcast> older = r.got ? page(100 - r.got, 99) : std::vector<TextMessageBroadcast>{};
        t.prepend_channel_history(kChannel, older, r.requested);
        EXPECT_EQ(t.history_complete_channels.count(kChannel) != 0, r.complete) << r.got;
        EXPECT_EQ(t.channel_messages[kChannel].size(), r.got + 1);
    }
    s.add_channel_message(msg(10), true);
    s.add_channel_message(msg(11), true);
    // The page overlaps the two messages already held. Ids 10 and 11 must not appear twice, and
    // the cursor moves to message 8.
    s.prepend_channel_history(kChannel, page(8, 11), 50);
    EXPECT_EQ(ids(), (std::vector<uint64_t>{8, 9, 10, 11}));
    EXPECT_EQ(s.history_cursors[kChannel], 1008);
}

TEST_F(Store, PagingBackTrimsTheNewestAndRefillsThemAtTheBottom) {
    s.current_channel_id = kChannel;
    for (uint64_t id = 1001; id <= 1500; ++id) s.add_channel_message(msg(id), true);
    // 50 older messages on top of 500 exceed the limit, so the 50 newest, 1451 to 1500, are
    // dropped. The older end stays, since the user is reading there, and the refill point becomes
    // 1450, the newest message before the gap.
    s.prepend_channel_history(kChannel, page(951, 1000), 50);
    EXPECT_EQ(s.channel_messages[kChannel].size(), 500u);
    EXPECT_EQ(s.channel_messages[kChannel].back().message_id, 1450u);
    EXPECT_EQ(s.history_cursors[kChannel], 1000 + 951);
    EXPECT_EQ(s.catch_up_after_id(kChannel), 1450u);

    // Still scrolled up: nothing is asked for.
    s.channel_at_bottom = false;
    s.begin_frame();
    EXPECT_TRUE(s.catch_up_channels.empty());
    // A live message arriving meanwhile does not move the refill point past the gap.
    s.add_channel_message(msg(1600), false);
    EXPECT_EQ(s.catch_up_after_id(kChannel), 1450u);

    s.channel_at_bottom = true;
    s.begin_frame();
    EXPECT_EQ(s.catch_up_channels.count(kChannel), 1u);
    // Stands for the request being sent. The next frame must not ask again before an answer has
    // come.
    s.catch_up_channels.clear();
    s.begin_frame();
    EXPECT_TRUE(s.catch_up_channels.empty()) << "asked once while the request is in flight";

    // The refill arrives in two pages; the second says nothing newer is left.
    MessagesSinceResponse first{kChannel, page(1451, 1500), true, 0};
    ByteWriter w1;
    first.encode(w1);
    s.handle_message(0x0324, w1.buffer.data(), w1.buffer.size());
    // The first page reached 1500 and announced more, so the channel is queued for another request
    // that starts from there.
    EXPECT_EQ(s.catch_up_after_id(kChannel), 1500u);
    EXPECT_EQ(s.catch_up_channels.count(kChannel), 1u);
    MessagesSinceResponse last{kChannel, {}, false, 0};
    ByteWriter w2;
    last.encode(w2);
    s.handle_message(0x0324, w2.buffer.data(), w2.buffer.size());
    // With nothing left to fetch the gap is closed, and the refill point moves on to the newest
    // message held, the live 1600.
    EXPECT_EQ(s.catch_up_after_id(kChannel), 1600u);
    // Kept in id order: the refilled messages sit before the live one.
    EXPECT_EQ(s.channel_messages[kChannel].back().message_id, 1600u);
    EXPECT_EQ(s.channel_messages[kChannel][s.channel_messages[kChannel].size() - 2].message_id, 1500u);
}

TEST_F(Store, DmStoreDeduplicatesByNonZeroIdAndBoundsTheList) {
    s.open_dm_id = 77;
    s.dm_at_bottom = false;
    // Of these four, the repeated id 1 is dropped, but both messages with id 0 are kept, because 0
    // does not identify a message. Three are stored and three counted as new.
    s.append_dm_message(dm(1));
    s.append_dm_message(dm(1));
    s.append_dm_message(dm(0));
    s.append_dm_message(dm(0));
    EXPECT_EQ(s.dm_messages[77].size(), 3u);
    EXPECT_EQ(s.dm_new_below, 3u);
    s.append_dm_message(dm(2, 77, kOwn));
    EXPECT_TRUE(s.scroll_to_bottom);

    AppState t;
    for (uint64_t id = 1; id <= 501; ++id) t.append_dm_message(dm(id));
    EXPECT_EQ(t.dm_messages[77].size(), 500u);
    EXPECT_EQ(t.dm_messages[77].front().message_id, 2u);
    // Message 1 was evicted, so the cursor stands at the timestamp of message 2, 5000 + 2.
    EXPECT_EQ(t.dm_history_cursors[77], 5002);
}

TEST_F(Store, DmHistoryPagesSkipKnownMessages) {
    s.append_dm_message(dm(10, 77, kOther, 900));
    s.append_dm_message(dm(0, 77, kOther, 950));
    std::vector<DmMessage> older = {dm(0, 77, kOther, 950), dm(0, 77, kOther, 940), dm(9, 77), dm(10, 77)};
    // Id 10 is known by its id, and the id 0 message stamped 950 by its timestamp, as it matches a
    // held one. The other two go in front in page order, not sorted by time: 940, then id 9 with
    // its later stamp.
    s.prepend_dm_history(77, older, 4);
    ASSERT_EQ(s.dm_messages[77].size(), 4u);
    EXPECT_EQ(s.dm_messages[77][0].timestamp, 940);
    EXPECT_EQ(s.dm_messages[77][1].message_id, 9u);
    // Four messages came for four requested, so the history is not complete, although only two of
    // them were new. The page is judged by what arrived, not by what was kept.
    EXPECT_EQ(s.dm_history_complete.count(77), 0u);
    // An empty page marks the conversation complete without creating an empty message list for it.
    s.prepend_dm_history(88, {}, 20);
    EXPECT_EQ(s.dm_history_complete.count(88), 1u);
    EXPECT_EQ(s.dm_messages.count(88), 0u);
}

TEST_F(Store, MessageViewResolvesEffectsMentionsRepliesAndLinks) {
    struct Row {
        std::string text;
        std::vector<std::string> links;
    };
    // The rows cover closing punctuation being cut off, a minimum length of 10 bytes, links inside
    // spoiler bars being left out and an upper limit of three links.
    const Row rows[] = {
        {"see (https://example.org/a).", {"https://example.org/a"}},
        {"http://a.b more", {"http://a.b"}},  // exactly 10 bytes
        {"http://a b", {}},                    // 8 bytes
        {"||https://secret.example|| https://open.example", {"https://open.example"}},
        {"http://one.example http://two.example http://three.example http://four.example",
         {"http://one.example", "http://two.example", "http://three.example"}},
        {"<https://x.example/path>]", {"https://x.example/path"}},
    };
    uint64_t id = 1;
    for (const Row& r : rows) {
        // Views are cached by message id, so each row gets a new one; with a reused id the first
        // row's links could come back.
        const MessageView& v = s.message_view(msg(id++, kChannel, kOther, r.text));
        EXPECT_EQ(v.links, r.links) << r.text;
    }

    TextMessageBroadcast reply = msg(50, kChannel, kOther, "rainbow:hello @everyone");
    reply.reply_to_id = 4;
    reply.reply_text = "yellow:quoted";
    const MessageView& v = s.message_view(reply);
    // The effect prefix is removed from the shown text and, below, from the quoted reply as well,
    // while the effect itself is kept as a number.
    EXPECT_EQ(v.display_text, "hello @everyone");
    EXPECT_NE(v.effect, 0);
    EXPECT_TRUE(v.mentions_me);
    EXPECT_EQ(v.reply_preview, "quoted");
    EXPECT_EQ(v.signature_check, -1);

    // Without a logged-in user there is nobody to mention, so even "@everyone" does not count.
    AppState anonymous;
    EXPECT_FALSE(anonymous.message_view(msg(1, kChannel, kOther, "@everyone")).mentions_me);
}

TEST_F(Store, ViewCachesAreEmptiedOnlyAtTheFrameBoundary) {
    // Goes one entry over the limit within a single frame. The cache may grow past it until
    // begin_frame, because views are handed out by reference and emptying it earlier would leave
    // held ones dangling.
    for (uint64_t id = 1; id <= MAX_VIEW_CACHE_ENTRIES + 1; ++id) s.message_view(msg(id));
    const MessageView& held = s.message_view(msg(1));
    s.message_view(msg(MAX_VIEW_CACHE_ENTRIES + 2));  // would have emptied the cache mid-frame
    EXPECT_EQ(held.display_text, "hi");
    // The repeated lookup of message 1 added nothing, so the entries are ids 1 to the limit plus
    // 2.
    EXPECT_EQ(s.message_views.size(), MAX_VIEW_CACHE_ENTRIES + 2);
    s.begin_frame();
    EXPECT_TRUE(s.message_views.empty());
}

TEST_F(Store, RowHeightsDependOnTheLayoutTheyWereMeasuredFor) {
    const TextMessageBroadcast m = msg(3);
    // A height of 0 means that none is known for this layout.
    EXPECT_EQ(s.cached_row_height(3, 400, 16), 0);
    s.store_row_height(m, 400, 16, 42);
    s.store_row_estimate(m, 400, 16, 40);
    struct Row {
        float width, font;
        float expected;
    };
    // Stored for width 400 and font 16. A width off by 0.5 or by exactly 1 still matches, one off
    // by 1.5 does not; for the font 0.05 is accepted and 0.2 is not.
    for (const Row r : {Row{400.5f, 16, 42}, Row{401.5f, 16, 0}, Row{399, 16, 42}, Row{400, 16.05f, 42},
                        Row{400, 16.2f, 0}}) {
        EXPECT_EQ(s.cached_row_height(3, r.width, r.font), r.expected) << r.width << " " << r.font;
    }
    // Measured height and estimate are held side by side: storing 40 as the estimate left the
    // measured 42 untouched.
    EXPECT_EQ(s.cached_row_estimate(3, 400, 16), 40);

    // Id 0 can belong to several messages, so a height stored under it would be shared among them;
    // nothing is cached for it.
    s.store_dm_row_height(dm(0), 400, 16, 30);
    EXPECT_TRUE(s.dm_message_views.empty());
    s.store_dm_row_height(dm(4), 400, 16, 30);
    EXPECT_EQ(s.cached_dm_row_height(4, 400, 16), 30);

    ThreadMessageBroadcast t;
    t.message_id = 8;
    t.text = "thread";
    s.store_thread_row_estimate(t, 300, 14, 22);
    EXPECT_EQ(s.cached_thread_row_estimate(8, 300, 14), 22);
    // An estimate must not pass for a measurement, so the measured height of the thread message is
    // still unknown.
    EXPECT_EQ(s.cached_thread_row_height(8, 300, 14), 0);
}

}  // namespace
}  // namespace zenth::client
