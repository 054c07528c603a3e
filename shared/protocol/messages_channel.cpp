/*
 * Turns the channel and channel-message structures into wire bytes and back. An encode hands its
 * fields to put_all in wire order, and the matching decode names the same fields in the same order
 * for get_all, which stops at the first failure and returns false. The bytes carry no field names
 * or tags, so a change of order or type on one side alone misreads what follows.
 * SendMessageRequest and ReadMarkerRequest also accept messages that end before their optional
 * trailing fields. The MessageType isn't written here, so the caller has to know it before
 * choosing a decode.
 */
#include "shared/protocol/messages_channel.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get_all;
using field_codec::put_all;

// The template bodies live in this source rather than in the header, so other sources can link
// only the variants instantiated explicitly below. A new alias in the header needs its own
// instantiation line here, or its encode and decode stay undefined at link time.
template <MessageType Type>
void ChannelViewRequest<Type>::encode(ByteWriter& w) const { put_all(w, channel_id); }
template <MessageType Type>
bool ChannelViewRequest<Type>::decode(ByteReader& r) { return get_all(r, channel_id); }
template struct ChannelViewRequest<MessageType::ChannelOpenRequest>;
template struct ChannelViewRequest<MessageType::ChannelCloseRequest>;

template <MessageType Type>
void ChannelViewBroadcast<Type>::encode(ByteWriter& w) const { put_all(w, channel_id, user_id, username); }
template <MessageType Type>
bool ChannelViewBroadcast<Type>::decode(ByteReader& r) { return get_all(r, channel_id, user_id, username); }
template struct ChannelViewBroadcast<MessageType::ChannelOpenBroadcast>;
template struct ChannelViewBroadcast<MessageType::ChannelCloseBroadcast>;

template <MessageType Type>
void PinChangeRequest<Type>::encode(ByteWriter& w) const { put_all(w, channel_id, message_id); }
template <MessageType Type>
bool PinChangeRequest<Type>::decode(ByteReader& r) { return get_all(r, channel_id, message_id); }
template struct PinChangeRequest<MessageType::PinMessageRequest>;
template struct PinChangeRequest<MessageType::UnpinMessageRequest>;

// ---- channels ----

void ChannelListResponse::encode(ByteWriter& w) const { put_all(w, channels); }
bool ChannelListResponse::decode(ByteReader& r) { return get_all(r, channels); }

// The two lists travel with separate u16 counts, and each wrapped key adds its own u32 length.
// Matching keys to members by index is therefore a rule between sender and receiver:
// wrapped_keys[2] belongs to member_ids[2], and the layout itself doesn't enforce it.
void CreateChannelRequest::encode(ByteWriter& w) const {
    put_all(w, name, kind, is_encrypted, member_ids, wrapped_keys);
}
bool CreateChannelRequest::decode(ByteReader& r) {
    return get_all(r, name, kind, is_encrypted, member_ids, wrapped_keys);
}

// The channel record sits between the flag and the reason and is written on failure too, so a
// decoder always finds the error text behind a complete ChannelInfo.
void CreateChannelResponse::encode(ByteWriter& w) const { put_all(w, success, channel, error); }
bool CreateChannelResponse::decode(ByteReader& r) { return get_all(r, success, channel, error); }

void DeleteChannelRequest::encode(ByteWriter& w) const { put_all(w, channel_id); }
bool DeleteChannelRequest::decode(ByteReader& r) { return get_all(r, channel_id); }

void DeleteChannelResponse::encode(ByteWriter& w) const { put_all(w, success, channel_id, error); }
bool DeleteChannelResponse::decode(ByteReader& r) { return get_all(r, success, channel_id, error); }

void AddChannelMemberRequest::encode(ByteWriter& w) const { put_all(w, channel_id, user_id, wrapped_key); }
bool AddChannelMemberRequest::decode(ByteReader& r) { return get_all(r, channel_id, user_id, wrapped_key); }

// ---- channel messages ----

void SendMessageRequest::encode(ByteWriter& w) const {
    // Writes the trailing fields even when they hold defaults. They have no presence marks, so a
    // later field can only be found if the ones before it were written: a signature without embeds
    // still needs the zero embed count, the flag, both ids and the author string ahead of it.
    put_all(w, channel_id, text, reply_to_id, attachment_ids, encrypted_text, embeds, silent,
            forwarded_message_id, forwarded_channel_id, forwarded_author, signature);
}

bool SendMessageRequest::decode(ByteReader& r) {
    // These five are mandatory, so a message cut off inside them fails instead of counting as a
    // short but valid one.
    if (!get_all(r, channel_id, text, reply_to_id, attachment_ids, encrypted_text)) return false;
    // Optional trailing fields, in the order older clients added them.
    if (r.remaining() == 0) return true;
    // A single byte cannot hold the embed count: older clients sent only the silent flag here.
    if (r.remaining() != 1) {
        // A tail of 00 00 01 reads as no embeds and then silent = true, while a lone 01 skips this
        // list and goes straight to the flag.
        if (!read_list(r, embeds)) return false;
        if (r.remaining() == 0) return true;
    }
    silent = r.read_bool();
    // The error test comes before the remaining() test so that a failed read is not taken for a
    // message that simply ends here.
    if (r.error) return false;
    if (r.remaining() == 0) return true;
    if (r.remaining() > 7) {
        // The guard ensures that the eight bytes of the id are there, so this read needs no error
        // check of its own.
        forwarded_message_id = r.read_u64();
        if (r.remaining() == 0) return true;
    }
    if (r.remaining() > 3) {
        // Likewise four bytes are known to be present here.
        forwarded_channel_id = r.read_u32();
        if (r.remaining() == 0) return true;
    }
    forwarded_author = r.read_string();
    if (r.error) return false;
    if (r.remaining() == 0) return true;
    // The signature comes last, so its decoder's result decides the whole message.
    return signature.decode(r);
}

