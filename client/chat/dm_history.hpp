// Local direct-message history database (one SQLite file per account).
//
// Least form: the database of the account is opened after login and closed when the session ends,
// but nothing is stored in it yet, so every load returns nothing. Every operation on a closed store
// does nothing and returns an empty result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/chat/dm_message.hpp"
#include "shared/protocol/messages.hpp"

struct sqlite3;

namespace zenth::client {

class DmHistory {
public:
    DmHistory() = default;
    ~DmHistory() { close(); }
    DmHistory(const DmHistory&) = delete;
    DmHistory& operator=(const DmHistory&) = delete;

    bool is_open() const { return db_ != nullptr; }
    // Closes any open database, then opens or creates base + "_dm_history.db". False, with a
    // "[DmHistory]" line, when it cannot be opened; the store is closed then.
    bool open(const std::string& base);
    // Closes the open database; nothing when none is open.
    void close();

    // Every stored conversation.
    std::vector<DmConversation> load_conversations() const;
    // The newest `limit` messages of the conversation, oldest first.
    std::vector<DmMessage> load_recent_messages(uint64_t conversation_id, int limit) const;
    // At most `limit` messages older than `before_timestamp` (ms), oldest first.
    std::vector<DmMessage> load_messages_before(uint64_t conversation_id, int64_t before_timestamp, int limit) const;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace zenth::client
