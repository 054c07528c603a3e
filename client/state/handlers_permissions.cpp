// The own permissions and restrictions, roles and their holders, restrictions of other users, the
// permission overrides of a channel, and the moderation lists of the administration pages.
//
// Each list reply replaces its list whole and clears the stale flag its page set; a reply that does
// not decode leaves both as they were, so the page keeps showing its last list.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_permissions_broadcast(ByteReader& r) {
    PermissionsBroadcast message;
    if (!decode_message(r, message)) return;
    own_permissions = message.permissions;
    own_role_ids = std::move(message.role_ids);
    text_muted = message.text_muted;
    is_owner = message.is_owner;
    muted_until = message.muted_until;
    std::printf("[State] Permissions updated: 0x%llX (%zu roles) owner=%s\n",
                static_cast<unsigned long long>(own_permissions), own_role_ids.size(), is_owner ? "yes" : "no");
}

void AppState::on_role_list_response(ByteReader& r) {
    RoleListResponse message;
    if (!decode_message(r, message)) return;
    roles = std::move(message.roles);
    role_members = std::move(message.user_roles);
    role_icons_dirty = true;
}

void AppState::on_moderation_broadcast(ByteReader& r) {
    ModerationBroadcast message;
    if (!decode_message(r, message)) return;
    // Only restrictions with an end are kept; one without an end, or a lifted one, drops the entry.
    if (message.enabled && message.expires_at != 0) user_mutes[message.user_id] = message.expires_at;
    else user_mutes.erase(message.user_id);
}

void AppState::on_channel_overrides_response(ByteReader& r) {
    ChannelOverridesResponse message;
    if (!decode_message(r, message)) return;
    channel_overrides[message.channel_id] = std::move(message.overrides);
    channel_overrides_stale = false;
}

void AppState::on_pending_approvals_response(ByteReader& r) {
    PendingApprovalsResponse message;
    if (!decode_message(r, message)) return;
    pending_members = std::move(message.pending);
    pending_members_stale = false;
    approval_enabled = message.approval_enabled;
}

void AppState::on_ban_list_response(ByteReader& r) {
    BanListResponse message;
    if (!decode_message(r, message)) return;
    bans = std::move(message.bans);
    bans_stale = false;
}

void AppState::on_ip_ban_list_response(ByteReader& r) {
    IpBanListResponse message;
    if (!decode_message(r, message)) return;
    ip_bans = std::move(message.bans);
    ip_bans_stale = false;
}

void AppState::on_connection_log_response(ByteReader& r) {
    ConnectionLogResponse message;
    if (!decode_message(r, message)) return;
    connection_log = std::move(message.entries);
    connection_log_stale = false;
}

}  // namespace zenth::client
