// The local direct-message history database: schema, migration, queries, ids as signed 64-bit
// integers, previews, notes, the creator's group keys, and a closed store. The sqlite3 command-line
// program reads the files back as an outside check of what is on disk.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/chat/dm_history.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::TempDir;

DmMessage msg(uint64_t id, uint64_t conv, int64_t ts, const std::string& content, uint32_t sender = 7,
              uint64_t reply = 0) {
    DmMessage m;
    m.message_id = id;
    m.conversation_id = conv;
    m.sender_id = sender;
    m.sender_username = "user" + std::to_string(sender);
    m.content = content;
    m.timestamp = ts;
    m.reply_to_id = reply;
    return m;
}

bool have_sqlite_cli() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

std::string cli(const std::string& db, const std::string& sql) {
    return zenth::test::command_output("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

class DmHistoryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string base = dir.file("alice@host_7000");
    std::string path = base + "_dm_history.db";
    DmHistory h;
};

TEST_F(DmHistoryTest, ClosedStoreDoesNothing) {
    EXPECT_FALSE(h.is_open());
    EXPECT_FALSE(h.store_message(msg(1, 1, 1, "x")));
    EXPECT_FALSE(h.store_conversation(DmConversation{}));
    EXPECT_TRUE(h.load_conversations().empty());
    EXPECT_TRUE(h.load_recent_messages(1, 10).empty());
    EXPECT_TRUE(h.load_messages_before(1, 100, 10).empty());
    EXPECT_EQ(h.add_note("n", 1), 0);
    EXPECT_FALSE(h.delete_note(1));
    EXPECT_TRUE(h.load_notes(10).empty());
    EXPECT_TRUE(h.load_own_group_keys().empty());
    EXPECT_FALSE(h.keep_sealed_box(1, 1, {1, 2, 3}));
    EXPECT_FALSE(h.drop_sealed_box(1));
    EXPECT_FALSE(h.store_opened(1, 1, "x"));
    EXPECT_TRUE(h.load_sealed_messages().empty());
    EXPECT_FALSE(h.begin());

    // A failed open leaves it closed too.
    EXPECT_FALSE(h.open(dir.file("missing/folder/x")));
    EXPECT_FALSE(h.is_open());
    EXPECT_FALSE(h.store_message(msg(1, 1, 1, "x")));
}

TEST_F(DmHistoryTest, FileIsOwnerOnly) {
    ASSERT_TRUE(h.open(base));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file left readable by others is narrowed on the next open.
    h.close();
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(h.open(base));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DmHistoryTest, MessagesRoundTripWithFullU64Ids) {
    ASSERT_TRUE(h.open(base));
    const uint64_t big = 0xFFFFFFFFFFFFFFF0ull;  // negative as a signed 64-bit integer
    EXPECT_TRUE(h.store_message(msg(big, big - 1, 1000, "first")));
    // The same id again keeps the first row.
    EXPECT_TRUE(h.store_message(msg(big, big - 1, 2000, "second")));
    const auto out = h.load_recent_messages(big - 1, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message_id, big);
    EXPECT_EQ(out[0].conversation_id, big - 1);
    EXPECT_EQ(out[0].content, "first");
    EXPECT_EQ(out[0].timestamp, 1000);
}

TEST_F(DmHistoryTest, RecentAndOlderPages) {
    ASSERT_TRUE(h.open(base));
    std::vector<DmMessage> batch;
    for (int i = 1; i <= 150; ++i) batch.push_back(msg(static_cast<uint64_t>(i), 5, 1000 + i, "m" + std::to_string(i)));
    batch.push_back(msg(999, 6, 5000, "other conversation"));
    batch.push_back(msg(1, 5, 1, "a repeated id keeps the first row"));
    EXPECT_EQ(h.store_messages(batch), batch.size());

    const auto recent = h.load_recent_messages(5, 100);
    ASSERT_EQ(recent.size(), 100u);
    EXPECT_EQ(recent.front().content, "m51");
    EXPECT_EQ(recent.back().content, "m150");

    // The boundary timestamp itself is excluded.
    const auto older = h.load_messages_before(5, 1051, 50);
    ASSERT_EQ(older.size(), 50u);
    EXPECT_EQ(older.front().content, "m1");
    EXPECT_EQ(older.back().content, "m50");
    EXPECT_TRUE(h.load_messages_before(5, 1001, 50).empty());
}

TEST_F(DmHistoryTest, ReplyPreviewsRebuiltFromTheSamePage) {
    ASSERT_TRUE(h.open(base));
    // A locally filed sent message (id 0) is stored under its timestamp and found by it.
    h.store_message(msg(0, 1, 1700000000123, "sent locally", 1));
    // 85 bytes with a two-byte character across the 80-byte cut.
    const std::string parent_text = std::string(79, 'a') + "\xC3\xA9" + "tail";
    h.store_message(msg(10, 1, 1700000000200, parent_text, 2));
    h.store_message(msg(11, 1, 1700000000300, "re: local", 2, 1700000000123));
    h.store_message(msg(12, 1, 1700000000400, "re: parent", 1, 10));
    h.store_message(msg(13, 1, 1700000000500, "re: gone", 1, 424242));

    const auto out = h.load_recent_messages(1, 10);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].message_id, 1700000000123u);
    EXPECT_EQ(out[2].reply_sender, "user1");
    EXPECT_EQ(out[2].reply_text, "sent locally");
    EXPECT_EQ(out[3].reply_sender, "user2");
    EXPECT_EQ(out[3].reply_text, std::string(79, 'a'));  // never half a character
    EXPECT_TRUE(out[4].reply_sender.empty());
    // Older pages carry no previews.
    const auto older = h.load_messages_before(1, 1700000000500, 10);
    ASSERT_EQ(older.size(), 4u);
    EXPECT_TRUE(older[3].reply_text.empty());
}

