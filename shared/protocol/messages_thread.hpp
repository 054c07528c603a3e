// Thread messages (threads opened on a channel message, their lists, subscription, muting and their
// own messages), scheduled messages, and polls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// Largest number of threads or thread messages one list message may carry; a larger count fails
// the decode and the encoder never writes more.
constexpr uint32_t MAX_THREAD_LIST = 200;

// ---- category 0x10: threads ----

struct CreateThreadRequest {
    uint32_t channel_id = 0;
    uint64_t parent_message_id = 0;
    std::string title;
    bool temporary = false;  // the server purges the messages of a temporary thread when it expires

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateThreadRequest&) const = default;
};

struct CreateThreadResponse {
    bool success = false;
    std::string error;
    ThreadInfo thread;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreateThreadResponse&) const = default;
};

struct ThreadListRequest {
    uint32_t channel_id = 0;
    bool aux_flag = false;  // always sent as 0

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadListRequest&) const = default;
};

struct ThreadListResponse {
    uint32_t channel_id = 0;
    std::vector<ThreadInfo> threads;  // u32 count, at most MAX_THREAD_LIST

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadListResponse&) const = default;
};

struct DeleteThreadRequest {
    uint64_t thread_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteThreadRequest&) const = default;
};

// A thread left its channel: deleted with its messages, or only removed from the channel's list.
template <MessageType Type>
struct ThreadGoneBroadcast {
    uint64_t thread_id = 0;
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadGoneBroadcast&) const = default;
};

using ThreadDeletedBroadcast = ThreadGoneBroadcast<MessageType::ThreadDeletedBroadcast>;
using ThreadRemovedBroadcast = ThreadGoneBroadcast<MessageType::ThreadRemovedBroadcast>;

struct SubscribeThreadRequest {
    uint64_t thread_id = 0;
    bool subscribed = false;  // false = stop following

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SubscribeThreadRequest&) const = default;
};

struct MuteThreadRequest {
    uint64_t thread_id = 0;
    bool muted = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MuteThreadRequest&) const = default;
};

struct SendThreadMessageRequest {
    uint64_t thread_id = 0;
    std::string text;
    uint64_t reply_to_id = 0;  // 0 = none

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SendThreadMessageRequest&) const = default;
};

// One thread message; also the element of a thread history page. No sealed text, no optional
// fields and no signature, unlike the channel message.
struct ThreadMessageBroadcast {
    uint64_t message_id = 0;
    uint64_t thread_id = 0;
    uint32_t channel_id = 0;
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;
    int64_t timestamp = 0;
    uint64_t reply_to_id = 0;
    std::string reply_author;
    std::string reply_text;
    std::vector<MessageAttachment> attachments;
    std::vector<MessageReaction> reactions;
    bool edited = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadMessageBroadcast&) const = default;
};

struct ThreadHistoryRequest {
    uint64_t thread_id = 0;
    int64_t before = 0;  // 0 = newest page, else the timestamp of the oldest message held
    uint32_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadHistoryRequest&) const = default;
};

struct ThreadHistoryResponse {
    uint64_t thread_id = 0;
    std::vector<ThreadMessageBroadcast> messages;  // u32 count, at most MAX_THREAD_LIST

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadHistoryResponse&) const = default;
};

struct EditThreadMessageRequest {
    uint64_t thread_id = 0;
    uint64_t message_id = 0;
    std::string text;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const EditThreadMessageRequest&) const = default;
};

struct ThreadMessageEditedBroadcast {
    uint64_t thread_id = 0;
    uint64_t message_id = 0;
    std::string text;
    int64_t edited_at = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadMessageEditedBroadcast&) const = default;
};

// Names one thread message: the delete request and the deletion broadcast.
template <MessageType Type>
struct ThreadMessageRef {
    uint64_t thread_id = 0;
    uint64_t message_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadMessageRef&) const = default;
};

using DeleteThreadMessageRequest = ThreadMessageRef<MessageType::DeleteThreadMessageRequest>;
using ThreadMessageDeletedBroadcast = ThreadMessageRef<MessageType::ThreadMessageDeletedBroadcast>;

