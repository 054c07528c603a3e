// Posting rules: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_posting_rules_broadcast(ByteReader& r) {
    PostingRulesBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
