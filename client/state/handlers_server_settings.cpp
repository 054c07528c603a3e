// Server theme and server settings: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_server_theme_broadcast(ByteReader& r) {
    ServerThemeBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_server_setting_list_response(ByteReader& r) {
    ServerSettingListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_server_setting_response(ByteReader& r) {
    SetServerSettingResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
