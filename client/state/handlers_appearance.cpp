// Server appearance, custom emoji and upload rules: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. Images are
// only stored as bytes here; App's image step turns them into textures on a later frame.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_file_settings_response(ByteReader& r) {
    FileSettingsResponse message;
    if (!decode_message(r, message)) return;
    file_whitelist.mode = message.mode;
    file_whitelist.extensions = std::move(message.extensions);
    file_whitelist.max_file_size_mb = message.max_file_size_mb;
    file_whitelist.max_avatar_size_kb = message.max_avatar_size_kb;
    file_whitelist.loaded = true;
}

void AppState::on_update_file_settings_response(ByteReader& r) {
    UpdateFileSettingsResponse message;
    if (!decode_message(r, message)) return;
    admin_status_ok = message.success;
    if (message.success) {
        admin_status_text = "File whitelist updated.";
        // The administration page fetches the rules again, as the server now has them.
        file_whitelist.loaded = false;
    } else {
        admin_status_text = "Whitelist update failed: " + message.error;
    }
}

void AppState::on_custom_emoji_list_broadcast(ByteReader& r) {
    CustomEmojiListBroadcast message;
    if (!decode_message(r, message)) return;
    std::printf("[State] Loaded %zu custom emojis\n", message.emojis.size());
    custom_emojis = std::move(message.emojis);
    custom_emojis_changed = true;
}

void AppState::on_upload_server_icon_response(ByteReader& r) {
    UploadServerIconResponse message;
    if (!decode_message(r, message)) return;
    branding_status_text = message.success ? "Server icon updated." : "Icon upload failed: " + message.error;
    branding_status_ok = message.success;
}

void AppState::on_server_icon_broadcast(ByteReader& r) {
    ServerIconBroadcast message;
    if (!decode_message(r, message)) return;
    server_icon.image = std::move(message.image);
}

void AppState::on_upload_server_banner_response(ByteReader& r) {
    UploadServerBannerResponse message;
    if (!decode_message(r, message)) return;
    branding_status_text = message.success ? "Server banner updated." : "Banner upload failed: " + message.error;
    branding_status_ok = message.success;
}

void AppState::on_server_banner_broadcast(ByteReader& r) {
    ServerBannerBroadcast message;
    if (!decode_message(r, message)) return;
    server_banner.image = std::move(message.image);
}

void AppState::on_upload_role_icon_response(ByteReader& r) {
    UploadRoleIconResponse message;
    if (!decode_message(r, message)) return;
    branding_status_text = message.success ? "Role icon updated." : "Role icon failed: " + message.error;
    branding_status_ok = message.success;
}

}  // namespace zenth::client
