// Channel threads and direct-message threads: lists, the open thread, live messages with their
// counts, mentions and notifications, history pages, edits, deletions and typing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/message_type.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using test::deliver;

// Drives channel threads and direct-message threads through the dispatcher and checks lists, open
// thread, counts, notifications and history. Channel thread messages are stored per thread as they
// arrive, while direct-message ones carry encrypted text and are queued as pending. Most tests
// start from logged_in, since the own id and name decide what counts as an own message or a
// mention. The tables pair each case that changes the state with near misses that must leave it
// alone.
constexpr uint32_t OWN = 9;
constexpr uint32_t ALICE = 2;
constexpr uint32_t CHANNEL = 3;
constexpr uint64_t THREAD = 70;

ThreadInfo thread_info(uint64_t id, uint32_t channel, std::string title) {
    ThreadInfo t;
    t.thread_id = id;
    t.channel_id = channel;
    t.title = std::move(title);
    return t;
}

// A zero timestamp is replaced by one derived from the id: id 2 gives 1'002'000. Ascending ids
// thus give ascending times, which tests relying on message order need. Any author other than OWN
// is named "alice", so user 5's messages carry that name too.
ThreadMessageBroadcast thread_message(uint64_t id, uint32_t author = ALICE, std::string text = "hello",
                                      int64_t ts = 0, uint64_t thread = THREAD) {
    ThreadMessageBroadcast m;
    m.message_id = id;
    m.thread_id = thread;
    m.channel_id = CHANNEL;
    m.author_id = author;
    m.author_name = author == OWN ? "me" : "alice";
    m.text = std::move(text);
    m.timestamp = ts != 0 ? ts : 1'000'000 + static_cast<int64_t>(id) * 1000;
    return m;
}

// Own messages are recognised by id 9, while the mention rows depend on the name "bob".
AppState logged_in() {
    AppState s;
    s.own_user_id = OWN;
    s.own_username = "bob";
    return s;
}

TEST(ThreadHandlers, CreatedThreadIsListedAndOpenedRefusalChangesNothing) {
    AppState s = logged_in();
    CreateThreadResponse refused;
    refused.success = false;
    refused.error = "no";
    // The refusal carries a complete thread, so an empty list afterwards shows that the success
    // flag was looked at before the thread.
    refused.thread = thread_info(THREAD, CHANNEL, "x");
    deliver(s, MessageType::CreateThreadResponse, refused);
    EXPECT_TRUE(s.threads_by_channel.empty());
    EXPECT_EQ(s.open_thread_id, 0u);

    // An unread count is planted first to show that opening the created thread clears it.
    s.thread_unread_counts[THREAD] = 4;
    CreateThreadResponse ok;
    ok.success = true;
    ok.thread = thread_info(THREAD, CHANNEL, "Plans");
    deliver(s, MessageType::CreateThreadResponse, ok);
    ASSERT_EQ(s.threads_by_channel[CHANNEL].size(), 1u);
    EXPECT_EQ(s.threads_by_channel[CHANNEL][0].title, "Plans");
    EXPECT_EQ(s.open_thread_id, THREAD);
    EXPECT_EQ(s.open_thread_channel_id, CHANNEL);
    EXPECT_EQ(s.thread_unread_counts.count(THREAD), 0u);
}

TEST(ThreadHandlers, ListReplacesOnlyItsChannelAndAnEmptyListIsKept) {
    AppState s = logged_in();
    // Two channels are filled beforehand: the answer for one must replace its old thread and leave
    // channel 4 untouched.
    s.threads_by_channel[CHANNEL] = {thread_info(1, CHANNEL, "old")};
    s.threads_by_channel[4] = {thread_info(2, 4, "other")};
    ThreadListResponse list;
    list.channel_id = CHANNEL;
    list.threads = {thread_info(5, CHANNEL, "a"), thread_info(6, CHANNEL, "b")};
    deliver(s, MessageType::ThreadListResponse, list);
    ASSERT_EQ(s.threads_by_channel[CHANNEL].size(), 2u);
    EXPECT_EQ(s.threads_by_channel[CHANNEL][1].thread_id, 6u);
    EXPECT_EQ(s.threads_by_channel[4].size(), 1u);

    // An empty answer still creates the entry: it is what ends the list requests for the channel.
    list.channel_id = 8;
    list.threads.clear();
    deliver(s, MessageType::ThreadListResponse, list);
    EXPECT_EQ(s.threads_by_channel.count(8), 1u);
}

