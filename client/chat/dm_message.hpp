// Opened (decrypted) direct messages and direct-message thread messages, as the direct-message
// views, the local history and AppState keep them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/records.hpp"

namespace zenth::client {

struct DmMessage {
    uint64_t message_id = 0;  // 0 for a message not yet confirmed by the server
    uint64_t conversation_id = 0;
    uint32_t sender_id = 0;
    std::string sender_username;
    std::string content;
    int64_t timestamp = 0;  // ms
    uint64_t reply_to_id = 0;
    std::string reply_sender;
    std::string reply_text;
    std::vector<MessageAttachment> attachments;
    std::vector<MessageReaction> reactions;
    // Its box did not open: `content` holds a placeholder, not what was sent. Cleared when it opens.
    bool unopened = false;
};

struct DmThreadMessage {
    uint64_t message_id = 0;
    uint64_t thread_id = 0;
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;
    int64_t timestamp = 0;
    uint64_t extra = 0;  // the broadcast's last u64, carried over unchanged
};

}  // namespace zenth::client
