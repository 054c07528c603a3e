// Direct-message threads: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_create_dm_thread_response(ByteReader& r) {
    CreateDmThreadResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_thread_list_response(ByteReader& r) {
    DmThreadListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_thread_removed_broadcast(ByteReader& r) {
    DmThreadRemovedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_thread_message_broadcast(ByteReader& r) {
    DmThreadMessageBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_thread_history_response(ByteReader& r) {
    DmThreadHistoryResponse message;
    if (!decode_message(r, message)) return;
}

// Carries no structure the client uses; the payload is not read.
void AppState::on_dm_thread_broadcast_131c(ByteReader&) { note_handled(0x131C); }

}  // namespace zenth::client
