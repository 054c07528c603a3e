// Results of administration actions: each becomes the one status line of the administration panel,
// with whether it succeeded (the line's colour), and a result that changes a list marks that list
// to be asked for again.
//
// Each handler decodes its structure and returns without any change when that fails, so the panel
// keeps showing the previous line.
#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

// The status line of a result: the success text, or the prefix followed by the server's error.
void set_result(AppState& state, bool success, std::string success_text, const char* failure_prefix,
                const std::string& error) {
    state.admin_status_ok = success;
    state.admin_status_text = success ? std::move(success_text) : failure_prefix + error;
}

}  // namespace

void AppState::on_assign_role_response(ByteReader& r) {
    AssignRoleResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Role assignment updated.", "Role assign failed: ", message.error);
}

// The move of a user between voice channels reports nothing: the voice state shows where he went.
void AppState::on_move_user_response(ByteReader& r) {
    MoveUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_create_role_response(ByteReader& r) {
    CreateRoleResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Role created (ID " + std::to_string(message.role_id) + ").",
               "Role create failed: ", message.error);
}

void AppState::on_update_role_response(ByteReader& r) {
    UpdateRoleResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Role updated.", "Role update failed: ", message.error);
}

void AppState::on_delete_role_response(ByteReader& r) {
    DeleteRoleResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Role deleted.", "Role delete failed: ", message.error);
}

void AppState::on_kick_user_response(ByteReader& r) {
    KickUserResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "User kicked.", "Kick failed: ", message.error);
}

// A ban result, refused or not, makes the ban list reload: a refusal may come from a ban that
// already exists or has just expired, which the list then shows as it is.
void AppState::on_ban_user_response(ByteReader& r) {
    BanUserResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "User banned", "", message.error);
    bans_stale = true;
}

void AppState::on_unban_user_response(ByteReader& r) {
    UnbanUserResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "User unbanned", "", message.error);
    bans_stale = true;
}

void AppState::on_ip_ban_response(ByteReader& r) {
    IpBanResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "IP banned", "IP ban failed: ", message.error);
    if (message.success) ip_bans_stale = true;
}

void AppState::on_ip_unban_response(ByteReader& r) {
    IpUnbanResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "IP unbanned", "IP unban failed: ", message.error);
    if (message.success) ip_bans_stale = true;
}

void AppState::on_set_channel_override_response(ByteReader& r) {
    SetChannelOverrideResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Permission override updated", "Override failed: ", message.error);
    if (message.success) channel_overrides_stale = true;
}

// The new text itself arrives as a MotdBroadcast.
void AppState::on_set_motd_response(ByteReader& r) {
    SetMotdResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "MOTD updated", "MOTD update failed: ", message.error);
}

void AppState::on_set_account_disabled_response(ByteReader& r) {
    SetAccountDisabledResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Account status updated", "", message.error);
}

void AppState::on_approve_user_response(ByteReader& r) {
    ApproveUserResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "User approved", "", message.error);
    if (message.success) pending_members_stale = true;
}

void AppState::on_deny_user_response(ByteReader& r) {
    DenyUserResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "User denied and removed", "", message.error);
    if (message.success) pending_members_stale = true;
}

// The server settings may now be out of reach or different: the settings section asks again.
void AppState::on_transfer_ownership_response(ByteReader& r) {
    TransferOwnershipResponse message;
    if (!decode_message(r, message)) return;
    set_result(*this, message.success, "Ownership transferred successfully", "Transfer failed: ", message.error);
    if (message.success) server_settings_loaded = false;
}

}  // namespace zenth::client
