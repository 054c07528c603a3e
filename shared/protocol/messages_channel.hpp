// Channel messages (list, create, delete, open and close, encrypted-channel members) and channel
// message traffic (posting, history, typing, pins, search, read positions, catch-up, changes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/messages_account.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// ---- category 0x02: channels ----

struct ChannelListRequest {
    // Writes zero bytes, and decoding succeeds without touching the reader, whatever the payload
    // holds.
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const ChannelListRequest&) const = default;
};

// The list has a u16 count in front, so an empty list is two zero bytes and decodes successfully.
struct ChannelListResponse {
    std::vector<ChannelInfo> channels;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelListResponse&) const = default;
};

struct CreateChannelRequest {
    std::string name;
    // Carried as a plain byte that decode doesn't compare with the enumeration, so check its range
    // before casting it to ChannelKind.
    uint8_t kind = 0;  // ChannelKind
    bool is_encrypted = false;
    std::vector<uint32_t> member_ids;                // encrypted channel: the users given access
    std::vector<std::vector<uint8_t>> wrapped_keys;  // the channel key wrapped for each member, same order

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateChannelRequest&) const = default;
};

// Cannot derive from OperationResult, because the channel record stands between success and error
// on the wire.
struct CreateChannelResponse {
    bool success = false;
    ChannelInfo channel;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateChannelResponse&) const = default;
};

struct DeleteChannelRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteChannelRequest&) const = default;
};

// The id lies between the flag and the reason, unlike in OperationResult. A failure with the
// six-letter reason "denied" takes 1 + 4 + 2 + 6 = 13 bytes.
struct DeleteChannelResponse {
    bool success = false;
    uint32_t channel_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteChannelResponse&) const = default;
};

// The user starts (open) or stops (close) looking at a channel.
template <MessageType Type>
struct ChannelViewRequest {
    // The only field, so an open and a close request for the same channel have identical bytes.
    // The template parameter keeps them apart as C++ types, not in the payload.
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelViewRequest&) const = default;
};

using ChannelOpenRequest = ChannelViewRequest<MessageType::ChannelOpenRequest>;
using ChannelCloseRequest = ChannelViewRequest<MessageType::ChannelCloseRequest>;

// Tells receivers which user opened or closed the channel. As with the request, the direction is
// known only from the message type.
template <MessageType Type>
struct ChannelViewBroadcast {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;
    std::string username;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelViewBroadcast&) const = default;
};

using ChannelOpenBroadcast = ChannelViewBroadcast<MessageType::ChannelOpenBroadcast>;
using ChannelCloseBroadcast = ChannelViewBroadcast<MessageType::ChannelCloseBroadcast>;

// Gives one more user access to an encrypted channel. The key is a single byte vector with a u32
// length, not a list as in CreateChannelRequest.
struct AddChannelMemberRequest {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;
    std::vector<uint8_t> wrapped_key;  // the channel key wrapped for that user

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AddChannelMemberRequest&) const = default;
};

// Inherits its fields, encode, decode and comparison. A field added here would not be sent,
// because the inherited encode writes only success and error.
struct AddChannelMemberResponse : OperationResult {};

// ---- category 0x03: channel messages ----

struct SendMessageRequest {
    uint32_t channel_id = 0;
    std::string text;  // empty when the text travels sealed
    uint64_t reply_to_id = 0;
    std::vector<uint64_t> attachment_ids;
    // The last mandatory field. When empty it still takes four zero bytes for its length, and a
    // message may end right after it.
    std::vector<uint8_t> encrypted_text;
    // Optional trailing fields.
    std::vector<MessageEmbed> embeds;
    // This default is what a receiver sees when the sender left the field out, so changing it
    // would change the meaning of short messages.
    bool silent = false;
    // Encode writes a zero id too, so a receiver can't tell an omitted id from one sent as 0.
    uint64_t forwarded_message_id = 0;
    uint32_t forwarded_channel_id = 0;
    std::string forwarded_author;
    MessageSignature signature;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SendMessageRequest&) const = default;
};

// Pages backwards by time. Its fixed 14 bytes are 4 for the channel, 8 for the timestamp and 2 for
// the limit, which is passed on without being clamped here.
struct MessageHistoryRequest {
    uint32_t channel_id = 0;
    int64_t before = 0;  // 0 = newest page, else the timestamp of the oldest message held
    uint16_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageHistoryRequest&) const = default;
};

struct MessageHistoryResponse {
    uint32_t channel_id = 0;
    std::vector<TextMessageBroadcast> messages;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageHistoryResponse&) const = default;
};

// Serves channels and direct-message conversations with one 12-byte layout. Typing in channel 7
// sends 7 and then 0, so the receiver tells the two cases apart by which id is nonzero.
struct TypingRequest {
    uint32_t channel_id = 0;       // 0 in a direct-message conversation
    uint64_t conversation_id = 0;  // 0 in a channel

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TypingRequest&) const = default;
};

