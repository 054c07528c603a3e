// Records shared by several messages: the channel message, its attachments, reactions, embeds and
// signature, the channel, member and thread list elements, and the result of an administration request.
//
// Every record writes all of its fields; decoders follow the common decoder rules, including the
// optional trailing fields that older peers leave out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth {

// Coded in place by the containing message; there is no record operation of its own.
struct MessageAttachment {
    uint64_t media_id = 0;
    std::string mime_type;
    std::string file_name;  // a name beginning with "SPOILER_" marks a spoiler
    bool is_encrypted = false;
    std::vector<uint8_t> thumbnail;

    bool operator==(const MessageAttachment&) const = default;
};

void write_attachments(ByteWriter& w, const std::vector<MessageAttachment>& list);
bool read_attachments(ByteReader& r, std::vector<MessageAttachment>& list);

struct MessageReaction {
    std::string emoji;
    uint16_t count = 0;
    std::vector<uint32_t> user_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageReaction&) const = default;
};

struct EmbedField {
    std::string name;
    std::string value;
    bool inline_ = false;  // consecutive inline fields share a row ("inline" is a keyword)

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const EmbedField&) const = default;
};

struct MessageEmbed {
    std::string title;
    std::string description;
    uint32_t color = 0;  // 0xRRGGBB; 0 = default accent
    std::string aux_text;
    std::string footer;
    std::vector<EmbedField> fields;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageEmbed&) const = default;
};

// The author's signature block at the end of the messages that carry it. An unsigned message
// carries all four fields empty or 0.
struct MessageSignature {
    std::vector<uint8_t> signing_key;  // Ed25519 public key, 32 bytes
    std::vector<uint8_t> signature;    // 64 bytes
    int64_t signed_at = 0;             // ms
    std::vector<uint8_t> file_hashes;  // 32-byte SHA-256 per attachment, in attachment order

    bool empty() const { return signing_key.empty() && signature.empty() && signed_at == 0 && file_hashes.empty(); }
    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MessageSignature&) const = default;
};

// One channel message as the server sends it (message 0x0301 and the element of message lists).
struct TextMessageBroadcast {
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;
    int64_t timestamp = 0;
    uint64_t reply_to_id = 0;
    std::string reply_author;
    std::string reply_text;
    std::vector<MessageAttachment> attachments;
    std::vector<uint8_t> encrypted_text;  // sealed text in an encrypted channel; empty otherwise
    std::vector<MessageReaction> reactions;
    // Optional trailing fields.
    bool edited = false;
    bool pinned = false;
    std::vector<MessageEmbed> embeds;
    int64_t edited_at = 0;
    uint64_t forwarded_message_id = 0;
    uint32_t forwarded_channel_id = 0;
    std::string forwarded_author;
    bool silent = false;
    bool from_webhook = false;
    MessageSignature signature;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const TextMessageBroadcast&) const = default;
};

enum class ChannelKind : uint8_t { Text = 0, Voice = 1, VoiceText = 2, Announcements = 3, Media = 4, Forum = 5, Spoiler = 6 };

struct ChannelInfo {
    uint32_t id = 0;
    uint8_t kind = 0;  // ChannelKind, taken without a range test
    std::string name;
    uint32_t aux_value = 0;
    bool is_private = false;
    bool is_encrypted = false;
    uint32_t owner_id = 0;
    std::vector<uint8_t> wrapped_key;
    std::string topic;              // optional
    uint32_t slowmode_seconds = 0;  // optional, read only when more than 3 bytes remain

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ChannelInfo&) const = default;
};

enum class Presence : uint8_t { Online = 0, Idle = 1, DoNotDisturb = 2, Invisible = 3, Lurking = 4 };

struct UserInfo {
    uint32_t user_id = 0;
    std::string username;
    bool flag_a = false;
    // Optional; read without looking at the error flag once the first three fields are in.
    bool has_avatar = false;
    std::string bio;
    uint8_t presence = 0;
    std::string custom_status;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserInfo&) const = default;
};

struct ThreadInfo {
    uint64_t thread_id = 0;
    uint32_t channel_id = 0;
    uint64_t parent_message_id = 0;
    std::string title;
    uint32_t user_id = 0;
    std::string username;
    int64_t timestamp = 0;
    int64_t last_activity = 0;
    bool flag_a = false;
    bool archived = false;
    uint32_t message_count = 0;
    bool subscribed = false;
    bool flag_b = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ThreadInfo&) const = default;
};

}  // namespace zenth