TEST_F(DmHistoryTest, LocalCopyReplacedByServerCopy) {
    ASSERT_TRUE(h.open(base));
    h.store_message(msg(0, 3, 5000, "hello", 1));
    h.store_message(msg(0, 4, 5001, "other conversation", 1));
    DmMessage server = msg(77, 3, 5000, "hello", 1);
    EXPECT_TRUE(h.replace_local_copy(server));
    auto out = h.load_recent_messages(3, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message_id, 77u);
    EXPECT_EQ(h.load_recent_messages(4, 10).size(), 1u);
    // Without a local copy it is an ordinary store.
    EXPECT_TRUE(h.replace_local_copy(msg(78, 3, 6000, "from another device", 1)));
    EXPECT_EQ(h.load_recent_messages(3, 10).size(), 2u);
}

// A message that did not open keeps its mark and, while the sealed store holds it, its box, across
// a reopen of the file; once it opens it takes its text and loses both. Only the mark says whether a
// row opened: a message that says the placeholder's text is an opened message like any other.
TEST_F(DmHistoryTest, UnopenedMessagesKeepTheirMarkAndBoxUntilTheyOpen) {
    ASSERT_TRUE(h.open(base));
    const uint64_t big = 0xFFFFFFFFFFFFFF00ull;  // negative as a signed 64-bit integer
    DmMessage sealed = msg(big, 4, 1000, "[decryption failed]", 9, 77);
    sealed.unopened = true;
    DmMessage dropped = msg(11, 4, 1001, "[decryption failed]");
    dropped.unopened = true;
    const DmMessage says_it = msg(12, 4, 1002, "[decryption failed]");
    EXPECT_EQ(h.store_messages({sealed, dropped, says_it}), 3u);
    const std::vector<uint8_t> box = {0, 1, 2, 0xFF, 0};
    EXPECT_TRUE(h.keep_sealed_box(4, big, box));
    EXPECT_TRUE(h.keep_sealed_box(4, 11, {5, 5}));
    EXPECT_TRUE(h.drop_sealed_box(11));
    EXPECT_TRUE(h.keep_sealed_box(4, 12, {6}));  // not a row with the mark: nothing is kept
    EXPECT_TRUE(h.keep_sealed_box(5, big, {7}));  // another conversation's id: nothing either

    h.close();
    ASSERT_TRUE(h.open(base));
    auto rows = h.load_recent_messages(4, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].unopened);
    EXPECT_TRUE(rows[1].unopened) << "the mark stays when the box goes";
    EXPECT_FALSE(rows[2].unopened);
    const auto kept = h.load_sealed_messages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].message_id, big);
    EXPECT_EQ(kept[0].conversation_id, 4u);
    EXPECT_EQ(kept[0].sender_id, 9u);
    EXPECT_EQ(kept[0].sender_name, "user9");
    EXPECT_EQ(kept[0].sent_at, 1000);
    EXPECT_EQ(kept[0].reply_to_id, 77u);
    EXPECT_EQ(kept[0].ciphertext, box);

    EXPECT_TRUE(h.store_opened(4, big, "it opened"));
    rows = h.load_recent_messages(4, 10);
    EXPECT_EQ(rows[0].content, "it opened");
    EXPECT_FALSE(rows[0].unopened);
    EXPECT_TRUE(h.load_sealed_messages().empty());
    // The same message stored again (delivered twice) keeps the opened row.
    EXPECT_TRUE(h.store_message(sealed));
    EXPECT_EQ(h.load_recent_messages(4, 10)[0].content, "it opened");
}