// Adds or withdraws the own reaction on a thread message; the two requests differ only in code.
template <MessageType Type>
struct ThreadReactionRequest {
    uint64_t thread_id = 0;
    uint64_t message_id = 0;
    std::string emoji;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadReactionRequest&) const = default;
};

using AddThreadReactionRequest = ThreadReactionRequest<MessageType::AddThreadReactionRequest>;
using RemoveThreadReactionRequest = ThreadReactionRequest<MessageType::RemoveThreadReactionRequest>;

struct ThreadTypingRequest {
    uint64_t thread_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadTypingRequest&) const = default;
};

struct ThreadTypingBroadcast {
    uint64_t thread_id = 0;
    uint32_t user_id = 0;
    std::string username;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadTypingBroadcast&) const = default;
};

// ---- category 0x11: scheduled messages ----

struct ScheduleMessageRequest {
    uint32_t channel_id = 0;
    std::string text;                     // empty for an encrypted channel
    std::vector<uint8_t> encrypted_text;  // sealed text for an encrypted channel, else empty
    std::vector<uint32_t> attachment_ids;
    uint64_t send_at = 0;  // ms since the Unix epoch

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ScheduleMessageRequest&) const = default;
};

// Result of scheduling or cancelling, naming the entry concerned.
template <MessageType Type>
struct ScheduledResult {
    bool success = false;
    uint64_t scheduled_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ScheduledResult&) const = default;
};

using ScheduleMessageResponse = ScheduledResult<MessageType::ScheduleMessageResponse>;
using CancelScheduledMessageResponse = ScheduledResult<MessageType::CancelScheduledMessageResponse>;

struct ScheduledMessageListRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const ScheduledMessageListRequest&) const = default;
};

struct ScheduledMessage {
    uint64_t scheduled_id = 0;
    uint32_t channel_id = 0;
    std::string channel_name;
    std::string text;
    std::vector<uint8_t> encrypted_text;
    uint64_t send_at = 0;
    uint64_t aux_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ScheduledMessage&) const = default;
};

struct ScheduledMessageListResponse {
    std::vector<ScheduledMessage> scheduled;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ScheduledMessageListResponse&) const = default;
};

struct CancelScheduledMessageRequest {
    uint64_t scheduled_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CancelScheduledMessageRequest&) const = default;
};

struct ScheduledMessageRemovedBroadcast {
    uint64_t scheduled_id = 0;
    uint32_t first_value = 0;
    uint32_t second_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ScheduledMessageRemovedBroadcast&) const = default;
};

// ---- category 0x12: polls ----

struct CreatePollRequest {
    uint32_t channel_id = 0;
    std::string question;
    std::vector<std::string> options;  // u8 count
    bool anonymous = false;
    bool multiple_choice = false;
    uint32_t duration_seconds = 0;  // 0 = open until closed

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreatePollRequest&) const = default;
};

struct CreatePollResponse {
    bool success = false;
    uint64_t poll_id = 0;
    uint64_t message_id = 0;  // the channel message that shows the poll
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CreatePollResponse&) const = default;
};

struct VotePollRequest {
    uint64_t poll_id = 0;
    uint8_t option_index = 0;    // PollOption::index
    bool already_voted = false;  // the option is already among the user's votes

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const VotePollRequest&) const = default;
};

struct PollOption {
    uint8_t index = 0;
    std::string text;
    uint16_t votes = 0;
    std::vector<uint32_t> voter_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PollOption&) const = default;
};

struct PollUpdateBroadcast {
    uint64_t poll_id = 0;
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    std::vector<PollOption> options;  // u8 count
    bool closed = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PollUpdateBroadcast&) const = default;
};

struct ClosePollRequest {
    uint64_t poll_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ClosePollRequest&) const = default;
};

struct PollClosedBroadcast {
    uint64_t poll_id = 0;
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    std::vector<PollOption> options;  // u8 count; the final state

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PollClosedBroadcast&) const = default;
};

}  // namespace zenth
