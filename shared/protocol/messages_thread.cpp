/*
 * Serializes the payloads of thread, scheduled and poll messages and reads them back. Each
 * encode() writes its fields in a fixed order and the matching decode() names them in the same
 * order, because no field names or tags are written here, so the two must change together. Plain
 * fields go through put_all() and get_all(), while lists that need a particular count width or cap
 * go through the small helpers at the top. A false from a nested record or list makes the
 * enclosing decode() return false, and the object may by then be partly filled, so its contents
 * count only after true.
 */
#include "shared/protocol/messages_thread.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using field_codec::get_all;
using field_codec::put_all;

namespace {

// Thread lists carry a u32 count of at most MAX_THREAD_LIST elements. A longer list is cut (with
// the usual warning) so that the receiver can still decode the frame.
template <class T>
void write_thread_list(ByteWriter& w, const std::vector<T>& list) {
    size_t n = list.size();
    // With 250 elements the warning gets the real size 250, then n becomes 200 and the first 200
    // are sent. The caller's ordering therefore decides which elements are dropped.
    if (n > MAX_THREAD_LIST) {
        warn_list_cut(n, MAX_THREAD_LIST);
        n = MAX_THREAD_LIST;
    }
    // The count must be the clamped n, the same bound the loop uses. Writing list.size() would
    // make the receiver expect elements that never follow. The cast cannot lose bits since n is at
    // most MAX_THREAD_LIST.
    w.write_u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) list[i].encode(w);
}

template <class T>
bool read_thread_list(ByteReader& r, std::vector<T>& list) {
    // The false in ListCap leaves the reader's error flag alone when the count is over the cap. A
    // count of 201 therefore shows up in the return value, which callers have to pass on instead
    // of looking at r.error.
    return read_list<uint32_t>(r, list, [](ByteReader& br, T& e) { return e.decode(br); },
                               ListCap{MAX_THREAD_LIST, false});
}

// Shared by both poll broadcasts so their option lists keep one layout. The count is a single
// byte, so it can express at most 255 options.
void write_poll_options(ByteWriter& w, const std::vector<PollOption>& options) {
    write_list<uint8_t>(w, options, [](ByteWriter& bw, const PollOption& o) { o.encode(bw); });
}

bool read_poll_options(ByteReader& r, std::vector<PollOption>& options) {
    return read_list<uint8_t>(r, options, [](ByteReader& br, PollOption& o) { return o.decode(br); });
}

}  // namespace

// Type is not written to the payload. It only makes the two aliases distinct C++ types with
// identical bytes, so the receiver must already know which message it is decoding.
template <MessageType Type>
void ThreadGoneBroadcast<Type>::encode(ByteWriter& w) const { put_all(w, thread_id, channel_id); }
template <MessageType Type>
bool ThreadGoneBroadcast<Type>::decode(ByteReader& r) { return get_all(r, thread_id, channel_id); }
// The member bodies live in this source file, so other sources can link only against the
// instantiations listed here. An alias for a further MessageType needs its own line, and the same
// holds for the other templates below.
template struct ThreadGoneBroadcast<MessageType::ThreadDeletedBroadcast>;
template struct ThreadGoneBroadcast<MessageType::ThreadRemovedBroadcast>;

// thread_id comes first here, while ThreadMessageBroadcast starts with message_id. Both are u64,
// so a mixed-up order would still decode without an error and simply swap the two ids.
template <MessageType Type>
void ThreadMessageRef<Type>::encode(ByteWriter& w) const { put_all(w, thread_id, message_id); }
template <MessageType Type>
bool ThreadMessageRef<Type>::decode(ByteReader& r) { return get_all(r, thread_id, message_id); }
template struct ThreadMessageRef<MessageType::DeleteThreadMessageRequest>;
template struct ThreadMessageRef<MessageType::ThreadMessageDeletedBroadcast>;

template <MessageType Type>
void ThreadReactionRequest<Type>::encode(ByteWriter& w) const { put_all(w, thread_id, message_id, emoji); }
template <MessageType Type>
bool ThreadReactionRequest<Type>::decode(ByteReader& r) { return get_all(r, thread_id, message_id, emoji); }
template struct ThreadReactionRequest<MessageType::AddThreadReactionRequest>;
template struct ThreadReactionRequest<MessageType::RemoveThreadReactionRequest>;