TEST_F(DmHistoryTest, ConversationsAndMemberLists) {
    ASSERT_TRUE(h.open(base));
    DmConversation one{1, {1, 2}, {"alice", "bob"}, false, {}, 0, false};
    DmConversation group{2, {1, 2, 3}, {"alice", "b,ob", "carol"}, true, {9, 9}, 1, true};
    DmConversation nameless{3, {4}, {}, false, {}, 0, false};
    h.store_conversation(one);
    h.store_conversation(group);
    h.store_conversation(nameless);
    one.member_names = {"alice", "robert"};
    h.store_conversation(one);  // replaces the row

    auto list = h.load_conversations();
    ASSERT_EQ(list.size(), 3u);
    std::sort(list.begin(), list.end(),
              [](const DmConversation& a, const DmConversation& b) { return a.conversation_id < b.conversation_id; });
    EXPECT_EQ(list[0].member_names, (std::vector<std::string>{"alice", "robert"}));
    EXPECT_FALSE(list[0].is_group);
    EXPECT_TRUE(list[1].is_group);
    EXPECT_EQ(list[1].member_ids, (std::vector<uint32_t>{1, 2, 3}));
    // A name with a comma reads back as two names; wrapped key, owner and pin are not kept.
    EXPECT_EQ(list[1].member_names, (std::vector<std::string>{"alice", "b", "ob", "carol"}));
    EXPECT_TRUE(list[1].wrapped_key.empty());
    EXPECT_EQ(list[1].owner_id, 0u);
    EXPECT_FALSE(list[1].pinned);
    EXPECT_TRUE(list[2].member_names.empty());
    EXPECT_EQ(list[2].member_ids, (std::vector<uint32_t>{4}));
}

TEST_F(DmHistoryTest, OwnGroupKeySurvivesConversationUpdates) {
    ASSERT_TRUE(h.open(base));
    const std::vector<uint8_t> wrapped(60, 0xAB);
    // Kept before the conversation is listed, then the list arrives and is stored again and again.
    ASSERT_TRUE(h.store_own_group_key(9, wrapped));
    h.store_conversation(DmConversation{9, {1, 2, 3}, {"a", "b", "c"}, true, {}, 1, false});
    h.store_conversation(DmConversation{9, {1, 2, 3}, {"a", "b", "c"}, true, {}, 1, false});
    h.close();
    ASSERT_TRUE(h.open(base));
    const auto keys = h.load_own_group_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].first, 9u);
    EXPECT_EQ(keys[0].second, wrapped);
    EXPECT_EQ(h.load_conversations().at(0).member_ids.size(), 3u);
}

TEST_F(DmHistoryTest, NotesNewestTwoHundredInTimeOrder) {
    ASSERT_TRUE(h.open(base));
    ASSERT_TRUE(h.begin());
    for (int i = 0; i < 250; ++i) EXPECT_GT(h.add_note("note " + std::to_string(i), 1000 + i), 0);
    ASSERT_TRUE(h.commit());
    const auto notes = h.load_notes(200);
    ASSERT_EQ(notes.size(), 200u);
    // The newest 200, so a note added just now is still there after a restart.
    EXPECT_EQ(notes.front().content, "note 50");
    EXPECT_EQ(notes.back().content, "note 249");

    const int64_t id = notes.back().id;
    EXPECT_TRUE(h.delete_note(id));
    h.close();
    ASSERT_TRUE(h.open(base));
    EXPECT_EQ(h.load_notes(200).back().content, "note 248");
    // A note of 4095 bytes is kept whole.
    const std::string long_text(4095, 'n');
    ASSERT_GT(h.add_note(long_text, 99999), 0);
    EXPECT_EQ(h.load_notes(1).at(0).content, long_text);
}

TEST_F(DmHistoryTest, FailedWritesAreReported) {
    ASSERT_TRUE(h.open(base));
    const int64_t kept = h.add_note("kept", 1);
    ASSERT_GT(kept, 0);
    // Another connection holds the file locked, so every write fails with SQLITE_BUSY.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(h.add_note("not stored", 2), 0);
    EXPECT_FALSE(h.delete_note(kept));
    EXPECT_FALSE(h.store_message(msg(1, 1, 1, "x")));
    EXPECT_FALSE(h.store_conversation(DmConversation{1, {1}, {"a"}, false, {}, 0, false}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const auto notes = h.load_notes(10);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].content, "kept");
}

