// Profile and per-account settings: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. Avatar images
// are not decoded here: they wait in pending_avatars for App's image step.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_upload_avatar_response(ByteReader& r) {
    UploadAvatarResponse message;
    if (!decode_message(r, message)) return;
    avatar_upload_pending = false;
    avatar_status_text = message.success ? "Avatar updated!" : "Avatar upload failed: " + message.error;
}

void AppState::on_user_avatar_broadcast(ByteReader& r) {
    UserAvatarBroadcast message;
    if (!decode_message(r, message)) return;
    // An empty image is queued too: the user removed the avatar.
    pending_avatars.push_back(AvatarData{message.user_id, std::move(message.image)});
    avatar_requests.erase(message.user_id);
}

void AppState::on_user_avatar_response(ByteReader& r) {
    UserAvatarResponse message;
    if (!decode_message(r, message)) return;
    // Answered either way: a user without an avatar keeps the default drawing and is not asked again.
    avatar_requests.erase(message.user_id);
    if (message.has_avatar && !message.image.empty())
        pending_avatars.push_back(AvatarData{message.user_id, std::move(message.image)});
}

void AppState::on_set_bio_response(ByteReader& r) {
    SetBioResponse message;
    if (!decode_message(r, message)) return;
    if (!message.success) std::printf("[State] Bio update failed: %s\n", message.error.c_str());
}

void AppState::on_set_user_setting_response(ByteReader& r) {
    SetUserSettingResponse message;
    if (!decode_message(r, message)) return;
    if (message.success) user_settings[message.key] = message.value;
}

void AppState::on_user_setting_list_response(ByteReader& r) {
    UserSettingListResponse message;
    if (!decode_message(r, message)) return;
    // A merge: keys the list does not name keep their values; a key listed twice keeps the later one.
    for (UserSetting& s : message.settings) user_settings[s.key] = std::move(s.value);
    user_settings_loaded = true;
}

}  // namespace zenth::client
