/*
 * Codes the direct-message thread and GIF library messages field by field, with encode and decode
 * naming the same fields in the same order. DmThreadInfo, DmThreadMessageBroadcast and GifEntry
 * also travel inside other messages, where put and get call their own encode and decode, so a
 * layout change in one of them alters the enclosing messages as well. Sealed text passes through
 * as plain bytes with a length; nothing here seals or opens it.
 */
#include "shared/protocol/messages_dm_thread.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

// The fixed parts add up to 52 bytes, including two u16 string lengths, and the title and creator
// name come on top. No total length is written, so in a thread list the next element is found only
// by reading this one completely.
void DmThreadInfo::encode(ByteWriter& w) const {
    put_all(w, thread_id, conversation_id, parent_message_id, title, creator_id, creator_name, extra_a, extra_b,
            extra_value);
}
bool DmThreadInfo::decode(ByteReader& r) {
    return get_all(r, thread_id, conversation_id, parent_message_id, title, creator_id, creator_name, extra_a,
                   extra_b, extra_value);
}

void CreateDmThreadRequest::encode(ByteWriter& w) const { put_all(w, conversation_id, parent_message_id, title); }
bool CreateDmThreadRequest::decode(ByteReader& r) { return get_all(r, conversation_id, parent_message_id, title); }

// The reason comes before the record here, unlike in CreateChannelResponse. A failure with a
// nine-byte reason is 1 + 11 + 52 = 64 bytes, because the empty thread is sent too.
void CreateDmThreadResponse::encode(ByteWriter& w) const { put_all(w, success, error, thread); }
bool CreateDmThreadResponse::decode(ByteReader& r) { return get_all(r, success, error, thread); }

// DeleteDmThreadRequest and DmThreadTypingRequest inherit this pair, so a change here alters both
// messages.
void ThreadIdMessage::encode(ByteWriter& w) const { put(w, thread_id); }
bool ThreadIdMessage::decode(ByteReader& r) { return get(r, thread_id); }

void DmThreadListRequest::encode(ByteWriter& w) const { put(w, conversation_id); }
bool DmThreadListRequest::decode(ByteReader& r) { return get(r, conversation_id); }

void DmThreadListResponse::encode(ByteWriter& w) const { put_all(w, conversation_id, threads); }
bool DmThreadListResponse::decode(ByteReader& r) { return get_all(r, conversation_id, threads); }

void DmThreadRemovedBroadcast::encode(ByteWriter& w) const { put_all(w, thread_id, extra_a); }
bool DmThreadRemovedBroadcast::decode(ByteReader& r) { return get_all(r, thread_id, extra_a); }

// The conversation id isn't sent, only the thread id, although the text is sealed with the
// conversation's key.
void SendDmThreadMessageRequest::encode(ByteWriter& w) const { put_all(w, thread_id, encrypted_text, extra_a); }
bool SendDmThreadMessageRequest::decode(ByteReader& r) { return get_all(r, thread_id, encrypted_text, extra_a); }

void DmThreadMessageBroadcast::encode(ByteWriter& w) const {
    put_all(w, thread_id, conversation_id, message_id, author_id, author_name, encrypted_text, timestamp, extra_a);
}
bool DmThreadMessageBroadcast::decode(ByteReader& r) {
    return get_all(r, thread_id, conversation_id, message_id, author_id, author_name, encrypted_text, timestamp,
                   extra_a);
}

void DmThreadHistoryRequest::encode(ByteWriter& w) const { put_all(w, thread_id, before, limit); }
bool DmThreadHistoryRequest::decode(ByteReader& r) { return get_all(r, thread_id, before, limit); }

void DmThreadHistoryResponse::encode(ByteWriter& w) const { put_all(w, thread_id, messages); }
bool DmThreadHistoryResponse::decode(ByteReader& r) { return get_all(r, thread_id, messages); }

void DmThreadTypingBroadcast::encode(ByteWriter& w) const { put_all(w, thread_id, user_id, username); }
bool DmThreadTypingBroadcast::decode(ByteReader& r) { return get_all(r, thread_id, user_id, username); }

// The three numbers come after both strings, in the order u32, u16, u16; their widths follow from
// the member types, so changing a type changes the wire form.
void GifEntry::encode(ByteWriter& w) const { put_all(w, media_id, name, tags, extra_value, extra_a, extra_b); }
bool GifEntry::decode(ByteReader& r) { return get_all(r, media_id, name, tags, extra_value, extra_a, extra_b); }

void GifLibrarySearchRequest::encode(ByteWriter& w) const { put_all(w, query, limit); }
bool GifLibrarySearchRequest::decode(ByteReader& r) { return get_all(r, query, limit); }

void GifLibrarySearchResponse::encode(ByteWriter& w) const { put_all(w, gifs, can_edit); }
bool GifLibrarySearchResponse::decode(ByteReader& r) { return get_all(r, gifs, can_edit); }

void SetGifTagsRequest::encode(ByteWriter& w) const { put_all(w, media_id, tags); }
bool SetGifTagsRequest::decode(ByteReader& r) { return get_all(r, media_id, tags); }

void RemoveGifRequest::encode(ByteWriter& w) const { put(w, media_id); }
bool RemoveGifRequest::decode(ByteReader& r) { return get(r, media_id); }

// An empty payload fails to decode because the byte is mandatory.
void GifLibraryUpdateResponse::encode(ByteWriter& w) const { put(w, result); }
bool GifLibraryUpdateResponse::decode(ByteReader& r) { return get(r, result); }

}  // namespace zenth
