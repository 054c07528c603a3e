// Permissions, roles and moderation lists: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_role_list_response(ByteReader& r) {
    RoleListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_moderation_broadcast(ByteReader& r) {
    ModerationBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_permissions_broadcast(ByteReader& r) {
    PermissionsBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_ban_list_response(ByteReader& r) {
    BanListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_ip_ban_list_response(ByteReader& r) {
    IpBanListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_channel_overrides_response(ByteReader& r) {
    ChannelOverridesResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_connection_log_response(ByteReader& r) {
    ConnectionLogResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_pending_approvals_response(ByteReader& r) {
    PendingApprovalsResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
