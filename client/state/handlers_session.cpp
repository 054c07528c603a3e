// Session and server notices: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

// The keep-alive answer carries nothing the client uses; the payload is not read.
void AppState::on_pong_response(ByteReader&) { note_handled(0x0611); }

void AppState::on_protocol_mismatch_broadcast(ByteReader& r) {
    ProtocolMismatchBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_server_notice_broadcast(ByteReader& r) {
    ServerNoticeBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_motd_broadcast(ByteReader& r) {
    MotdBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_session_replaced_broadcast(ByteReader& r) {
    SessionReplacedBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_user_warning_broadcast(ByteReader& r) {
    UserWarningBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
