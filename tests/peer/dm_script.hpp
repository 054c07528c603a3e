// A scripted user of direct messages for tests: a raw client that logs in, publishes an identity
// key, opens conversations and sends messages sealed the way a client seals them. It stands beside
// the real client as the other member of a conversation.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/crypto/keys.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client.hpp"

namespace zenth::peer {

class DmScriptUser {
public:
    // A fresh identity key pair; the same pair is kept across reconnects of this object.
    DmScriptUser();

    // Connects, logs in and publishes the identity key. False on any failure.
    bool login(uint16_t port, const std::string& name, const std::string& password);
    RawClient& client() { return client_; }
    const KeyPair& identity() const { return identity_; }
    uint32_t user_id() const { return user_id_; }  // as the login answer gave it

    // The public key the server hands out for a user (empty when none came or none is published).
    std::vector<uint8_t> public_key_of(uint32_t user_id);
    // Opens a conversation; its id, or nothing when refused or unanswered.
    std::optional<uint64_t> open(const std::vector<uint32_t>& member_ids,
                                 const std::vector<std::vector<uint8_t>>& wrapped_keys = {});
    // The next conversation list the server sends (asked for when `ask`).
    std::vector<DmConversation> conversations(bool ask = true);
    // Seals `text` with the conversation key and the direct-message associated data, and sends it.
    bool send(uint64_t conversation_id, const std::vector<uint8_t>& key, const std::string& text, int64_t sent_at);
    // The next direct message delivered to this user.
    std::optional<DmMessageBroadcast> next_message(std::chrono::milliseconds timeout);

private:
    RawClient client_;
    KeyPair identity_;
    uint32_t user_id_ = 0;
};

}  // namespace zenth::peer
