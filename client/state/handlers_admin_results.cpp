// Results of administration actions: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_assign_role_response(ByteReader& r) {
    AssignRoleResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_move_user_response(ByteReader& r) {
    MoveUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_create_role_response(ByteReader& r) {
    CreateRoleResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_update_role_response(ByteReader& r) {
    UpdateRoleResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_delete_role_response(ByteReader& r) {
    DeleteRoleResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_kick_user_response(ByteReader& r) {
    KickUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_ban_user_response(ByteReader& r) {
    BanUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_unban_user_response(ByteReader& r) {
    UnbanUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_ip_ban_response(ByteReader& r) {
    IpBanResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_ip_unban_response(ByteReader& r) {
    IpUnbanResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_channel_override_response(ByteReader& r) {
    SetChannelOverrideResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_motd_response(ByteReader& r) {
    SetMotdResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_account_disabled_response(ByteReader& r) {
    SetAccountDisabledResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_approve_user_response(ByteReader& r) {
    ApproveUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_deny_user_response(ByteReader& r) {
    DenyUserResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_transfer_ownership_response(ByteReader& r) {
    TransferOwnershipResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
