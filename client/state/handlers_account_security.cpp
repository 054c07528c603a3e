// Account security and key-holder notices: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_account_security_response(ByteReader& r) {
    AccountSecurityResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_key_holder_list_response(ByteReader& r) {
    KeyHolderListResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
