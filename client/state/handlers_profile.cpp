// Profile and per-account settings: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_upload_avatar_response(ByteReader& r) {
    UploadAvatarResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_user_avatar_broadcast(ByteReader& r) {
    UserAvatarBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_user_avatar_response(ByteReader& r) {
    UserAvatarResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_bio_response(ByteReader& r) {
    SetBioResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_set_user_setting_response(ByteReader& r) {
    SetUserSettingResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_user_setting_list_response(ByteReader& r) {
    UserSettingListResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
