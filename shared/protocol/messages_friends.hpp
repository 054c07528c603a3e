// Friends, blocking and users' public keys (category 0x07), and direct-message conversations, their
// messages, read positions, reactions and voice calls (category 0x08).
//
// Direct-message texts travel only as sealed boxes under the conversation key; the server relays
// ciphertexts it cannot read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// ---- friends and keys (0x07) ----

struct AddFriendRequest {
    std::string username;
    std::string note;  // optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct FriendRequestBroadcast {
    uint32_t user_id = 0;
    std::string username;
    std::string note;  // optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const FriendRequestBroadcast&) const = default;
};

struct AcceptFriendRequest : UserIdMessage {};
struct DeclineFriendRequest : UserIdMessage {};
// Ends a friendship, or withdraws an own request that is still pending.
struct RemoveFriendRequest : UserIdMessage {};
struct FriendListRequest : EmptyMessage {};

enum class FriendStatus : uint8_t { OutgoingPending = 0, IncomingPending = 1, Friends = 2 };

struct FriendInfo {
    uint32_t user_id = 0;
    std::string username;
    uint8_t status = 0;  // FriendStatus, taken without a range test
    bool online = false;
    std::vector<uint8_t> public_key;  // X25519, 32 bytes, or empty
    uint64_t last_active = 0;         // seconds since the Unix epoch; optional, read when > 7 bytes remain
    std::string note;                 // optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const FriendInfo&) const = default;
};

struct FriendListResponse {
    std::vector<FriendInfo> friends;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct FriendPresenceBroadcast {
    uint32_t user_id = 0;
    bool online = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct FriendActionResponse {
    bool success = false;
    std::string text1;
    std::string text2;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct PublicKeyUploadRequest {
    std::vector<uint8_t> public_key;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct PublicKeyUploadResponse : OperationResult {};

struct PublicKeyRequest : UserIdMessage {};

struct PublicKeyResponse {
    uint32_t user_id = 0;
    std::vector<uint8_t> public_key;  // empty when the user has published none

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct BlockUserRequest : UserIdMessage {};
struct UnblockUserRequest : UserIdMessage {};

// The complete list of blocked users. The count is a u32 capped at MAX_BLOCKED.
struct BlockListBroadcast {
    static constexpr uint32_t MAX_BLOCKED = 10000;
    std::vector<uint32_t> blocked_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// ---- direct messages and calls (0x08) ----

struct OpenDmRequest {
    std::vector<uint32_t> member_ids;  // without the sender; one id for a two-person conversation
    // For a group: the new group key wrapped for each member, in the order of member_ids (an entry is
    // empty when the sender has no key for that member). Empty for a two-person conversation.
    std::vector<std::vector<uint8_t>> wrapped_keys;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct OpenDmResponse {
    bool success = false;
    uint64_t conversation_id = 0;
    std::vector<uint32_t> member_ids;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmListRequest : EmptyMessage {};

struct DmConversation {
    uint64_t conversation_id = 0;
    std::vector<uint32_t> member_ids;
    std::vector<std::string> member_names;  // in the order of member_ids
    bool is_group = false;
    std::vector<uint8_t> wrapped_key;  // group key wrapped for the receiver by owner_id; empty otherwise
    uint32_t owner_id = 0;
    bool pinned = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DmConversation&) const = default;
};

struct DmListResponse {
    std::vector<DmConversation> conversations;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SendDmRequest {
    uint64_t conversation_id = 0;
    std::vector<uint8_t> ciphertext;  // sealed text under the conversation key
    int64_t sent_at = 0;              // sender's clock, ms
    uint64_t reply_to_id = 0;         // 0 = none
    std::vector<uint64_t> attachment_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// One direct message; also the element of DmMessageBatchBroadcast.
struct DmMessageBroadcast {
    uint64_t conversation_id = 0;
    uint64_t message_id = 0;
    uint32_t sender_id = 0;
    std::string sender_name;
    std::vector<uint8_t> ciphertext;
    int64_t sent_at = 0;
    uint64_t reply_to_id = 0;
    std::vector<MessageAttachment> attachments;
    std::vector<MessageReaction> reactions;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DmMessageBroadcast&) const = default;
};

struct DmAckRequest {
    uint64_t message_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmMessageBatchBroadcast {
    std::vector<DmMessageBroadcast> messages;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmReadRequest {
    uint64_t conversation_id = 0;
    uint64_t last_read_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmReadBroadcast {
    uint64_t conversation_id = 0;
    uint32_t user_id = 0;
    uint64_t last_read_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmCallStartRequest {
    uint64_t conversation_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmCallBroadcast {
    uint64_t conversation_id = 0;
    uint32_t caller_id = 0;  // the receiver's own id on the caller's side
    std::string caller_name;
    std::array<uint8_t, 16> voice_token{};  // the receiver's voice session for this call
    uint16_t udp_port = 0;
    uint32_t call_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// A message whose only field names a call.
struct CallIdMessage {
    uint32_t call_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmCallAcceptRequest : CallIdMessage {};
struct DmCallDeclineRequest : CallIdMessage {};
// Leaves a call, or cancels an own call that is still ringing.
struct DmCallHangUpRequest : CallIdMessage {};

// Both lists carry a u32 count capped at MAX_LIST.
struct DmCallStateBroadcast {
    static constexpr uint32_t MAX_LIST = 100;
    uint32_t call_id = 0;
    uint64_t conversation_id = 0;
    uint8_t active = 0;  // 0: the call is over; otherwise the call state the client takes (1 ringing, 2 running)
    std::vector<uint32_t> participant_ids;
    std::vector<std::array<uint8_t, 16>> tokens;  // carried, not used by the client

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct PinDmRequest {
    uint64_t conversation_id = 0;
    bool pinned = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// The layout of the add and remove requests for a reaction on a direct message.
struct DmReactionRequest {
    uint64_t conversation_id = 0;
    uint64_t message_id = 0;
    std::string emoji;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct AddDmReactionRequest : DmReactionRequest {};
struct RemoveDmReactionRequest : DmReactionRequest {};

struct DmReactionBroadcast {
    uint64_t conversation_id = 0;
    uint64_t message_id = 0;
    std::string emoji;
    uint32_t user_id = 0;
    std::string username;
    bool added = false;  // any byte other than 0 means added

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

}  // namespace zenth
