// Local direct-message history database (one SQLite file per account and server).
//
// Keeps the opened direct messages, the conversation list and the private saved notes, so that
// conversations show their recent history right after login and older pages can be read back. A
// message that did not open is stored with its placeholder and a mark, beside its box (within the
// bounds of the sealed store in AppState), until it opens.
// Used only on the user-interface thread. Every operation on a closed store does nothing and returns
// an empty result. Every call prepares, runs and finalises its own statement; nothing is cached.
//
// The database runs in write-ahead-log mode with normal synchronisation: a commit costs no flush to
// disk (the log is flushed at checkpoints), so a burst of messages fits in a frame; a crash of the
// program loses nothing committed, a crash of the machine at most the last commits.
//
// Message ids are u64 on the wire and signed 64-bit integers in SQLite: they are stored with the same
// bits and read back unchanged. A locally filed sent message (id 0) is stored under its timestamp.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/chat/dm_message.hpp"
#include "client/state/state_records.hpp"
#include "shared/protocol/messages.hpp"

struct sqlite3;

namespace zenth::client {

// Bytes of a parent message's text kept as a reply preview.
inline constexpr size_t DM_REPLY_PREVIEW_BYTES = 80;

class DmHistory {
public:
    DmHistory() = default;
    ~DmHistory() { close(); }
    DmHistory(const DmHistory&) = delete;
    DmHistory& operator=(const DmHistory&) = delete;

    bool is_open() const { return db_ != nullptr; }
    // Closes any open database, then opens or creates base + "_dm_history.db" (owner-only, 0600) and
    // creates the schema. False, with a "[DmHistory]" line, when it cannot be opened; closed then.
    bool open(const std::string& base);
    // Closes the open database; nothing when none is open.
    void close();

    // Files a message unless a row with its id (or, for id 0, its timestamp) exists already.
    // False when nothing could be written (closed store or a database error).
    bool store_message(const DmMessage& message);
    // Files many messages as store_message does, in one transaction with one prepared statement (a
    // burst of messages in one frame). The number of rows the database took or already had.
    size_t store_messages(const std::vector<DmMessage>& messages);
    // The server's copy of an own message that was filed locally when it was sent (id 0, so under
    // its timestamp): the local row is replaced by the server's one. A server copy without such a
    // local row is simply stored. False on a database error.
    bool replace_local_copy(const DmMessage& server_copy);
    // The message of that id in that conversation opened after it was stored with the placeholder
    // (once a key that opens it arrived): the row takes the opened text and loses its mark and its
    // kept box. Nothing when no such row exists; false on a database error or a closed store.
    bool store_opened(uint64_t conversation_id, uint64_t message_id, const std::string& content);
    // Keeps the box of a stored message that did not open, so that it can be opened after a restart;
    // only a row of that id and conversation with the mark takes it. False for an empty box, a closed
    // store or a database error.
    bool keep_sealed_box(uint64_t conversation_id, uint64_t message_id, const std::vector<uint8_t>& box);
    // Drops the kept box of a message (the row keeps its placeholder and its mark). False on an error.
    bool drop_sealed_box(uint64_t message_id);
    // Every message whose box is kept, oldest first, as it arrived: ids, sender, time, reply id and
    // the box (no attachments or reactions).
    std::vector<DmMessageBroadcast> load_sealed_messages() const;
    // Records a conversation's id, kind and members; an existing row keeps its own group key.
    bool store_conversation(const DmConversation& conversation);
    std::vector<DmConversation> load_conversations() const;
    // The newest `limit` messages of the conversation, oldest first, with reply previews filled
    // from the same page.
    std::vector<DmMessage> load_recent_messages(uint64_t conversation_id, int limit) const;
    // At most `limit` messages older than `before_timestamp` (ms), oldest first; no previews.
    std::vector<DmMessage> load_messages_before(uint64_t conversation_id, int64_t before_timestamp, int limit) const;

    // The creator's copy of a group key, wrapped for the user's own identity key (never the key
    // itself). Kept in its conversation's row; a conversation not yet listed gets a row of its own.
    bool store_own_group_key(uint64_t conversation_id, const std::vector<uint8_t>& wrapped_key);
    // (conversation id, wrapped key) of every conversation with a kept own group key.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> load_own_group_keys() const;

    // Adds a note; the row id the database gave it, 0 when nothing was stored.
    int64_t add_note(const std::string& content, int64_t timestamp);
    // Deletes a note; false when the statement failed (a missing id is not a failure).
    bool delete_note(int64_t id);
    // The newest `limit` notes, in time order (oldest of them first).
    std::vector<SavedNote> load_notes(int limit) const;

    // Groups many stores into one transaction (a burst of messages in one frame). begin() false when
    // the store is closed or a transaction cannot start; commit() false when it fails (rolled back).
    bool begin();
    bool commit();

private:
    bool exec(const char* sql) const;
    sqlite3* db_ = nullptr;
};

}  // namespace zenth::client
