// Server appearance, custom emoji and upload rules: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_file_settings_response(ByteReader& r) {
    FileSettingsResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_update_file_settings_response(ByteReader& r) {
    UpdateFileSettingsResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_custom_emoji_list_broadcast(ByteReader& r) {
    CustomEmojiListBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_upload_server_icon_response(ByteReader& r) {
    UploadServerIconResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_server_icon_broadcast(ByteReader& r) {
    ServerIconBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_upload_server_banner_response(ByteReader& r) {
    UploadServerBannerResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_server_banner_broadcast(ByteReader& r) {
    ServerBannerBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_upload_role_icon_response(ByteReader& r) {
    UploadRoleIconResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
