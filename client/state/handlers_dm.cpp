// Direct messages and calls: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_open_dm_response(ByteReader& r) {
    OpenDmResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_list_response(ByteReader& r) {
    DmListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_message_broadcast(ByteReader& r) {
    DmMessageBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_message_batch_broadcast(ByteReader& r) {
    DmMessageBatchBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_read_broadcast(ByteReader& r) {
    DmReadBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_call_broadcast(ByteReader& r) {
    DmCallBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_call_state_broadcast(ByteReader& r) {
    DmCallStateBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_dm_reaction_broadcast(ByteReader& r) {
    DmReactionBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
