// AutoMod, moderation notes, storage and health: each reply is stored as it comes, for the
// administration sections and the moderation window to format.
//
// Each handler decodes its structure and returns without any change when that fails.
#include "client/state/handler_support.hpp"

namespace zenth::client {

// A refused reply still replaces the list (the server sends what it has, normally nothing) and
// leaves its error for the section to show.
void AppState::on_automod_rule_list_response(ByteReader& r) {
    AutomodRuleListResponse message;
    if (!decode_message(r, message)) return;
    automod_rules = std::move(message.rules);
    automod_loaded = true;
    automod_error = message.success ? std::string() : std::move(message.error);
}

// Only the member whose window is open: a late answer for a window closed or switched to someone
// else must not show one member's notes under another's name.
void AppState::on_moderation_notes_response(ByteReader& r) {
    ModerationNotesResponse message;
    if (!decode_message(r, message)) return;
    if (message.user_id != moderation_notes_user_id) return;
    moderation_notes = std::move(message);
}

void AppState::on_storage_stats_response(ByteReader& r) {
    StorageStatsResponse message;
    if (!decode_message(r, message)) return;
    storage_stats = std::move(message);
    storage_stats_loaded = true;
}

void AppState::on_server_health_response(ByteReader& r) {
    ServerHealthResponse message;
    if (!decode_message(r, message)) return;
    server_health = message;
    server_health_at = now_ms();
}

}  // namespace zenth::client
