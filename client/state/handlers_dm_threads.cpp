// Direct-message threads: the thread list, the open thread and the queue of sealed thread messages.
//
// Each handler decodes its structure and returns without any change when that fails; none sends
// anything. Thread messages are only queued here: App's end-to-end step opens them with their
// conversation's key, which the state does not hold.
//
// The threads per message (`dm_thread_counts`) come from the thread lists alone. A thread that the
// held list does not account for (created, removed, or written in while the list was held) makes
// that list stale: the handler forgets which conversation's list is held, and the conversation view
// asks for it again in its next frame, once, however many such messages arrived in between.
#include <algorithm>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

const DmThreadInfo* listed_dm_thread(const AppState& s, uint64_t thread_id) {
    auto it = std::find_if(s.dm_threads.begin(), s.dm_threads.end(),
                           [&](const DmThreadInfo& t) { return t.thread_id == thread_id; });
    return it == s.dm_threads.end() ? nullptr : &*it;
}

// The held list of `conversation_id` no longer tells its threads as they are.
void drop_stale_dm_thread_list(AppState& s, uint64_t conversation_id) {
    if (conversation_id != 0 && conversation_id == s.dm_thread_list_conversation) s.dm_thread_list_conversation = 0;
}

}  // namespace

void AppState::on_create_dm_thread_response(ByteReader& r) {
    CreateDmThreadResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) return;
    if (listed_dm_thread(*this, message.thread.thread_id) == nullptr)
        drop_stale_dm_thread_list(*this, message.thread.conversation_id);
    dm_threads.push_back(message.thread);
    // Only the member who started the thread has it opened.
    if (message.thread.creator_id != own_user_id) return;
    open_dm_thread_id = message.thread.thread_id;
    open_dm_thread_conversation_id = message.thread.conversation_id;
    dm_thread_messages.clear();
}

void AppState::on_dm_thread_list_response(ByteReader& r) {
    DmThreadListResponse message;
    if (!decode_message(r, message)) return;
    dm_threads = std::move(message.threads);
    dm_thread_counts.clear();
    for (const DmThreadInfo& t : dm_threads) ++dm_thread_counts[t.parent_message_id];
}

void AppState::on_dm_thread_removed_broadcast(ByteReader& r) {
    DmThreadRemovedBroadcast message;
    if (!decode_message(r, message)) return;
    auto it = std::find_if(dm_threads.begin(), dm_threads.end(),
                           [&](const DmThreadInfo& t) { return t.thread_id == message.thread_id; });
    if (it != dm_threads.end()) {
        // Its parent message still counts it until the list is asked for again.
        drop_stale_dm_thread_list(*this, it->conversation_id);
        dm_threads.erase(it);
    }
    if (message.thread_id == open_dm_thread_id) {
        open_dm_thread_id = 0;
        dm_thread_messages.clear();
    }
}

void AppState::on_dm_thread_message_broadcast(ByteReader& r) {
    DmThreadMessageBroadcast message;
    if (!decode_message(r, message)) return;
    if (listed_dm_thread(*this, message.thread_id) == nullptr)
        drop_stale_dm_thread_list(*this, message.conversation_id);
    pending_dm_thread_messages.push_back(std::move(message));
}

void AppState::on_dm_thread_history_response(ByteReader& r) {
    DmThreadHistoryResponse message;
    if (!decode_message(r, message)) return;
    for (DmThreadMessageBroadcast& m : message.messages) pending_dm_thread_messages.push_back(std::move(m));
}

// Carries no structure the client uses; the payload is not read.
void AppState::on_dm_thread_broadcast_131c(ByteReader&) { note_handled(0x131C); }

}  // namespace zenth::client
