/*
 * Turns the shared message, channel, member and thread records into bytes and back. Each encode
 * writes its fields in a fixed order without tags, and the matching decode reads them in that same
 * order, so the two must change together. Nested records go through their own encode and decode,
 * attachments through a pair of free functions. A decoder returns false when a required field
 * fails and may leave the record partly filled. Decoders with trailing fields accept data that
 * ends early and leave the unread fields as they were, so only a fresh record ends up with the
 * defaults.
 */
#include "shared/protocol/records.hpp"

namespace zenth {

// The uint16_t given to write_list here and to read_list below has to stay the same on both sides,
// as does the field order in the two lambdas.
void write_attachments(ByteWriter& w, const std::vector<MessageAttachment>& list) {
    write_list<uint16_t>(w, list, [](ByteWriter& bw, const MessageAttachment& a) {
        bw.write_u64(a.media_id);
        bw.write_string(a.mime_type);
        bw.write_string(a.file_name);
        bw.write_bool(a.is_encrypted);
        bw.write_bytes(a.thumbnail);
    });
}

bool read_attachments(ByteReader& r, std::vector<MessageAttachment>& list) {
    return read_list<uint16_t>(r, list, [](ByteReader& br, MessageAttachment& a) {
        a.media_id = br.read_u64();
        // Leaving at the first failed read keeps later fields from being filled out of a reader
        // that has already lost its place.
        if (br.error) return false;
        a.mime_type = br.read_string();
        if (br.error) return false;
        a.file_name = br.read_string();
        if (br.error) return false;
        a.is_encrypted = br.read_bool();
        if (br.error) return false;
        a.thumbnail = br.read_bytes();
        return !br.error;
    });
}

void MessageReaction::encode(ByteWriter& w) const {
    w.write_string(emoji);
    // The count is coded on its own, not derived from user_ids, so code that changes the list has
    // to update both.
    w.write_u16(count);
    write_u32_list(w, user_ids);
}

bool MessageReaction::decode(ByteReader& r) {
    emoji = r.read_string();
    if (r.error) return false;
    count = r.read_u16();
    if (r.error) return false;
    return read_u32_list(r, user_ids);
}

void EmbedField::encode(ByteWriter& w) const {
    w.write_string(name);
    w.write_string(value);
    w.write_u8(inline_ ? 1 : 0);
}

bool EmbedField::decode(ByteReader& r) {
    name = r.read_string();
    if (r.error) return false;
    value = r.read_string();
    if (r.error) return false;
    // Any non-zero byte counts as true, so a received 2 decodes to true and is written again as 1.
    inline_ = r.read_u8() != 0;
    return !r.error;
}

void MessageEmbed::encode(ByteWriter& w) const {
    w.write_string(title);
    w.write_string(description);
    w.write_u32(color);
    w.write_string(aux_text);
    w.write_string(footer);
    write_list(w, fields);
}

bool MessageEmbed::decode(ByteReader& r) {
    title = r.read_string();
    if (r.error) return false;
    description = r.read_string();
    if (r.error) return false;
    color = r.read_u32();
    if (r.error) return false;
    aux_text = r.read_string();
    if (r.error) return false;
    footer = r.read_string();
    if (r.error) return false;
    // The fields come last and are required: an embed without any still needs its empty list in
    // the data.
    return read_list(r, fields);
}

void MessageSignature::encode(ByteWriter& w) const {
    w.write_bytes(signing_key);
    w.write_bytes(signature);
    w.write_i64(signed_at);
    w.write_bytes(file_hashes);
}

// All four fields are required once decoding starts. Leaving out the whole block is handled by the
// caller, which does not call this when no bytes remain.
bool MessageSignature::decode(ByteReader& r) {
    signing_key = r.read_bytes();
    if (r.error) return false;
    signature = r.read_bytes();
    if (r.error) return false;
    signed_at = r.read_i64();
    if (r.error) return false;
    file_hashes = r.read_bytes();
    return !r.error;
}

// Writes the optional fields too, even when they hold defaults, because the decoder knows a field
// only by its position. A new field belongs after the signature; placed earlier, it would shift
// what existing decoders read.
void TextMessageBroadcast::encode(ByteWriter& w) const {
    w.write_u64(message_id);
    w.write_u32(channel_id);
    w.write_u32(author_id);
    w.write_string(author_name);
    w.write_string(text);
    w.write_i64(timestamp);
    w.write_u64(reply_to_id);
    w.write_string(reply_author);
    w.write_string(reply_text);
    write_attachments(w, attachments);
    w.write_bytes(encrypted_text);
    write_list(w, reactions);
    w.write_bool(edited);
    w.write_bool(pinned);
    write_list(w, embeds);
    w.write_i64(edited_at);
    w.write_u64(forwarded_message_id);
    w.write_u32(forwarded_channel_id);
    w.write_string(forwarded_author);
    w.write_bool(silent);
    w.write_bool(from_webhook);
    signature.encode(w);
}

// Reads the required part up to the reactions with a check after each field, then takes trailing
// fields for as long as the reader has bytes. The early successful returns happen only at
// remaining() == 0, so a message can be cut short only where the reader's data ends.
bool TextMessageBroadcast::decode(ByteReader& r) {
    message_id = r.read_u64();
    if (r.error) return false;
    channel_id = r.read_u32();
    if (r.error) return false;
    author_id = r.read_u32();
    if (r.error) return false;
    author_name = r.read_string();
    if (r.error) return false;
    text = r.read_string();
    if (r.error) return false;
    timestamp = r.read_i64();
    if (r.error) return false;
    reply_to_id = r.read_u64();
    if (r.error) return false;
    reply_author = r.read_string();
    if (r.error) return false;
    reply_text = r.read_string();
    if (r.error) return false;
    if (!read_attachments(r, attachments)) return false;
    encrypted_text = r.read_bytes();
    if (r.error) return false;
    // Last required field: data that ends before the reaction list is a failure, while data that
    // ends right after it is a complete message.
    if (!read_list(r, reactions)) return false;

    // Optional trailing fields, in the order older servers added them.
    if (r.remaining() == 0) return true;
    // The remaining() test just before takes the place of an error check here: at least one byte
    // is there to read. The other trailing flags work the same way.
    edited = r.read_bool();
    if (r.remaining() == 0) return true;
    pinned = r.read_bool();
    if (r.remaining() == 0) return true;
    if (!read_list(r, embeds)) return false;
    if (r.remaining() == 0) return true;
    // A 64-bit field needs 8 bytes, hence the test for more than 7. With 20 bytes left, edited_at
    // takes 8, forwarded_message_id 8 and forwarded_channel_id 4, and decoding ends successfully
    // with forwarded_author untouched.
    if (r.remaining() > 7) {
        edited_at = r.read_i64();
        if (r.remaining() == 0) return true;
    }
    if (r.remaining() > 7) {
        forwarded_message_id = r.read_u64();
        if (r.remaining() == 0) return true;
    }
    if (r.remaining() > 3) {
        forwarded_channel_id = r.read_u32();
        if (r.remaining() == 0) return true;
    }
    // A string can fail even with bytes left, so unlike the flags around it this field is checked
    // for an error before the remaining() test could report success.
    forwarded_author = r.read_string();
    if (r.error) return false;
    if (r.remaining() == 0) return true;
    silent = r.read_bool();
    if (r.remaining() == 0) return true;
    from_webhook = r.read_bool();
    if (r.remaining() == 0) return true;
    // A message that ended earlier leaves the signature as it was, which in a fresh record means
    // empty() is true. A block that has begun must be complete, or the whole message fails.
    return signature.decode(r);
}

void ChannelInfo::encode(ByteWriter& w) const {
    w.write_u32(id);
    // Written as the raw byte, so a kind outside ChannelKind survives decoding and encoding
    // unchanged.
    w.write_u8(kind);
    w.write_string(name);
    w.write_u32(aux_value);
    w.write_bool(is_private);
    w.write_bool(is_encrypted);
    w.write_u32(owner_id);
    w.write_bytes(wrapped_key);
    w.write_string(topic);
    w.write_u32(slowmode_seconds);
}

bool ChannelInfo::decode(ByteReader& r) {
    id = r.read_u32();
    if (r.error) return false;
    kind = r.read_u8();
    if (r.error) return false;
    name = r.read_string();
    if (r.error) return false;
    aux_value = r.read_u32();
    if (r.error) return false;
    is_private = r.read_bool();
    if (r.error) return false;
    is_encrypted = r.read_bool();
    if (r.error) return false;
    owner_id = r.read_u32();
    if (r.error) return false;
    wrapped_key = r.read_bytes();
    if (r.error) return false;
    // Everything up to wrapped_key is required; data may end here, leaving topic and
    // slowmode_seconds as they were.
    if (r.remaining() == 0) return true;
    topic = r.read_string();
    if (r.error) return false;
    // One to three leftover bytes cannot hold the 32-bit value, so they stay unread and the record
    // still succeeds without a slowmode.
    if (r.remaining() > 3) {
        slowmode_seconds = r.read_u32();
        if (r.error) return false;
    }
    return true;
}

void UserInfo::encode(ByteWriter& w) const {
    w.write_u32(user_id);
    w.write_string(username);
    w.write_bool(flag_a);
    w.write_bool(has_avatar);
    w.write_string(bio);
    w.write_u8(presence);
    w.write_string(custom_status);
}

bool UserInfo::decode(ByteReader& r) {
    user_id = r.read_u32();
    if (r.error) return false;
    username = r.read_string();
    if (r.error) return false;
    flag_a = r.read_bool();
    if (r.error) return false;
    // The trailing fields are read while bytes remain, without looking at the error flag: a field
    // that cannot be read stays empty and a following list element fails on its own reads.
    if (r.remaining() == 0) return true;
    has_avatar = r.read_bool();
    if (r.remaining() == 0) return true;
    bio = r.read_string();
    if (r.remaining() == 0) return true;
    presence = r.read_u8();
    if (r.remaining() == 0) return true;
    custom_status = r.read_string();
    // Success depends on the first three fields alone; a custom_status that could not be read does
    // not fail the record.
    return true;
}

void ThreadInfo::encode(ByteWriter& w) const {
    w.write_u64(thread_id);
    w.write_u32(channel_id);
    w.write_u64(parent_message_id);
    w.write_string(title);
    w.write_u32(user_id);
    w.write_string(username);
    w.write_i64(timestamp);
    w.write_i64(last_activity);
    w.write_u8(flag_a ? 1 : 0);
    w.write_u8(archived ? 1 : 0);
    w.write_u32(message_count);
    w.write_u8(subscribed ? 1 : 0);
    w.write_u8(flag_b ? 1 : 0);
}

// Has no optional tail: each of the thirteen fields must be present, so data that stops before
// flag_b is rejected.
bool ThreadInfo::decode(ByteReader& r) {
    thread_id = r.read_u64();
    if (r.error) return false;
    channel_id = r.read_u32();
    if (r.error) return false;
    parent_message_id = r.read_u64();
    if (r.error) return false;
    title = r.read_string();
    if (r.error) return false;
    user_id = r.read_u32();
    if (r.error) return false;
    username = r.read_string();
    if (r.error) return false;
    timestamp = r.read_i64();
    if (r.error) return false;
    last_activity = r.read_i64();
    if (r.error) return false;
    // The flags travel as whole bytes written as 0 or 1, and any non-zero value reads back as
    // true.
    flag_a = r.read_u8() != 0;
    if (r.error) return false;
    archived = r.read_u8() != 0;
    if (r.error) return false;
    message_count = r.read_u32();
    if (r.error) return false;
    subscribed = r.read_u8() != 0;
    if (r.error) return false;
    flag_b = r.read_u8() != 0;
    return !r.error;
}

}  // namespace zenth
