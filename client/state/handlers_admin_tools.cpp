// AutoMod, moderation notes, storage and health: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_automod_rule_list_response(ByteReader& r) {
    AutomodRuleListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_moderation_notes_response(ByteReader& r) {
    ModerationNotesResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_storage_stats_response(ByteReader& r) {
    StorageStatsResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_server_health_response(ByteReader& r) {
    ServerHealthResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