template <MessageType Type>
void ScheduledResult<Type>::encode(ByteWriter& w) const { put_all(w, success, scheduled_id, error); }
template <MessageType Type>
bool ScheduledResult<Type>::decode(ByteReader& r) { return get_all(r, success, scheduled_id, error); }
template struct ScheduledResult<MessageType::ScheduleMessageResponse>;
template struct ScheduledResult<MessageType::CancelScheduledMessageResponse>;

// ---- threads ----

void CreateThreadRequest::encode(ByteWriter& w) const { put_all(w, channel_id, parent_message_id, title, temporary); }
bool CreateThreadRequest::decode(ByteReader& r) { return get_all(r, channel_id, parent_message_id, title, temporary); }

// All three fields are written whatever success says, so a failure still carries a thread record,
// and decode() reads it without branching.
void CreateThreadResponse::encode(ByteWriter& w) const { put_all(w, success, error, thread); }
bool CreateThreadResponse::decode(ByteReader& r) { return get_all(r, success, error, thread); }

void ThreadListRequest::encode(ByteWriter& w) const { put_all(w, channel_id, aux_flag); }
bool ThreadListRequest::decode(ByteReader& r) { return get_all(r, channel_id, aux_flag); }

void ThreadListResponse::encode(ByteWriter& w) const {
    put_all(w, channel_id);
    write_thread_list(w, threads);
}
// The && keeps the list from being read when channel_id failed, as the count would then come from
// a wrong position.
bool ThreadListResponse::decode(ByteReader& r) { return get_all(r, channel_id) && read_thread_list(r, threads); }

void DeleteThreadRequest::encode(ByteWriter& w) const { put_all(w, thread_id); }
bool DeleteThreadRequest::decode(ByteReader& r) { return get_all(r, thread_id); }

void SubscribeThreadRequest::encode(ByteWriter& w) const { put_all(w, thread_id, subscribed); }
bool SubscribeThreadRequest::decode(ByteReader& r) { return get_all(r, thread_id, subscribed); }

void MuteThreadRequest::encode(ByteWriter& w) const { put_all(w, thread_id, muted); }
bool MuteThreadRequest::decode(ByteReader& r) { return get_all(r, thread_id, muted); }

void SendThreadMessageRequest::encode(ByteWriter& w) const { put_all(w, thread_id, text, reply_to_id); }
bool SendThreadMessageRequest::decode(ByteReader& r) { return get_all(r, thread_id, text, reply_to_id); }

// Also runs once per element of a history page, where the next message follows directly. A new
// field therefore cannot be made optional by testing for remaining bytes, since those may belong
// to the next message.
void ThreadMessageBroadcast::encode(ByteWriter& w) const {
    put_all(w, message_id, thread_id, channel_id, author_id, author_name, text, timestamp, reply_to_id,
            reply_author, reply_text, attachments, reactions, edited);
}
bool ThreadMessageBroadcast::decode(ByteReader& r) {
    return get_all(r, message_id, thread_id, channel_id, author_id, author_name, text, timestamp, reply_to_id,
                   reply_author, reply_text, attachments, reactions, edited);
}

void ThreadHistoryRequest::encode(ByteWriter& w) const { put_all(w, thread_id, before, limit); }
bool ThreadHistoryRequest::decode(ByteReader& r) { return get_all(r, thread_id, before, limit); }

void ThreadHistoryResponse::encode(ByteWriter& w) const {
    put_all(w, thread_id);
    write_thread_list(w, messages);
}
bool ThreadHistoryResponse::decode(ByteReader& r) { return get_all(r, thread_id) && read_thread_list(r, messages); }

void EditThreadMessageRequest::encode(ByteWriter& w) const { put_all(w, thread_id, message_id, text); }
bool EditThreadMessageRequest::decode(ByteReader& r) { return get_all(r, thread_id, message_id, text); }

void ThreadMessageEditedBroadcast::encode(ByteWriter& w) const { put_all(w, thread_id, message_id, text, edited_at); }
bool ThreadMessageEditedBroadcast::decode(ByteReader& r) { return get_all(r, thread_id, message_id, text, edited_at); }

void ThreadTypingRequest::encode(ByteWriter& w) const { put_all(w, thread_id); }
bool ThreadTypingRequest::decode(ByteReader& r) { return get_all(r, thread_id); }

