// Session and server notices: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. They only
// record what arrived: App's connection state machine acts on a replaced session, the main window
// draws the toasts, App's frame shows the message of the day and a moderation popup the warnings.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {
constexpr size_t SERVER_NOTICE_TOAST_BYTES = 200;
}  // namespace

// The keep-alive answer carries nothing the client uses; the payload is not read.
void AppState::on_pong_response(ByteReader&) { note_handled(0x0611); }

void AppState::on_protocol_mismatch_broadcast(ByteReader& r) {
    ProtocolMismatchBroadcast message;
    if (!decode_message(r, message)) return;
    std::fprintf(stderr, "[Server] Protocol version mismatch: server=%u, client=%u: %s\n",
                 static_cast<unsigned>(message.server_version), static_cast<unsigned>(message.client_version),
                 message.message.c_str());
    status_text = message.message;
    connection_state = ConnectionState::Disconnected;
}

void AppState::on_server_notice_broadcast(ByteReader& r) {
    ServerNoticeBroadcast message;
    if (!decode_message(r, message)) return;
    std::printf("[Server] %s\n", message.text.c_str());
    if (message.text.empty()) return;
    last_server_notice = message.text;
    last_server_notice_ms = now_ms();
    // The toast shows the start of a long notice; the log line above keeps all of it. The cut is
    // moved back to a character start so the toast never ends in half a UTF-8 sequence.
    push_toast(utf8_prefix(message.text, SERVER_NOTICE_TOAST_BYTES), 1.0f, 0.65f, 0.3f);
}

void AppState::on_motd_broadcast(ByteReader& r) {
    MotdBroadcast message;
    if (!decode_message(r, message)) return;
    motd_text = message.text;
    motd_pending = true;
    motd_changed = true;
}

void AppState::on_session_replaced_broadcast(ByteReader& r) {
    SessionReplacedBroadcast message;
    if (!decode_message(r, message)) return;
    session_replaced = true;
    session_replaced_at = message.login_at;
    session_replaced_address = message.address;
}

void AppState::on_user_warning_broadcast(ByteReader& r) {
    UserWarningBroadcast message;
    if (!decode_message(r, message)) return;
    add_user_warning(UserWarning{message.text, message.sent_at});
}

}  // namespace zenth::client
