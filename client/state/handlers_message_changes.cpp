// Message edits, deletions and reactions: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_channel_changes_broadcast(ByteReader& r) {
    ChannelChangesBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_message_deleted_broadcast(ByteReader& r) {
    MessageDeletedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_message_edited_broadcast(ByteReader& r) {
    MessageEditedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_purge_channel_response(ByteReader& r) {
    PurgeChannelResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_reaction_broadcast(ByteReader& r) {
    ReactionBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