void MessageHistoryRequest::encode(ByteWriter& w) const { put_all(w, channel_id, before, limit); }
bool MessageHistoryRequest::decode(ByteReader& r) { return get_all(r, channel_id, before, limit); }

void MessageHistoryResponse::encode(ByteWriter& w) const { put_all(w, channel_id, messages); }
bool MessageHistoryResponse::decode(ByteReader& r) { return get_all(r, channel_id, messages); }

void TypingRequest::encode(ByteWriter& w) const { put_all(w, channel_id, conversation_id); }
bool TypingRequest::decode(ByteReader& r) { return get_all(r, channel_id, conversation_id); }

void TypingBroadcast::encode(ByteWriter& w) const { put_all(w, channel_id, conversation_id, user_id, username); }
bool TypingBroadcast::decode(ByteReader& r) { return get_all(r, channel_id, conversation_id, user_id, username); }

void MessagePinBroadcast::encode(ByteWriter& w) const { put_all(w, channel_id, message_id, pinned, aux_text); }
bool MessagePinBroadcast::decode(ByteReader& r) { return get_all(r, channel_id, message_id, pinned, aux_text); }

void PinnedMessagesRequest::encode(ByteWriter& w) const { put_all(w, channel_id); }
bool PinnedMessagesRequest::decode(ByteReader& r) { return get_all(r, channel_id); }

void PinnedMessagesResponse::encode(ByteWriter& w) const { put_all(w, channel_id, messages); }
bool PinnedMessagesResponse::decode(ByteReader& r) { return get_all(r, channel_id, messages); }

void SearchMessagesRequest::encode(ByteWriter& w) const { put_all(w, channel_id, query, limit); }
bool SearchMessagesRequest::decode(ByteReader& r) { return get_all(r, channel_id, query, limit); }

void SearchMessagesResponse::encode(ByteWriter& w) const { put_all(w, query, results); }
bool SearchMessagesResponse::decode(ByteReader& r) { return get_all(r, query, results); }

void ReadMarkerRequest::encode(ByteWriter& w) const { put_all(w, channel_id, last_read_id, mark_unread); }
// The first twelve bytes are mandatory and the flag may be missing. When it is, mark_unread keeps
// the value it had before the call, so decode into a fresh object to get the default of false.
bool ReadMarkerRequest::decode(ByteReader& r) {
    if (!get_all(r, channel_id, last_read_id)) return false;
    if (r.remaining() > 0) mark_unread = r.read_bool();
    return true;
}

// ReadState is also a list element in ReadStatesBroadcast. An optional field guarded by
// remaining() would not work here, because the bytes left over may belong to the next element.
void ReadState::encode(ByteWriter& w) const { put_all(w, channel_id, last_read_id, unread_count); }
bool ReadState::decode(ByteReader& r) { return get_all(r, channel_id, last_read_id, unread_count); }

void ReadStatesBroadcast::encode(ByteWriter& w) const { put_all(w, states); }
bool ReadStatesBroadcast::decode(ByteReader& r) { return get_all(r, states); }

void ReadMarkerBroadcast::encode(ByteWriter& w) const { put_all(w, channel_id, last_read_id); }
bool ReadMarkerBroadcast::decode(ByteReader& r) { return get_all(r, channel_id, last_read_id); }

void MessagesSinceRequest::encode(ByteWriter& w) const { put_all(w, channel_id, after_id, limit); }
bool MessagesSinceRequest::decode(ByteReader& r) { return get_all(r, channel_id, after_id, limit); }

void MessagesSinceResponse::encode(ByteWriter& w) const { put_all(w, channel_id, messages, has_unread, aux_value); }
bool MessagesSinceResponse::decode(ByteReader& r) { return get_all(r, channel_id, messages, has_unread, aux_value); }

void ChannelChangesRequest::encode(ByteWriter& w) const { put_all(w, channel_id, since); }
bool ChannelChangesRequest::decode(ByteReader& r) { return get_all(r, channel_id, since); }

void MessageEdit::encode(ByteWriter& w) const { put_all(w, message_id, text, edited_at, signature); }
bool MessageEdit::decode(ByteReader& r) { return get_all(r, message_id, text, edited_at, signature); }

void MessageDeletion::encode(ByteWriter& w) const { put_all(w, message_id, deleted_at); }
bool MessageDeletion::decode(ByteReader& r) { return get_all(r, message_id, deleted_at); }

void ReactionChange::encode(ByteWriter& w) const { put_all(w, message_id, user_id, emoji, changed_at); }
bool ReactionChange::decode(ByteReader& r) { return get_all(r, message_id, user_id, emoji, changed_at); }

// Four counted lists follow the cursor, and the last two have the same element type. Swapping them
// in one function would still decode without error but turn added reactions into removed ones.
void ChannelChangesBroadcast::encode(ByteWriter& w) const {
    put_all(w, channel_id, change_cursor, edits, deletions, reactions_added, reactions_removed);
}
bool ChannelChangesBroadcast::decode(ByteReader& r) {
    return get_all(r, channel_id, change_cursor, edits, deletions, reactions_added, reactions_removed);
}

}  // namespace zenth
