/*
 * Turns the friend, block, key and direct-message structs into payload bytes and back. Each encode
 * passes its fields in a fixed order and the matching decode reads them in that same order, so a
 * field moved on one side alone makes the other misread the payload. The field_codec helpers do
 * the byte work, while the ByteWriter or ByteReader carries the position from field to field. A
 * decode stops with false at the first failed read, and by then earlier fields may already be
 * overwritten.
 */
#include "shared/protocol/messages_friends.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

void AddFriendRequest::encode(ByteWriter& w) const { put_all(w, username, note); }
bool AddFriendRequest::decode(ByteReader& r) {
    // A request that ends after username is complete; note then keeps its former value, which is
    // empty only in a fresh object. If bytes do follow, they must decode as a note or the whole
    // request fails.
    if (!get(r, username)) return false;
    return !more(r) || get(r, note);
}

void FriendRequestBroadcast::encode(ByteWriter& w) const { put_all(w, user_id, username, note); }
bool FriendRequestBroadcast::decode(ByteReader& r) {
    if (!get_all(r, user_id, username)) return false;
    return !more(r) || get(r, note);
}

// Every field is written, even a zero last_active or an empty note, so the shorter forms that
// decode accepts are not produced here.
void FriendInfo::encode(ByteWriter& w) const {
    put_all(w, user_id, username, status, online, public_key, last_active, note);
}
bool FriendInfo::decode(ByteReader& r) {
    if (!get_all(r, user_id, username, status, online, public_key)) return false;
    // From here the number of bytes left decides. A rest of 5 goes straight to note, a rest of 8
    // is last_active alone, and a rest of 14 is 8 bytes of last_active followed by 6 of note.
    if (!more(r)) return true;
    // A server without activity times leaves last_active out; a short rest can only be the note.
    if (r.remaining() > 7) {
        if (!get(r, last_active)) return false;
        if (!more(r)) return true;
    }
    return get(r, note);
}

void FriendListResponse::encode(ByteWriter& w) const { put(w, friends); }
bool FriendListResponse::decode(ByteReader& r) { return get(r, friends); }

void FriendPresenceBroadcast::encode(ByteWriter& w) const { put_all(w, user_id, online); }
bool FriendPresenceBroadcast::decode(ByteReader& r) { return get_all(r, user_id, online); }

void FriendActionResponse::encode(ByteWriter& w) const { put_all(w, success, text1, text2); }
bool FriendActionResponse::decode(ByteReader& r) { return get_all(r, success, text1, text2); }

void PublicKeyUploadRequest::encode(ByteWriter& w) const { put(w, public_key); }
bool PublicKeyUploadRequest::decode(ByteReader& r) { return get(r, public_key); }

void PublicKeyResponse::encode(ByteWriter& w) const { put_all(w, user_id, public_key); }
bool PublicKeyResponse::decode(ByteReader& r) { return get_all(r, user_id, public_key); }

// MAX_BLOCKED is passed only when reading, so encode relies on its caller to stay within 10000
// ids.
void BlockListBroadcast::encode(ByteWriter& w) const { put_u32_counted(w, blocked_ids); }
bool BlockListBroadcast::decode(ByteReader& r) { return get_capped(r, blocked_ids, MAX_BLOCKED); }

void OpenDmRequest::encode(ByteWriter& w) const {
    put(w, member_ids);
    // An empty key is still written as an entry, because dropping it would shift the later keys
    // against member_ids.
    write_list<uint16_t>(w, wrapped_keys, [](ByteWriter& bw, const std::vector<uint8_t>& k) { bw.write_bytes(k); });
}
bool OpenDmRequest::decode(ByteReader& r) {
    // The two lists carry separate counts, and their sizes are not compared here.
    return get(r, member_ids) && read_list<uint16_t>(r, wrapped_keys, [](ByteReader& br, std::vector<uint8_t>& k) {
               return get(br, k);
           });
}

void OpenDmResponse::encode(ByteWriter& w) const { put_all(w, success, conversation_id, member_ids, error); }
bool OpenDmResponse::decode(ByteReader& r) { return get_all(r, success, conversation_id, member_ids, error); }

void DmConversation::encode(ByteWriter& w) const {
    put_all(w, conversation_id, member_ids, member_names, is_group, wrapped_key, owner_id, pinned);
}
bool DmConversation::decode(ByteReader& r) {
    return get_all(r, conversation_id, member_ids, member_names, is_group, wrapped_key, owner_id, pinned);
}