void ThreadTypingBroadcast::encode(ByteWriter& w) const { put_all(w, thread_id, user_id, username); }
bool ThreadTypingBroadcast::decode(ByteReader& r) { return get_all(r, thread_id, user_id, username); }

// ---- scheduled messages ----

void ScheduleMessageRequest::encode(ByteWriter& w) const {
    put_all(w, channel_id, text, encrypted_text, attachment_ids, send_at);
}
bool ScheduleMessageRequest::decode(ByteReader& r) {
    return get_all(r, channel_id, text, encrypted_text, attachment_ids, send_at);
}

void ScheduledMessage::encode(ByteWriter& w) const {
    put_all(w, scheduled_id, channel_id, channel_name, text, encrypted_text, send_at, aux_value);
}
bool ScheduledMessage::decode(ByteReader& r) {
    return get_all(r, scheduled_id, channel_id, channel_name, text, encrypted_text, send_at, aux_value);
}

// Does not pass through write_thread_list(), so the MAX_THREAD_LIST cut does not apply to this
// list.
void ScheduledMessageListResponse::encode(ByteWriter& w) const { put_all(w, scheduled); }
bool ScheduledMessageListResponse::decode(ByteReader& r) { return get_all(r, scheduled); }

void CancelScheduledMessageRequest::encode(ByteWriter& w) const { put_all(w, scheduled_id); }
bool CancelScheduledMessageRequest::decode(ByteReader& r) { return get_all(r, scheduled_id); }

void ScheduledMessageRemovedBroadcast::encode(ByteWriter& w) const { put_all(w, scheduled_id, first_value, second_value); }
bool ScheduledMessageRemovedBroadcast::decode(ByteReader& r) { return get_all(r, scheduled_id, first_value, second_value); }

// ---- polls ----

void CreatePollRequest::encode(ByteWriter& w) const {
    put_all(w, channel_id, question);
    write_list<uint8_t>(w, options, [](ByteWriter& bw, const std::string& s) { bw.write_string(s); });
    put_all(w, anonymous, multiple_choice, duration_seconds);
}
bool CreatePollRequest::decode(ByteReader& r) {
    if (!get_all(r, channel_id, question)) return false;
    bool ok = read_list<uint8_t>(r, options, [](ByteReader& br, std::string& s) {
        // read_string() returns the text itself and reports failure only through the error flag,
        // so the lambda turns that flag into the result read_list() expects.
        s = br.read_string();
        return !br.error;
    });
    // Testing ok first keeps the trailing fields from being read after a broken list.
    return ok && get_all(r, anonymous, multiple_choice, duration_seconds);
}

void CreatePollResponse::encode(ByteWriter& w) const { put_all(w, success, poll_id, message_id, error); }
bool CreatePollResponse::decode(ByteReader& r) { return get_all(r, success, poll_id, message_id, error); }

void VotePollRequest::encode(ByteWriter& w) const { put_all(w, poll_id, option_index, already_voted); }
bool VotePollRequest::decode(ByteReader& r) { return get_all(r, poll_id, option_index, already_voted); }

// The option carries its own index, so a receiver need not rely on list position. votes and
// voter_ids travel separately and neither is derived from the other here.
void PollOption::encode(ByteWriter& w) const { put_all(w, index, text, votes, voter_ids); }
bool PollOption::decode(ByteReader& r) { return get_all(r, index, text, votes, voter_ids); }

void PollUpdateBroadcast::encode(ByteWriter& w) const {
    put_all(w, poll_id, message_id, channel_id);
    write_poll_options(w, options);
    put_all(w, closed);
}
// closed lies behind the variable-length options, so it can be reached only after every option has
// decoded.
bool PollUpdateBroadcast::decode(ByteReader& r) {
    return get_all(r, poll_id, message_id, channel_id) && read_poll_options(r, options) && get_all(r, closed);
}

void ClosePollRequest::encode(ByteWriter& w) const { put_all(w, poll_id); }
bool ClosePollRequest::decode(ByteReader& r) { return get_all(r, poll_id); }

// Same leading layout as PollUpdateBroadcast but without the closed flag, so the two payloads are
// not interchangeable.
void PollClosedBroadcast::encode(ByteWriter& w) const {
    put_all(w, poll_id, message_id, channel_id);
    write_poll_options(w, options);
}
bool PollClosedBroadcast::decode(ByteReader& r) {
    return get_all(r, poll_id, message_id, channel_id) && read_poll_options(r, options);
}

}  // namespace zenth
