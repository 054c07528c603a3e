/*
 * Stores the user's private messages, conversations, wrapped group keys and notes in one SQLite
 * file. open creates the tables, adds columns that older files lack and sets the shared connection
 * db_; without it the methods report failure or return nothing. Each query prepares a Statement,
 * checks it, binds and steps. A message that could not be opened is stored with its mark first,
 * then keep_sealed_box adds its ciphertext, load_sealed_messages hands it out for another try, and
 * store_opened puts in the text and clears both. Callers can group writes between begin and
 * commit.
 */
#include "client/chat/dm_history.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/state/app_state.hpp"

namespace zenth::client {

namespace {

// The base tables only; the columns added later come from the ALTER statements, for new files as
// well. The index serves the two message queries, which pick one conversation and sort by
// timestamp. Participants are kept as comma-separated lists.
constexpr const char* SCHEMA_SQL =
    "CREATE TABLE IF NOT EXISTS dm_messages ("
    "message_id INTEGER PRIMARY KEY, "
    "conversation_id INTEGER NOT NULL, "
    "sender_id INTEGER NOT NULL, "
    "sender_username TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_dm_conv ON dm_messages(conversation_id, timestamp);"
    "CREATE TABLE IF NOT EXISTS dm_conversations ("
    "conversation_id INTEGER PRIMARY KEY, "
    "is_group INTEGER NOT NULL DEFAULT 0, "
    "participant_ids TEXT NOT NULL, "
    "participant_usernames TEXT NOT NULL);";
// Run at every open with its result ignored: where the column exists, SQLite rejects the statement
// and changes nothing. The default 0 means "not a reply" for older rows.
constexpr const char* REPLY_COLUMN_SQL = "ALTER TABLE dm_messages ADD COLUMN reply_to_id INTEGER DEFAULT 0";
// The creator's own group key, sealed for its own identity key. Fails harmlessly when present.
constexpr const char* OWN_KEY_COLUMN_SQL = "ALTER TABLE dm_conversations ADD COLUMN own_group_key BLOB";
// A message whose box did not open: 1 while its content is the placeholder. Fails harmlessly when
// present. Rows of a file written before the column existed that hold the placeholder never opened
// either (nothing else was stored with that text), so they take the mark when it is added.
constexpr const char* UNOPENED_COLUMN_SQL = "ALTER TABLE dm_messages ADD COLUMN unopened INTEGER NOT NULL DEFAULT 0";
constexpr const char* MARK_OLD_PLACEHOLDERS_SQL =
    "UPDATE dm_messages SET unopened = 1 WHERE content = '[decryption failed]'";
// The box of a message that did not open, kept so that it can be opened once a key that opens it
// arrives (after a reconnect or a restart too); NULL for every other row and once it opened.
constexpr const char* SEALED_BOX_COLUMN_SQL = "ALTER TABLE dm_messages ADD COLUMN sealed_box BLOB";
// AUTOINCREMENT keeps SQLite from giving a deleted note's id to a later one, so an id still held
// somewhere cannot come to mean a different note.
constexpr const char* NOTES_SQL =
    "CREATE TABLE IF NOT EXISTS saved_notes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "content TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL);";

// OR IGNORE makes a second delivery of the same message harmless: the first row stays, including
// text that was opened since, and the step still ends in SQLITE_DONE.
constexpr const char* INSERT_MESSAGE_SQL =
    "INSERT OR IGNORE INTO dm_messages (message_id, conversation_id, sender_id, sender_username, content, "
    "timestamp, reply_to_id, unopened) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// The row id of a local copy is only a timestamp, so conversation, sender and timestamp must match
// too before a row is deleted.
constexpr const char* DELETE_LOCAL_COPY_SQL =
    "DELETE FROM dm_messages WHERE message_id = ? AND conversation_id = ? AND sender_id = ? AND timestamp = ?";
// Text, mark and box change in one statement, so an opened row never keeps its box.
constexpr const char* STORE_OPENED_SQL =
    "UPDATE dm_messages SET content = ?, unopened = 0, sealed_box = NULL WHERE message_id = ? AND conversation_id = ?";
// The condition on unopened keeps a late call from attaching a box to a message that has been
// opened meanwhile.
constexpr const char* KEEP_SEALED_BOX_SQL =
    "UPDATE dm_messages SET sealed_box = ? WHERE message_id = ? AND conversation_id = ? AND unopened = 1";
// Only the box goes. The row keeps its text and its mark, but load_sealed_messages no longer
// returns it.
constexpr const char* DROP_SEALED_BOX_SQL = "UPDATE dm_messages SET sealed_box = NULL WHERE message_id = ?";
constexpr const char* LOAD_SEALED_SQL =
    "SELECT message_id, conversation_id, sender_id, sender_username, timestamp, reply_to_id, sealed_box "
    "FROM dm_messages WHERE sealed_box IS NOT NULL ORDER BY timestamp, message_id";
// An upsert rather than INSERT OR REPLACE: a replace deletes the row and would lose its own group key.
constexpr const char* STORE_CONVERSATION_SQL =
    "INSERT INTO dm_conversations (conversation_id, is_group, participant_ids, participant_usernames) "
    "VALUES (?, ?, ?, ?) ON CONFLICT(conversation_id) DO UPDATE SET is_group = excluded.is_group, "
    "participant_ids = excluded.participant_ids, participant_usernames = excluded.participant_usernames";
constexpr const char* LOAD_CONVERSATIONS_SQL =
    "SELECT conversation_id, is_group, participant_ids, participant_usernames FROM dm_conversations";
// Sorted newest first so that LIMIT keeps the latest rows; read_messages then turns them back into
// time order. The column order here and in the next query is the one read_messages expects.
constexpr const char* LOAD_RECENT_SQL =
    "SELECT message_id, conversation_id, sender_id, sender_username, content, timestamp, reply_to_id, unopened "
    "FROM dm_messages WHERE conversation_id = ? ORDER BY timestamp DESC LIMIT ?";
constexpr const char* LOAD_BEFORE_SQL =
    "SELECT message_id, conversation_id, sender_id, sender_username, content, timestamp, reply_to_id, unopened "
    "FROM dm_messages WHERE conversation_id = ? AND timestamp < ? ORDER BY timestamp DESC LIMIT ?";
// A key may be stored before its conversation. The insert then makes a group row with empty lists,
// which store_conversation fills in later without touching the key. If the row exists, only the
// key changes.
constexpr const char* STORE_OWN_KEY_SQL =
    "INSERT INTO dm_conversations (conversation_id, is_group, participant_ids, participant_usernames, "
    "own_group_key) VALUES (?, 1, '', '', ?) ON CONFLICT(conversation_id) DO UPDATE SET "
    "own_group_key = excluded.own_group_key";
constexpr const char* LOAD_OWN_KEYS_SQL =
    "SELECT conversation_id, own_group_key FROM dm_conversations WHERE own_group_key IS NOT NULL";
constexpr const char* ADD_NOTE_SQL = "INSERT INTO saved_notes (content, timestamp) VALUES (?, ?)";
constexpr const char* DELETE_NOTE_SQL = "DELETE FROM saved_notes WHERE id = ?";
// The newest notes, turned back into time order by the outer query.
constexpr const char* LOAD_NOTES_SQL =
    "SELECT id, content, timestamp FROM (SELECT id, content, timestamp FROM saved_notes "
    "ORDER BY timestamp DESC, id DESC LIMIT ?) ORDER BY timestamp ASC, id ASC";

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    // A null connection or a failed prepare leaves stmt_ null, so the object must be tested before
    // anything is bound. The destructor needs no test, as finalising null does nothing.
    Statement(sqlite3* db, const char* sql) {
        if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Parameters are numbered from 1 in the bind methods, while the result columns read below are
    // numbered from 0.
    void bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    // SQLite integers are signed 64-bit, so values from 2^63 up are stored as negative numbers;
    // u64 turns them back. For example, 2^64 - 1 is stored as -1 and read back unchanged.
    void bind_u64(int index, uint64_t value) { sqlite3_bind_int64(stmt_, index, static_cast<int64_t>(value)); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before the step.
    // store_conversation and others rely on this for their local strings.
    void bind_text(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // An empty vector may have a null data pointer, which SQLite would bind as NULL; both callers
    // refuse empty input first.
    void bind_blob(int index, const std::vector<uint8_t>& bytes) {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(stmt_); }

    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. NULL becomes an empty string.
    std::string text(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        if (p == nullptr) return {};
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    uint64_t u64(int column) const { return static_cast<uint64_t>(sqlite3_column_int64(stmt_, column)); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A message without an id is filed under its timestamp: id 0 with timestamp 1700000000000 becomes
// row 1700000000000. replace_local_copy depends on this to find the row again.
uint64_t row_id_of(const DmMessage& m) {
    return m.message_id != 0 ? m.message_id : static_cast<uint64_t>(m.timestamp);
}

// The positions follow the column list of INSERT_MESSAGE_SQL; the two must be changed together.
void bind_message(Statement& st, const DmMessage& m) {
    st.bind_u64(1, row_id_of(m));
    st.bind_u64(2, m.conversation_id);
    st.bind(3, static_cast<int64_t>(m.sender_id));
    st.bind_text(4, m.sender_username);
    st.bind_text(5, m.content);
    st.bind(6, m.timestamp);
    st.bind_u64(7, m.reply_to_id);
    st.bind(8, m.unopened ? 1 : 0);
}

// Expects rows newest first and returns them oldest first. A local copy comes back with its
// timestamp as message_id, not with 0, since that is what its row holds.
std::vector<DmMessage> read_messages(Statement& st) {
    std::vector<DmMessage> out;
    while (st.step() == SQLITE_ROW) {
        DmMessage m;
        m.message_id = st.u64(0);
        m.conversation_id = st.u64(1);
        m.sender_id = static_cast<uint32_t>(st.int64(2));
        m.sender_username = st.text(3);
        m.content = st.text(4);
        m.timestamp = st.int64(5);
        m.reply_to_id = st.u64(6);
        m.unopened = st.int64(7) != 0;
        out.push_back(std::move(m));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Always returns at least one piece and keeps empty ones: "7,12" gives "7" and "12", while an
// empty text gives one empty piece. Both callers deal with that case themselves.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Creates the file owner-only before SQLite opens it, and narrows an existing one: the history holds
// the user's opened private messages.
void make_owner_only(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // sqlite3_open_v2 reports the failure
    ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

// Closes a file opened earlier before opening the new one. Only a failed open returns false;
// errors in the schema steps are logged and the connection is kept.
bool DmHistory::open(const std::string& base) {
    close();
    const std::string path = base + "_dm_history.db";
    make_owner_only(path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "[DmHistory] Failed to open %s: %s\n", path.c_str(),
                     db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands back a handle even when opening fails, and it must be closed to
        // free it; closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    char* error = nullptr;
    if (sqlite3_exec(db, SCHEMA_SQL, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "[DmHistory] Schema error: %s\n", error ? error : "unknown");
    }
    sqlite3_free(error);
    error = nullptr;
    // With write-ahead logging, NORMAL avoids a disk sync at each commit. A power cut may lose the
    // latest commits but does not corrupt the file.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, REPLY_COLUMN_SQL, nullptr, nullptr, nullptr);
    sqlite3_exec(db, OWN_KEY_COLUMN_SQL, nullptr, nullptr, nullptr);
    // The old placeholders are marked only when the column has just been added. Doing so at each
    // open would also mark an opened message whose real text happens to be the placeholder.
    if (sqlite3_exec(db, UNOPENED_COLUMN_SQL, nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(db, MARK_OLD_PLACEHOLDERS_SQL, nullptr, nullptr, nullptr);
    sqlite3_exec(db, SEALED_BOX_COLUMN_SQL, nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, NOTES_SQL, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "[DmHistory] Notes schema error: %s\n", error ? error : "unknown");
    }
    sqlite3_free(error);
    db_ = db;
    std::printf("[DmHistory] Opened %s\n", path.c_str());
    return true;
}

// Can be called repeatedly. Statements live only inside the methods, so none is left open here;
// sqlite3_close refuses to close a connection that still has one.
void DmHistory::close() {
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool DmHistory::exec(const char* sql) const {
    if (db_ == nullptr) return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) std::fprintf(stderr, "[DmHistory] %s failed: %s\n", sql, error ? error : "unknown");
    sqlite3_free(error);
    return ok;
}

bool DmHistory::begin() { return exec("BEGIN"); }

// A failed COMMIT can leave the transaction open, which would make the next BEGIN fail, so it is
// rolled back. SQLite may also have ended it by itself; autocommit is then on again and no
// ROLLBACK is sent.
bool DmHistory::commit() {
    if (exec("COMMIT")) return true;
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK");
    return false;
}

// True means that the row is there, not that it is new: a message stored before also gives true
// and stays as it was.
bool DmHistory::store_message(const DmMessage& message) {
    Statement st(db_, INSERT_MESSAGE_SQL);
    if (!st) return false;
    bind_message(st, message);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Storing message %llu failed: %s\n",
                     static_cast<unsigned long long>(message.message_id), sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// Returns how many messages were accepted, with those already present counted too: three messages
// of which one is a duplicate give 3.
size_t DmHistory::store_messages(const std::vector<DmMessage>& messages) {
    if (db_ == nullptr || messages.empty()) return 0;
    // SQLite does not nest transactions, so one is started only if the caller has none open. If
    // BEGIN fails, each row is committed on its own.
    const bool transaction = messages.size() > 1 && sqlite3_get_autocommit(db_) != 0 && begin();
    size_t stored = 0;
    {
        // The inner scope finalises the statement before the commit below.
        Statement st(db_, INSERT_MESSAGE_SQL);
        if (!st) return 0;
        for (const DmMessage& m : messages) {
            // A statement must be reset before it can be bound again; on the first round this
            // changes nothing.
            sqlite3_reset(st.get());
            sqlite3_clear_bindings(st.get());
            bind_message(st, m);
            // A row that fails is logged and left out of the count, and the others are still
            // stored.
            if (st.step() == SQLITE_DONE) ++stored;
            else std::fprintf(stderr, "[DmHistory] Storing message %llu failed: %s\n",
                              static_cast<unsigned long long>(m.message_id), sqlite3_errmsg(db_));
        }
    }
    // After a failed commit the rows were rolled back, so the count no longer holds.
    if (transaction && !commit()) return 0;
    return stored;
}

// Swaps the row written under a timestamp for the server's copy under its real id. This works only
// if the server's copy carries the same timestamp, conversation and sender as the local one. If no
// row matches, the delete still succeeds and the message is simply stored.
bool DmHistory::replace_local_copy(const DmMessage& server_copy) {
    if (db_ == nullptr) return false;
    Statement del(db_, DELETE_LOCAL_COPY_SQL);
    if (!del) return false;
    // The local copy was filed under its timestamp.
    del.bind(1, server_copy.timestamp);
    del.bind_u64(2, server_copy.conversation_id);
    del.bind(3, static_cast<int64_t>(server_copy.sender_id));
    del.bind(4, server_copy.timestamp);
    if (del.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Replacing the local copy failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    return store_message(server_copy);
}

// The statement takes the text first, then message and conversation, unlike the parameter order
// here. True means that the update ran, even when no row matched.
bool DmHistory::store_opened(uint64_t conversation_id, uint64_t message_id, const std::string& content) {
    Statement st(db_, STORE_OPENED_SQL);
    if (!st) return false;
    st.bind_text(1, content);
    st.bind_u64(2, message_id);
    st.bind_u64(3, conversation_id);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Replacing a message's text failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// The message must already be stored with its unopened mark, so store_message comes first.
// Otherwise the update matches no row and the result is still true.
bool DmHistory::keep_sealed_box(uint64_t conversation_id, uint64_t message_id, const std::vector<uint8_t>& box) {
    if (box.empty()) return false;
    Statement st(db_, KEEP_SEALED_BOX_SQL);
    if (!st) return false;
    st.bind_blob(1, box);
    st.bind_u64(2, message_id);
    st.bind_u64(3, conversation_id);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Keeping the box of message %llu failed: %s\n",
                     static_cast<unsigned long long>(message_id), sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// The message id alone is enough, as it is the table's primary key.
bool DmHistory::drop_sealed_box(uint64_t message_id) {
    Statement st(db_, DROP_SEALED_BOX_SQL);
    if (!st) return false;
    st.bind_u64(1, message_id);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Dropping the box of message %llu failed: %s\n",
                     static_cast<unsigned long long>(message_id), sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// Rebuilds the messages in the form of a broadcast, oldest first, with the ciphertext in place of
// the stored text.
std::vector<DmMessageBroadcast> DmHistory::load_sealed_messages() const {
    std::vector<DmMessageBroadcast> out;
    Statement st(db_, LOAD_SEALED_SQL);
    if (!st) return out;
    while (st.step() == SQLITE_ROW) {
        // The pointer is valid only until the next step, so the bytes are copied into the message
        // within the same round.
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 6));
        const int n = sqlite3_column_bytes(st.get(), 6);
        if (p == nullptr || n <= 0) continue;
        DmMessageBroadcast m;
        m.message_id = st.u64(0);
        m.conversation_id = st.u64(1);
        m.sender_id = static_cast<uint32_t>(st.int64(2));
        m.sender_name = st.text(3);
        m.sent_at = st.int64(4);
        m.reply_to_id = st.u64(5);
        m.ciphertext.assign(p, p + n);
        out.push_back(std::move(m));
    }
    return out;
}

// Writes the member ids and names as two separate lists: ids 7, 12 and 40 become "7,12,40".
// Storing a known conversation again replaces its lists and group flag but leaves its own group
// key alone.
bool DmHistory::store_conversation(const DmConversation& c) {
    Statement st(db_, STORE_CONVERSATION_SQL);
    if (!st) return false;
    std::string ids, names;
    for (size_t i = 0; i < c.member_ids.size(); ++i) {
        if (i) ids += ',';
        ids += std::to_string(c.member_ids[i]);
    }
    for (size_t i = 0; i < c.member_names.size(); ++i) {
        if (i) names += ',';
        names += c.member_names[i];
    }
    st.bind_u64(1, c.conversation_id);
    st.bind(2, c.is_group ? 1 : 0);
    st.bind_text(3, ids);
    st.bind_text(4, names);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Storing conversation failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// A row made only by store_own_group_key comes back as a group without members or names, because
// its empty id list yields one empty piece, which is skipped.
std::vector<DmConversation> DmHistory::load_conversations() const {
    std::vector<DmConversation> out;
    Statement st(db_, LOAD_CONVERSATIONS_SQL);
    if (!st) return out;
    while (st.step() == SQLITE_ROW) {
        DmConversation c;
        c.conversation_id = st.u64(0);
        c.is_group = st.int64(1) != 0;
        if (sqlite3_column_type(st.get(), 2) != SQLITE_NULL) {
            for (const std::string& piece : split(st.text(2))) {
                // Only decimal numbers that fit a u32 are ids; anything else in the column is skipped.
                if (piece.empty() || piece.size() > 10 ||
                    !std::all_of(piece.begin(), piece.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                    continue;
                // At most ten digits get here, so stoull cannot overflow or throw. The next line
                // then drops values beyond 32 bits, such as 4294967296.
                const unsigned long long v = std::stoull(piece);
                if (v <= UINT32_MAX) c.member_ids.push_back(static_cast<uint32_t>(v));
            }
        }
        // An empty column is a conversation without names, not one empty name.
        if (sqlite3_column_type(st.get(), 3) != SQLITE_NULL) {
            const std::string names = st.text(3);
            if (!names.empty()) c.member_names = split(names);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Returns the newest messages in time order and fills in the quoted parent of each reply. Parents
// are looked up only among the loaded rows, so a reply to an older message gets no quote here.
// SQLite treats a negative limit as no limit.
std::vector<DmMessage> DmHistory::load_recent_messages(uint64_t conversation_id, int limit) const {
    Statement st(db_, LOAD_RECENT_SQL);
    if (!st) return {};
    st.bind_u64(1, conversation_id);
    st.bind(2, limit);
    std::vector<DmMessage> out = read_messages(st);
    for (DmMessage& m : out) {
        if (m.reply_to_id == 0) continue;
        for (const DmMessage& parent : out) {
            // The second comparison finds a parent that the reply names by its timestamp, the id
            // that row_id_of gives a message without one.
            if (parent.message_id == m.reply_to_id || static_cast<uint64_t>(parent.timestamp) == m.reply_to_id) {
                m.reply_sender = parent.sender_username;
                m.reply_text = utf8_prefix(parent.content, DM_REPLY_PREVIEW_BYTES);
                break;
            }
        }
    }
    return out;
}

// Fetches the page before a given time, in time order and without the reply quotes that
// load_recent_messages adds. The comparison is strict: with messages at 10, 20, 30 and 40, a limit
// of 2 before 40 returns 20 and 30.
std::vector<DmMessage> DmHistory::load_messages_before(uint64_t conversation_id, int64_t before_timestamp,
                                                       int limit) const {
    Statement st(db_, LOAD_BEFORE_SQL);
    if (!st) return {};
    st.bind_u64(1, conversation_id);
    st.bind(2, before_timestamp);
    st.bind(3, limit);
    return read_messages(st);
}

// An empty key is refused, so a key already stored cannot be wiped through this method.
bool DmHistory::store_own_group_key(uint64_t conversation_id, const std::vector<uint8_t>& wrapped_key) {
    if (wrapped_key.empty()) return false;
    Statement st(db_, STORE_OWN_KEY_SQL);
    if (!st) return false;
    st.bind_u64(1, conversation_id);
    st.bind_blob(2, wrapped_key);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Storing a group key failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// Returns each conversation id with its key still wrapped; unwrapping is left to the caller.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> DmHistory::load_own_group_keys() const {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> out;
    Statement st(db_, LOAD_OWN_KEYS_SQL);
    if (!st) return out;
    while (st.step() == SQLITE_ROW) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 1));
        const int n = sqlite3_column_bytes(st.get(), 1);
        if (p == nullptr || n <= 0) continue;
        out.emplace_back(st.u64(0), std::vector<uint8_t>(p, p + n));
    }
    return out;
}

// Returns the new note's id, or 0 on failure, which is free for that because generated ids start
// at 1. The id is read right after the insert, since a later insert on this connection would
// replace it.
int64_t DmHistory::add_note(const std::string& content, int64_t timestamp) {
    Statement st(db_, ADD_NOTE_SQL);
    if (!st) return 0;
    st.bind_text(1, content);
    st.bind(2, timestamp);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Saving a note failed: %s\n", sqlite3_errmsg(db_));
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

// Deleting an id that does not exist also gives true, since the statement runs and removes
// nothing.
bool DmHistory::delete_note(int64_t id) {
    Statement st(db_, DELETE_NOTE_SQL);
    if (!st) return false;
    st.bind(1, id);
    if (st.step() != SQLITE_DONE) {
        std::fprintf(stderr, "[DmHistory] Deleting note %lld failed: %s\n", static_cast<long long>(id),
                     sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

// The limit keeps the newest notes, yet the result runs from old to new: notes at 10, 20 and 30
// with a limit of 2 give 20 and 30. Notes with equal times are ordered by id.
std::vector<SavedNote> DmHistory::load_notes(int limit) const {
    std::vector<SavedNote> out;
    Statement st(db_, LOAD_NOTES_SQL);
    if (!st) return out;
    st.bind(1, limit);
    while (st.step() == SQLITE_ROW) out.push_back({st.int64(0), st.text(1), st.int64(2)});
    return out;
}

}  // namespace zenth::client