struct TypingBroadcast {
    uint32_t channel_id = 0;
    uint64_t conversation_id = 0;
    uint32_t user_id = 0;
    std::string username;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TypingBroadcast&) const = default;
};

// Pin or unpin one message.
template <MessageType Type>
struct PinChangeRequest {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PinChangeRequest&) const = default;
};

using PinMessageRequest = PinChangeRequest<MessageType::PinMessageRequest>;
using UnpinMessageRequest = PinChangeRequest<MessageType::UnpinMessageRequest>;

// One type covers both directions through the pinned flag, whereas the requests use two message
// types.
struct MessagePinBroadcast {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;
    bool pinned = false;  // false = unpinned
    std::string aux_text;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessagePinBroadcast&) const = default;
};

// Has the same four-byte layout as DeleteChannelRequest, so only the message type tells them
// apart; decoding one as the other succeeds.
struct PinnedMessagesRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PinnedMessagesRequest&) const = default;
};

struct PinnedMessagesResponse {
    uint32_t channel_id = 0;
    std::vector<TextMessageBroadcast> messages;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PinnedMessagesResponse&) const = default;
};

// The limit follows the string, so its position depends on the query: with "hello" it starts at
// byte 4 + 2 + 5 = 11.
struct SearchMessagesRequest {
    uint32_t channel_id = 0;  // 0 = all channels
    std::string query;
    uint16_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SearchMessagesRequest&) const = default;
};

// Repeats the query but no channel id, so the reply alone doesn't show whether one channel or all
// of them were searched.
struct SearchMessagesResponse {
    std::string query;
    std::vector<TextMessageBroadcast> results;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SearchMessagesResponse&) const = default;
};

// To mark message 120 unread, last_read_id is 119, which leaves 120 as the first message past the
// read position.
struct ReadMarkerRequest {
    uint32_t channel_id = 0;
    uint64_t last_read_id = 0;  // to mark a message unread: its id minus 1
    bool mark_unread = false;   // optional

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReadMarkerRequest&) const = default;
};

// The read position and unread count of one channel.
struct ReadState {
    uint32_t channel_id = 0;
    uint64_t last_read_id = 0;
    uint32_t unread_count = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReadState&) const = default;
};

// Each state takes 4 + 8 + 4 = 16 bytes, so three channels make 2 + 48 = 50 bytes with the count.
struct ReadStatesBroadcast {
    std::vector<ReadState> states;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReadStatesBroadcast&) const = default;
};

// Carries only the position. Unlike ReadState it has no unread count, so a receiver can't take one
// from it.
struct ReadMarkerBroadcast {
    uint32_t channel_id = 0;
    uint64_t last_read_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReadMarkerBroadcast&) const = default;
};

// Catches up forwards by message id, where MessageHistoryRequest goes back by timestamp. Both are
// 14 bytes with fields of equal width, so a mix-up would decode without error and treat an id as a
// time.
struct MessagesSinceRequest {
    uint32_t channel_id = 0;
    uint64_t after_id = 0;  // the largest message id held for the channel
    uint16_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessagesSinceRequest&) const = default;
};

struct MessagesSinceResponse {
    uint32_t channel_id = 0;
    std::vector<TextMessageBroadcast> messages;
    bool has_unread = false;
    uint64_t aux_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessagesSinceResponse&) const = default;
};

// The change_cursor of the last ChannelChangesBroadcast for this channel goes into since. Both are
// int64_t, so the value passes through unchanged.
struct ChannelChangesRequest {
    uint32_t channel_id = 0;
    int64_t since = 0;  // a change cursor

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelChangesRequest&) const = default;
};

// An edit of a channel message, signed by its author like the message itself.
struct MessageEdit {
    uint64_t message_id = 0;
    std::string text;
    int64_t edited_at = 0;
    // Read as the last field of the edit. Edits sit in a list, so its decoder must consume exactly
    // what its encoder wrote or the next edit starts at the wrong byte.
    MessageSignature signature;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageEdit&) const = default;
};

struct MessageDeletion {
    uint64_t message_id = 0;
    int64_t deleted_at = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageDeletion&) const = default;
};

// Doesn't say whether the reaction was added or withdrawn; that follows from which list of
// ChannelChangesBroadcast holds it.
struct ReactionChange {
    uint64_t message_id = 0;
    uint32_t user_id = 0;  // who reacted or withdrew
    std::string emoji;
    int64_t changed_at = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ReactionChange&) const = default;
};

// Collects what happened to existing messages. With no changes it is still 4 + 8 + 4 × 2 = 20
// bytes, since each empty list writes its count.
struct ChannelChangesBroadcast {
    uint32_t channel_id = 0;
    int64_t change_cursor = 0;  // kept per channel for the next request
    std::vector<MessageEdit> edits;
    std::vector<MessageDeletion> deletions;
    std::vector<ReactionChange> reactions_added;
    std::vector<ReactionChange> reactions_removed;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelChangesBroadcast&) const = default;
};

}  // namespace zenth
