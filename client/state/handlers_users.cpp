// Users, friends, the block list and public keys: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_user_list_broadcast(ByteReader& r) {
    UserListBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_friend_request_broadcast(ByteReader& r) {
    FriendRequestBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_friend_list_response(ByteReader& r) {
    FriendListResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_friend_presence_broadcast(ByteReader& r) {
    FriendPresenceBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_friend_action_response(ByteReader& r) {
    FriendActionResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_public_key_upload_response(ByteReader& r) {
    PublicKeyUploadResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_public_key_response(ByteReader& r) {
    PublicKeyResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_block_list_broadcast(ByteReader& r) {
    BlockListBroadcast message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