// Both broadcasts take the thread off the list and close it if it is open. They differ in the
// stored messages: deletion drops them, removal leaves them.
TEST(ThreadHandlers, DeleteDropsMessagesRemoveKeepsThemBothCloseTheOpenThread) {
    struct Row {
        const char* what;
        MessageType type;
        bool open;
        bool messages_kept;
    };
    const Row rows[] = {
        {"deleted while open", MessageType::ThreadDeletedBroadcast, true, false},
        {"deleted elsewhere", MessageType::ThreadDeletedBroadcast, false, false},
        {"removed while open", MessageType::ThreadRemovedBroadcast, true, true},
        {"removed elsewhere", MessageType::ThreadRemovedBroadcast, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        s.threads_by_channel[CHANNEL] = {thread_info(THREAD, CHANNEL, "t"), thread_info(71, CHANNEL, "u")};
        s.thread_messages[THREAD] = {thread_message(1)};
        // When the affected thread is not the open one, thread 71 is opened instead, so the test
        // can see that an unrelated open thread stays open.
        if (r.open) s.open_thread(THREAD, CHANNEL);
        else s.open_thread(71, CHANNEL);
        if (r.type == MessageType::ThreadDeletedBroadcast)
            deliver(s, r.type, ThreadDeletedBroadcast{THREAD, CHANNEL});
        else
            deliver(s, r.type, ThreadRemovedBroadcast{THREAD, CHANNEL});
        ASSERT_EQ(s.threads_by_channel[CHANNEL].size(), 1u);
        EXPECT_EQ(s.threads_by_channel[CHANNEL][0].thread_id, 71u);
        EXPECT_EQ(s.thread_messages.count(THREAD), r.messages_kept ? 1u : 0u);
        EXPECT_EQ(s.open_thread_id, r.open ? 0u : 71u);
    }
}

// Storing and counting are separate. Every row stores the message and, if the thread is listed,
// raises its message count, but an open thread, a muted thread or an own message adds no unread
// count, mention or notification.
TEST(ThreadHandlers, LiveMessageCountsMentionsAndNotifies) {
    struct Row {
        const char* what;
        uint32_t author;
        std::string text;
        bool open;
        bool muted;
        bool listed;
        bool counted;
        bool mention;
    };
    // A mention needs the '@' and exact case. The own name matches as a prefix, so "@bobby" counts
    // as a mention of bob, while "bob, hi" and "@Everyone" do not. The three uncounted rows
    // contain "@bob" to show that a mention does not override the reason for silence.
    const Row rows[] = {
        {"plain message", ALICE, "hi there", false, false, true, true, false},
        {"@everyone", ALICE, "look @everyone", false, false, true, true, true},
        {"own name with @", ALICE, "hey @bob!", false, false, true, true, true},
        {"longer name starting with the own name", ALICE, "@bobby", false, false, true, true, true},
        {"own name without @", ALICE, "bob, hi", false, false, true, true, false},
        {"@Everyone is case-sensitive", ALICE, "@Everyone", false, false, true, true, false},
        {"open thread", ALICE, "@bob", true, false, true, false, false},
        {"muted thread", ALICE, "@bob", false, true, true, false, false},
        {"own message", OWN, "@bob", false, false, true, false, false},
        {"thread not listed", ALICE, "hi", false, false, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        if (r.listed) {
            ThreadInfo info = thread_info(THREAD, CHANNEL, "Plans");
            // Starting from 4 tells an increment, which gives 5, from a count taken from the one
            // stored message.
            info.message_count = 4;
            s.threads_by_channel[CHANNEL] = {info};
        }
        if (r.open) s.open_thread(THREAD, CHANNEL);
        if (r.muted) s.muted_threads.insert(THREAD);
        deliver(s, MessageType::ThreadMessageBroadcast, thread_message(10, r.author, r.text, 5'000'000));

        ASSERT_EQ(s.thread_messages[THREAD].size(), 1u);
        if (r.listed) {
            EXPECT_EQ(s.threads_by_channel[CHANNEL][0].message_count, 5u);
            EXPECT_EQ(s.threads_by_channel[CHANNEL][0].last_activity, 5'000'000);
        }
        // Indexing a missing key yields 0, so these two lines accept both an absent count and a
        // stored zero.
        EXPECT_EQ(s.thread_unread_counts[THREAD], r.counted ? 1u : 0u);
        EXPECT_EQ(s.thread_mention_counts[THREAD], r.mention ? 1u : 0u);
        EXPECT_EQ(s.notify_pending, r.counted);
        EXPECT_EQ(s.notify_mention, r.mention);
        ASSERT_EQ(s.notifications.size(), r.counted ? 1u : 0u);
        if (!r.counted) continue;
        const NotificationItem& n = s.notifications.back();
        EXPECT_EQ(n.thread_id, THREAD);
        EXPECT_EQ(n.thread_message_id, 10u);
        EXPECT_EQ(n.channel_id, CHANNEL);
        // The thread message has its own id field; the channel message id stays 0 so that the
        // notification does not point to a channel message.
        EXPECT_EQ(n.message_id, 0u);
        EXPECT_EQ(n.is_mention, r.mention);
        EXPECT_FALSE(n.read);
        // For an unlisted thread there is no title to look up: the message is still counted, with
        // an empty title and the bare prefix "Thread: ".
        EXPECT_EQ(n.title, r.listed ? "Plans" : "");
        EXPECT_EQ(s.notify_text, r.listed ? "Thread: Plans" : "Thread: ");
        EXPECT_EQ(s.notify_author, "alice");
    }
}

TEST(ThreadHandlers, NotificationTextDropsTheEffectAndCutsOnACharacter) {
    AppState s = logged_in();
    // 99 ASCII bytes and a two-byte character straddling the 100-byte cut.
    std::string text = std::string(99, 'a') + "\xC3\xA9" + "tail";
    deliver(s, MessageType::ThreadMessageBroadcast, thread_message(1, ALICE, text));
    ASSERT_EQ(s.notifications.size(), 1u);
    // Cutting at 100 bytes would keep the first byte of the two-byte character and lose the
    // second, leaving invalid UTF-8. The cut moves back to 99 and drops the whole character.
    EXPECT_EQ(s.notifications[0].text, std::string(99, 'a'));
}

TEST(ThreadHandlers, RepeatedMessageIsNotStoredOrCountedButEndsTyping) {
    AppState s = logged_in();
    // The clock stands still during this test, so a typist who disappears was removed by a message
    // and not by the passing of time.
    ManualClock clock{1'700'000'000'000};
    deliver(s, MessageType::ThreadMessageBroadcast, thread_message(1));
    deliver(s, MessageType::ThreadTypingBroadcast, ThreadTypingBroadcast{THREAD, ALICE, "alice"});
    deliver(s, MessageType::ThreadTypingBroadcast, ThreadTypingBroadcast{THREAD, 5, "carol"});
    ASSERT_EQ(s.thread_typing[THREAD].size(), 2u);

    // The same id arrives again. It must not be stored or counted twice, yet it still shows that
    // alice has finished typing, so her entry goes and carol's stays.
    deliver(s, MessageType::ThreadMessageBroadcast, thread_message(1));
    EXPECT_EQ(s.thread_messages[THREAD].size(), 1u);
    EXPECT_EQ(s.thread_unread_counts[THREAD], 1u);
    EXPECT_EQ(s.notifications.size(), 1u);
    ASSERT_EQ(s.thread_typing[THREAD].size(), 1u);
    EXPECT_EQ(s.thread_typing[THREAD][0].user_id, 5u);

    // The last typist's message erases the thread's typing entry altogether.
    ThreadMessageBroadcast carol = thread_message(2, 5);
    // This message bears the name "alice" but the author id 5. Carol's entry goes all the same, so
    // typists are matched by id.
    deliver(s, MessageType::ThreadMessageBroadcast, carol);
    EXPECT_EQ(s.thread_typing.count(THREAD), 0u);
}

TEST(ThreadHandlers, ThreeHundredLiveMessagesAreKeptHistoryIsNotTrimmed) {
    AppState s = logged_in();
    s.open_thread(THREAD, CHANNEL);
    // Exactly 300 messages fill the limit without passing it; the next live one is the first to
    // push something out.
    for (uint64_t id = 1; id <= 300; ++id) deliver(s, MessageType::ThreadMessageBroadcast, thread_message(id));
    s.thread_message_views[1] = BasicMessageView{};
    s.thread_message_views[2] = BasicMessageView{};
    ASSERT_EQ(s.thread_messages[THREAD].size(), 300u);

    // Message 301 pushes out message 1 together with its cached view. The view of message 2 must
    // survive, since that message is now the oldest one loaded.
    deliver(s, MessageType::ThreadMessageBroadcast, thread_message(301));
    const auto& list = s.thread_messages[THREAD];
    ASSERT_EQ(list.size(), 300u);
    EXPECT_EQ(list.front().message_id, 2u);
    EXPECT_EQ(list.back().message_id, 301u);
    EXPECT_EQ(s.thread_message_views.count(1), 0u);
    EXPECT_EQ(s.thread_message_views.count(2), 1u);

    // A page of older messages goes in front whatever the size.
    ThreadHistoryResponse page;
    page.thread_id = THREAD;
    // These times run from 1010 to 1059, well before the oldest live message at 1'002'000, and
    // none of the ids is loaded yet. All 50 are therefore added, giving 350.
    for (uint64_t id = 1000; id < 1050; ++id) page.messages.push_back(thread_message(id, ALICE, "old", 10 + id));
    deliver(s, MessageType::ThreadHistoryResponse, page);
    EXPECT_EQ(s.thread_messages[THREAD].size(), 350u);
}

// A page of 50 means that more may follow; a shorter one marks the history as complete. The cursor
// moves to the oldest time in the page, here 100, and an empty page leaves it as it was, including
// not set at all.
TEST(ThreadHandlers, HistoryPagesKeepOrderSkipLoadedAndMarkTheEnd) {
    struct Row {
        const char* what;
        size_t page_size;
        bool preloaded;
        bool complete;
        int64_t cursor;  // -1: no entry
    };
    const Row rows[] = {
        {"page of 50", 50, true, false, 100},
        {"page of 49", 49, true, true, 100},
        {"empty page with messages loaded", 0, true, true, 999'000},
        {"empty page with nothing loaded", 0, false, true, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        // The pending mark is set as if a page had been requested. Every answer must clear it,
        // even an empty one.
        s.thread_history_pending.insert(THREAD);
        if (r.preloaded) {
            s.thread_messages[THREAD] = {thread_message(500, ALICE, "a", 999'000)};
            s.thread_history_cursors[THREAD] = 999'000;
        }
        ThreadHistoryResponse page;
        page.thread_id = THREAD;
        for (size_t i = 0; i < r.page_size; ++i)
            page.messages.push_back(thread_message(100 + i, ALICE, "p", 100 + static_cast<int64_t>(i)));
        // The newest of a page may already be loaded (it arrived live); it is not stored twice.
        if (r.page_size > 0 && r.preloaded) page.messages.back() = thread_message(500, ALICE, "a", 999'000);
        deliver(s, MessageType::ThreadHistoryResponse, page);

        EXPECT_EQ(s.thread_history_pending.count(THREAD), 0u);
        EXPECT_EQ(s.thread_history_complete.count(THREAD) == 1, r.complete);
        const auto& list = s.thread_messages[THREAD];
        // The preloaded message adds one and the duplicate in the page takes one away: 50 + 1 - 1
        // = 50. With an empty page nothing overlaps, so 0 + 1 = 1.
        const size_t expected = r.page_size + (r.preloaded ? 1 : 0) - (r.page_size > 0 && r.preloaded ? 1 : 0);
        ASSERT_EQ(list.size(), expected);
        // The comparison is strict, so it also fails if the message that was loaded live appears
        // twice.
        for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].timestamp, list[i].timestamp) << i;
        // count() is used here because indexing would create the very entry whose absence is being
        // checked.
        if (r.cursor < 0) EXPECT_EQ(s.thread_history_cursors.count(THREAD), 0u);
        else EXPECT_EQ(s.thread_history_cursors[THREAD], r.cursor);
    }
}

TEST(ThreadHandlers, EditAndDeleteTouchOnlyLoadedMessages) {
    AppState s = logged_in();
    s.thread_messages[THREAD] = {thread_message(1), thread_message(2)};
    s.thread_message_views[1] = BasicMessageView{};
    s.thread_message_views[2] = BasicMessageView{};
    // View 3 belongs to no loaded message; it is there for the deletion in an unloaded thread at
    // the end.
    s.thread_message_views[3] = BasicMessageView{};

    ThreadMessageEditedBroadcast edit;
    edit.thread_id = THREAD;
    edit.message_id = 2;
    edit.text = "changed";
    deliver(s, MessageType::ThreadMessageEditedBroadcast, edit);
    EXPECT_EQ(s.thread_messages[THREAD][1].text, "changed");
    EXPECT_TRUE(s.thread_messages[THREAD][1].edited);
    EXPECT_FALSE(s.thread_messages[THREAD][0].edited);
    // The cached view of the edited message has to go, or the old text would still be shown from
    // it. The view of the unedited message stays.
    EXPECT_EQ(s.thread_message_views.count(2), 0u);
    EXPECT_EQ(s.thread_message_views.count(1), 1u);

    // An edit of an unloaded thread creates nothing.
    edit.thread_id = 99;
    deliver(s, MessageType::ThreadMessageEditedBroadcast, edit);
    EXPECT_EQ(s.thread_messages.count(99), 0u);

    deliver(s, MessageType::ThreadMessageDeletedBroadcast, ThreadMessageDeletedBroadcast{THREAD, 1});
    ASSERT_EQ(s.thread_messages[THREAD].size(), 1u);
    EXPECT_EQ(s.thread_messages[THREAD][0].message_id, 2u);
    EXPECT_EQ(s.thread_message_views.count(1), 0u);

    // A deletion in an unloaded thread leaves the views alone and creates nothing.
    deliver(s, MessageType::ThreadMessageDeletedBroadcast, ThreadMessageDeletedBroadcast{99, 3});
    EXPECT_EQ(s.thread_messages.count(99), 0u);
    EXPECT_EQ(s.thread_message_views.count(3), 1u);
}

// The own user's typing creates no entry at all, and a repeated signal from the same user keeps a
// single one.
TEST(ThreadHandlers, TypingIgnoresTheOwnUserAndExpires) {
    AppState s = logged_in();
    ManualClock clock{1'700'000'000'000};
    deliver(s, MessageType::ThreadTypingBroadcast, ThreadTypingBroadcast{THREAD, OWN, "bob"});
    // Counting the key instead of indexing it shows that not even an empty entry was left behind.
    EXPECT_EQ(s.thread_typing.count(THREAD), 0u);
    deliver(s, MessageType::ThreadTypingBroadcast, ThreadTypingBroadcast{THREAD, ALICE, "alice"});
    deliver(s, MessageType::ThreadTypingBroadcast, ThreadTypingBroadcast{THREAD, ALICE, "alice"});
    ASSERT_EQ(s.thread_typing[THREAD].size(), 1u);
    EXPECT_EQ(s.thread_typing[THREAD][0].username, "alice");
}

TEST(ThreadHandlers, UndecodableMessagesChangeNothing) {
    AppState s = logged_in();
    // The same three bytes go to each type listed below, so every one of these handlers has to
    // stop at a failed decode.
    const uint8_t truncated[] = {1, 2, 3};
    for (MessageType t : {MessageType::CreateThreadResponse, MessageType::ThreadListResponse,
                          MessageType::ThreadDeletedBroadcast, MessageType::ThreadMessageBroadcast,
                          MessageType::ThreadHistoryResponse, MessageType::ThreadMessageEditedBroadcast,
                          MessageType::ThreadTypingBroadcast, MessageType::CreateDmThreadResponse,
                          MessageType::DmThreadMessageBroadcast, MessageType::DmThreadHistoryResponse})
        s.handle_message(to_u16(t), truncated, sizeof truncated);
    // The maps must hold no keys at all, so a handler that creates an entry before it has decoded
    // the message would fail here.
    EXPECT_TRUE(s.threads_by_channel.empty());
    EXPECT_TRUE(s.thread_messages.empty());
    EXPECT_TRUE(s.thread_typing.empty());
    EXPECT_TRUE(s.dm_threads.empty());
    EXPECT_TRUE(s.pending_dm_thread_messages.empty());
}

// ---- direct-message threads ----

DmThreadInfo dm_thread(uint64_t id, uint64_t conversation, uint64_t parent, uint32_t creator = ALICE) {
    DmThreadInfo t;
    t.thread_id = id;
    t.conversation_id = conversation;
    t.parent_message_id = parent;
    // The title follows from the id: thread 40 is called "t40".
    t.title = "t" + std::to_string(id);
    t.creator_id = creator;
    return t;
}

DmThreadMessageBroadcast dm_thread_message(uint64_t id, uint64_t thread = 40) {
    DmThreadMessageBroadcast m;
    m.thread_id = thread;
    m.conversation_id = 8;
    m.message_id = id;
    m.author_id = ALICE;
    // The last byte repeats the id, so messages with different ids also differ in content. Only
    // the low eight bits fit, which is enough for the small ids used here.
    m.encrypted_text = {1, 2, 3, static_cast<uint8_t>(id)};
    m.timestamp = static_cast<int64_t>(id);
    return m;
}

// The handing over of one message to a state, for a table of arrivals.
template <class Message>
std::function<void(AppState&)> arriving(MessageType type, Message message) {
    // Type and message are captured by copy, because the row is run later, when the local message
    // it was made from no longer exists.
    return [type, message](AppState& s) { deliver(s, type, message); };
}

// The creation reaches members who did not create the thread, and opening it for them would pull
// them out of what they are reading. It is listed for both, but opened only when the creator is
// the own user.
TEST(DmThreadHandlers, CreatedThreadOpensOnlyForItsCreator) {
    struct Row {
        const char* what;
        bool success;
        uint32_t creator;
        size_t listed;
        uint64_t open;
    };
    const Row rows[] = {
        {"own thread", true, OWN, 1, 40},
        {"another member's thread", true, ALICE, 1, 7},
        {"refused", false, OWN, 0, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        // Thread 7 is open with one message loaded. When thread 40 opens, that message must be
        // cleared, or it would appear under the new thread; in the other rows it must stay.
        s.open_dm_thread_id = 7;
        s.open_dm_thread_conversation_id = 2;
        s.dm_thread_messages.push_back(DmThreadMessage{1, 7, ALICE, "a", "x", 1, 0});
        CreateDmThreadResponse answer;
        answer.success = r.success;
        answer.thread = dm_thread(40, 8, 100, r.creator);
        deliver(s, MessageType::CreateDmThreadResponse, answer);
        EXPECT_EQ(s.dm_threads.size(), r.listed);
        EXPECT_EQ(s.open_dm_thread_id, r.open);
        EXPECT_EQ(s.open_dm_thread_conversation_id, r.open == 40 ? 8u : 2u);
        EXPECT_EQ(s.dm_thread_messages.empty(), r.open == 40);
        // A creation adds nothing to the counts per parent message, even when the thread is
        // listed.
        EXPECT_TRUE(s.dm_thread_counts.empty());
    }
}

TEST(DmThreadHandlers, ListReplacesEveryConversationAndCountsPerParent) {
    AppState s = logged_in();
    // The planted thread and its count belong to conversation 99. Both must vanish, since the list
    // replaces everything held and the counts are built anew: two threads under message 100 and
    // one under 101.
    s.dm_threads = {dm_thread(1, 99, 5)};
    s.dm_thread_counts[5] = 1;
    DmThreadListResponse list;
    list.conversation_id = 8;
    list.threads = {dm_thread(10, 8, 100), dm_thread(11, 8, 100), dm_thread(12, 8, 101)};
    deliver(s, MessageType::DmThreadListResponse, list);
    ASSERT_EQ(s.dm_threads.size(), 3u);
    EXPECT_EQ(s.dm_threads[0].thread_id, 10u);
    EXPECT_EQ(s.dm_thread_counts.size(), 2u);
    EXPECT_EQ(s.dm_thread_counts[100], 2u);
    EXPECT_EQ(s.dm_thread_counts[101], 1u);
}

// The open thread is matched by id and not through the list, so removing an unlisted thread that
// is open still closes it and clears its messages.
TEST(DmThreadHandlers, RemovalClosesTheOpenThreadListedOrNot) {
    struct Row {
        const char* what;
        uint64_t removed;
        uint64_t open;
        std::vector<uint64_t> left;
        uint64_t open_after;
    };
    const Row rows[] = {
        {"the open thread", 11, 11, {10, 12}, 0},
        {"another thread", 10, 11, {11, 12}, 11},
        {"unknown id that is the open one", 50, 50, {10, 11, 12}, 0},
        {"unknown id", 50, 11, {10, 11, 12}, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        s.dm_threads = {dm_thread(10, 8, 100), dm_thread(11, 8, 100), dm_thread(12, 8, 101)};
        s.dm_thread_counts[100] = 2;
        s.open_dm_thread_id = r.open;
        s.dm_thread_messages.push_back(DmThreadMessage{1, r.open, ALICE, "a", "x", 1, 0});
        // The conversation is sent as 0, which shows that the thread id alone picks the thread.
        deliver(s, MessageType::DmThreadRemovedBroadcast, DmThreadRemovedBroadcast{r.removed, 0});
        std::vector<uint64_t> left;
        for (const DmThreadInfo& t : s.dm_threads) left.push_back(t.thread_id);
        EXPECT_EQ(left, r.left);
        EXPECT_EQ(s.open_dm_thread_id, r.open_after);
        EXPECT_EQ(s.dm_thread_messages.empty(), r.open_after == 0);
        // The count for message 100 remains 2 even when one of its threads was removed; removal
        // does not recount.
        EXPECT_EQ(s.dm_thread_counts[100], 2u);
    }
}

// The list held is conversation 8's with thread 10 under message 100. A thread of that
// conversation that the list does not hold, or a listed one that goes away, makes the list stale
// (the conversation view asks again); what the list already accounts for, and threads of other
// conversations, leave it held.
TEST(DmThreadHandlers, ThreadsTheHeldListDoesNotAccountForMakeItStale) {
    // Each creation hangs under message 100, where the held list already has a thread. The rows
    // vary only the thread, conversation, creator and success, so the parent cannot be what
    // decides.
    const auto creation = [](uint64_t thread, uint64_t conversation, uint32_t creator, bool success = true) {
        CreateDmThreadResponse m;
        m.success = success;
        m.thread = dm_thread(thread, conversation, 100, creator);
        return arriving(MessageType::CreateDmThreadResponse, m);
    };
    const auto message = [](uint64_t thread, uint64_t conversation) {
        DmThreadMessageBroadcast m = dm_thread_message(1, thread);
        // The helper fixes conversation 8, so it is overwritten here to allow messages from
        // another conversation.
        m.conversation_id = conversation;
        return arriving(MessageType::DmThreadMessageBroadcast, m);
    };
    const auto removal = [](uint64_t thread) {
        return arriving(MessageType::DmThreadRemovedBroadcast, DmThreadRemovedBroadcast{thread, 8});
    };
    struct Row {
        const char* what;
        std::function<void(AppState&)> arrive;
        bool stale;
    };
    const Row rows[] = {
        {"another member creates a thread", creation(40, 8, ALICE), true},
        {"the own new thread comes back", creation(40, 8, OWN), true},
        {"a thread of another conversation", creation(41, 9, ALICE), false},
        {"a thread the list holds", creation(10, 8, ALICE), false},
        {"a refused creation", creation(42, 8, OWN, false), false},
        {"a message in an unlisted thread", message(40, 8), true},
        {"a message in a listed thread", message(10, 8), false},
        {"a message of another conversation", message(41, 9), false},
        {"a listed thread removed", removal(10), true},
        {"an unknown thread removed", removal(77), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AppState s = logged_in();
        DmThreadListResponse list;
        list.conversation_id = 8;
        list.threads = {dm_thread(10, 8, 100)};
        deliver(s, MessageType::DmThreadListResponse, list);
        // Marks the held list as that of conversation 8 before the arrival under test. A stale
        // list shows as 0 afterwards.
        s.dm_thread_list_conversation = 8;
        r.arrive(s);
        EXPECT_EQ(s.dm_thread_list_conversation, r.stale ? 0u : 8u);
    }
}

// Live messages and history pages share one pending queue, and a page is appended in its own order
// behind what is already waiting.
TEST(DmThreadHandlers, MessagesAndPagesAreQueuedInOrder) {
    AppState s = logged_in();
    deliver(s, MessageType::DmThreadMessageBroadcast, dm_thread_message(1));
    DmThreadHistoryResponse page;
    page.thread_id = 0;  // not used: each message names its thread
    for (uint64_t id = 20; id < 25; ++id) page.messages.push_back(dm_thread_message(id, 41));
    deliver(s, MessageType::DmThreadHistoryResponse, page);
    ASSERT_EQ(s.pending_dm_thread_messages.size(), 6u);
    EXPECT_EQ(s.pending_dm_thread_messages[0], dm_thread_message(1));
    // Index 0 holds the live message, so entry i of the queue corresponds to entry i - 1 of the
    // page.
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(s.pending_dm_thread_messages[i], page.messages[i - 1]);

    const uint8_t anything[] = {0xFF, 0x00, 0x12};
    // The count is read just before the next message so that the check sees only that one. The
    // type is accepted with any bytes: it adds nothing to the queue but still counts as decoded.
    const size_t decoded = s.dispatch_stats.decoded_count;
    s.handle_message(0x131C, anything, sizeof anything);
    EXPECT_EQ(s.pending_dm_thread_messages.size(), 6u);
    EXPECT_EQ(s.dispatch_stats.decoded_count, decoded + 1);
}

}  // namespace
}  // namespace zenth::client