// ---- the sqlite3 command-line program as an outside reader ----

class DmHistoryCli : public DmHistoryTest {
protected:
    void SetUp() override {
        if (!have_sqlite_cli()) GTEST_SKIP() << "the sqlite3 program (package sqlite3) is not installed";
    }
};

TEST_F(DmHistoryCli, SchemaIntegrityAndIndexUse) {
    ASSERT_TRUE(h.open(base));
    h.store_message(msg(1, 2, 3, "x"));
    h.close();
    EXPECT_EQ(cli(path, "PRAGMA integrity_check"), "ok");
    const std::string schema = cli(path, ".schema");
    EXPECT_NE(schema.find("CREATE TABLE dm_messages (message_id INTEGER PRIMARY KEY, conversation_id INTEGER "
                          "NOT NULL, sender_id INTEGER NOT NULL, sender_username TEXT NOT NULL, content TEXT NOT "
                          "NULL, timestamp INTEGER NOT NULL, reply_to_id INTEGER DEFAULT 0, unopened INTEGER NOT "
                          "NULL DEFAULT 0, sealed_box BLOB)"),
              std::string::npos)
        << schema;
    EXPECT_NE(schema.find("CREATE INDEX idx_dm_conv ON dm_messages(conversation_id, timestamp);"), std::string::npos);
    EXPECT_NE(schema.find("CREATE TABLE dm_conversations (conversation_id INTEGER PRIMARY KEY, is_group INTEGER NOT "
                          "NULL DEFAULT 0, participant_ids TEXT NOT NULL, participant_usernames TEXT NOT NULL"),
              std::string::npos);
    EXPECT_NE(schema.find("CREATE TABLE saved_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
                          "timestamp INTEGER NOT NULL);"),
              std::string::npos);
    const std::string plan = cli(path,
                                 "EXPLAIN QUERY PLAN SELECT message_id, conversation_id, sender_id, sender_username, "
                                 "content, timestamp, reply_to_id FROM dm_messages WHERE conversation_id = 2 AND "
                                 "timestamp < 10 ORDER BY timestamp DESC LIMIT 50");
    EXPECT_NE(plan.find("USING INDEX idx_dm_conv"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    // The u64 id as the CLI sees it: the signed integer with the same bits.
    ASSERT_TRUE(h.open(base));
    h.store_message(msg(0xFFFFFFFFFFFFFFFFull, 2, 4, "max"));
    h.close();
    EXPECT_EQ(cli(path, "SELECT message_id FROM dm_messages WHERE content = 'max'"), "-1");
}

TEST_F(DmHistoryCli, OldFileWithoutReplyColumnMigrates) {
    const std::string made = cli(path,
                                 "CREATE TABLE dm_messages (message_id INTEGER PRIMARY KEY, conversation_id INTEGER "
                                 "NOT NULL, sender_id INTEGER NOT NULL, sender_username TEXT NOT NULL, content TEXT "
                                 "NOT NULL, timestamp INTEGER NOT NULL); INSERT INTO dm_messages VALUES (4, 1, 2, "
                                 "'bob', '[decryption failed]', 50); INSERT INTO dm_messages VALUES (5, 1, 2, "
                                 "'bob', 'old row', 100);");
    ASSERT_EQ(made, "");
    ASSERT_TRUE(h.open(base));
    const auto out = h.load_recent_messages(1, 10);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].content, "old row");
    EXPECT_EQ(out[1].reply_to_id, 0u);
    EXPECT_FALSE(out[1].unopened);
    // What an older client stored for a message that did not open never opened.
    EXPECT_TRUE(out[0].unopened);
    h.store_message(msg(6, 1, 200, "new row", 2, 5));
    h.close();
    EXPECT_EQ(cli(path, "SELECT message_id, reply_to_id, unopened, sealed_box IS NULL FROM dm_messages ORDER BY "
                        "message_id"),
              "4|0|1|1\n5|0|0|1\n6|5|0|1");
    EXPECT_EQ(cli(path, "PRAGMA integrity_check"), "ok");
    // Opening the migrated file again marks nothing more.
    ASSERT_TRUE(h.open(base));
    h.store_message(msg(7, 1, 300, "[decryption failed]", 2));
    h.close();
    ASSERT_TRUE(h.open(base));
    EXPECT_FALSE(h.load_recent_messages(1, 10).back().unopened);
}

}  // namespace
}  // namespace zenth::client
