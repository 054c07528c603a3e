// Threads: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_create_thread_response(ByteReader& r) {
    CreateThreadResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_list_response(ByteReader& r) {
    ThreadListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_deleted_broadcast(ByteReader& r) {
    ThreadDeletedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_removed_broadcast(ByteReader& r) {
    ThreadRemovedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_message_broadcast(ByteReader& r) {
    ThreadMessageBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_history_response(ByteReader& r) {
    ThreadHistoryResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_message_edited_broadcast(ByteReader& r) {
    ThreadMessageEditedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_message_deleted_broadcast(ByteReader& r) {
    ThreadMessageDeletedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_thread_typing_broadcast(ByteReader& r) {
    ThreadTypingBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