void DmListResponse::encode(ByteWriter& w) const { put(w, conversations); }
bool DmListResponse::decode(ByteReader& r) { return get(r, conversations); }

void SendDmRequest::encode(ByteWriter& w) const {
    put_all(w, conversation_id, ciphertext, sent_at, reply_to_id, attachment_ids);
}
bool SendDmRequest::decode(ByteReader& r) {
    return get_all(r, conversation_id, ciphertext, sent_at, reply_to_id, attachment_ids);
}

void DmMessageBroadcast::encode(ByteWriter& w) const {
    put_all(w, conversation_id, message_id, sender_id, sender_name, ciphertext, sent_at, reply_to_id);
    // Attachments have their own helper and sit between reply_to_id and reactions, which is why
    // the fields cannot go through one put_all call.
    write_attachments(w, attachments);
    put(w, reactions);
}
bool DmMessageBroadcast::decode(ByteReader& r) {
    return get_all(r, conversation_id, message_id, sender_id, sender_name, ciphertext, sent_at, reply_to_id) &&
           read_attachments(r, attachments) && get(r, reactions);
}

void DmAckRequest::encode(ByteWriter& w) const { put(w, message_id); }
bool DmAckRequest::decode(ByteReader& r) { return get(r, message_id); }

void DmMessageBatchBroadcast::encode(ByteWriter& w) const { put(w, messages); }
bool DmMessageBatchBroadcast::decode(ByteReader& r) { return get(r, messages); }

void DmReadRequest::encode(ByteWriter& w) const { put_all(w, conversation_id, last_read_id); }
bool DmReadRequest::decode(ByteReader& r) { return get_all(r, conversation_id, last_read_id); }

// user_id stands between the two u64 ids, so a DmReadRequest payload is not a prefix of this one.
void DmReadBroadcast::encode(ByteWriter& w) const { put_all(w, conversation_id, user_id, last_read_id); }
bool DmReadBroadcast::decode(ByteReader& r) { return get_all(r, conversation_id, user_id, last_read_id); }

void DmCallStartRequest::encode(ByteWriter& w) const { put(w, conversation_id); }
bool DmCallStartRequest::decode(ByteReader& r) { return get(r, conversation_id); }

void DmCallBroadcast::encode(ByteWriter& w) const {
    put_all(w, conversation_id, caller_id, caller_name, voice_token, udp_port, call_id);
}
bool DmCallBroadcast::decode(ByteReader& r) {
    return get_all(r, conversation_id, caller_id, caller_name, voice_token, udp_port, call_id);
}

// The accept, decline and hang-up requests inherit this pair, so their payloads are identical and
// the message type must tell them apart.
void CallIdMessage::encode(ByteWriter& w) const { put(w, call_id); }
bool CallIdMessage::decode(ByteReader& r) { return get(r, call_id); }

void DmCallStateBroadcast::encode(ByteWriter& w) const {
    // active goes out as a number, not a bool, so that 1 and 2 stay distinct.
    put_all(w, call_id, conversation_id, active);
    put_u32_counted(w, participant_ids);
    put_u32_counted(w, tokens);
}
bool DmCallStateBroadcast::decode(ByteReader& r) {
    // Each list is capped separately at 100 entries, which bounds the tokens at 1600 bytes of
    // content.
    return get_all(r, call_id, conversation_id, active) && get_capped(r, participant_ids, MAX_LIST) &&
           get_capped(r, tokens, MAX_LIST);
}

void PinDmRequest::encode(ByteWriter& w) const { put_all(w, conversation_id, pinned); }
bool PinDmRequest::decode(ByteReader& r) { return get_all(r, conversation_id, pinned); }

void DmReactionRequest::encode(ByteWriter& w) const { put_all(w, conversation_id, message_id, emoji); }
bool DmReactionRequest::decode(ByteReader& r) { return get_all(r, conversation_id, message_id, emoji); }

void DmReactionBroadcast::encode(ByteWriter& w) const {
    put_all(w, conversation_id, message_id, emoji, user_id, username, added);
}
bool DmReactionBroadcast::decode(ByteReader& r) {
    return get_all(r, conversation_id, message_id, emoji, user_id, username, added);
}

}  // namespace zenth
