/*
 * Converts reactions, custom emojis, avatars, user settings, sounds and link previews to and from
 * their wire form. Encode and decode of a message share one field order, which has to be changed
 * on both sides together. Lists and nested values, such as the preview in LinkPreviewResponse, are
 * handed to the same helpers as plain fields. Only the emoji of RegisterSoundRequest and of
 * SoundInfo may be absent when decoding; the other messages need all their fields.
 */
#include "shared/protocol/messages_social.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

void ReactionRequest::encode(ByteWriter& w) const { put_all(w, message_id, emoji); }
bool ReactionRequest::decode(ByteReader& r) { return get_all(r, message_id, emoji); }

void ReactionBroadcast::encode(ByteWriter& w) const {
    // The message id comes before the channel id, the reverse of ChannelMessageRef in the
    // moderation messages, so the two prefixes are not interchangeable.
    put_all(w, message_id, channel_id, emoji, user_id, username, added);
}
bool ReactionBroadcast::decode(ByteReader& r) {
    return get_all(r, message_id, channel_id, emoji, user_id, username, added);
}

void UploadCustomEmojiRequest::encode(ByteWriter& w) const { put_all(w, name, image); }
bool UploadCustomEmojiRequest::decode(ByteReader& r) { return get_all(r, name, image); }

void UploadCustomEmojiResponse::encode(ByteWriter& w) const { put_all(w, success, text1, text2); }
// Both texts are read on success and on failure alike, so the sender has to write them even when
// they are empty.
bool UploadCustomEmojiResponse::decode(ByteReader& r) { return get_all(r, success, text1, text2); }

void DeleteCustomEmojiRequest::encode(ByteWriter& w) const { put(w, name); }
bool DeleteCustomEmojiRequest::decode(ByteReader& r) { return get(r, name); }

void CustomEmoji::encode(ByteWriter& w) const { put_all(w, name, extra_text, extra_value, image); }
bool CustomEmoji::decode(ByteReader& r) { return get_all(r, name, extra_text, extra_value, image); }

void CustomEmojiListBroadcast::encode(ByteWriter& w) const { put(w, emojis); }
bool CustomEmojiListBroadcast::decode(ByteReader& r) { return get(r, emojis); }

void UserAvatarBroadcast::encode(ByteWriter& w) const { put_all(w, user_id, image); }
bool UserAvatarBroadcast::decode(ByteReader& r) { return get_all(r, user_id, image); }

void UserAvatarResponse::encode(ByteWriter& w) const { put_all(w, user_id, has_avatar, image); }
// The flag does not decide whether the image is read: an image field has to follow even when
// has_avatar is false. UserAvatarBroadcast has no such flag, so the two layouts differ.
bool UserAvatarResponse::decode(ByteReader& r) { return get_all(r, user_id, has_avatar, image); }

void SetBioRequest::encode(ByteWriter& w) const { put(w, bio); }
bool SetBioRequest::decode(ByteReader& r) { return get(r, bio); }

void UserSetting::encode(ByteWriter& w) const { put_all(w, key, value); }
bool UserSetting::decode(ByteReader& r) { return get_all(r, key, value); }

void SetUserSettingResponse::encode(ByteWriter& w) const { put_all(w, success, key, value); }
bool SetUserSettingResponse::decode(ByteReader& r) { return get_all(r, success, key, value); }

void UserSettingListResponse::encode(ByteWriter& w) const { put_u32_counted(w, settings); }
// Uses its own pair of helpers: the count is written as a u32, and decode passes MAX_SETTINGS as
// the limit for the list. Replacing just one side with plain put or get could make the two
// disagree about the count.
bool UserSettingListResponse::decode(ByteReader& r) { return get_capped(r, settings, MAX_SETTINGS); }

void RegisterSoundRequest::encode(ByteWriter& w) const { put_all(w, name, media_id, emoji); }
bool RegisterSoundRequest::decode(ByteReader& r) {
    if (!get_all(r, name, media_id)) return false;
    // A request that ends after media_id is accepted and leaves emoji as it was; if bytes do
    // follow, they must form a valid emoji field or the decode fails.
    return !more(r) || get(r, emoji);
}

void RegisterSoundResponse::encode(ByteWriter& w) const { put_all(w, success, sound_id, error); }
bool RegisterSoundResponse::decode(ByteReader& r) { return get_all(r, success, sound_id, error); }

void SoundInfo::encode(ByteWriter& w) const { put_all(w, sound_id, name, media_id, duration_seconds, emoji); }
bool SoundInfo::decode(ByteReader& r) {
    if (!get_all(r, sound_id, name, media_id, duration_seconds)) return false;
    // The emoji may be missing only where the data ends. encode writes it even when empty, which
    // keeps a sound from taking the bytes that follow it as its emoji.
    return !more(r) || get(r, emoji);
}

void SoundListResponse::encode(ByteWriter& w) const { put(w, sounds); }
bool SoundListResponse::decode(ByteReader& r) { return get(r, sounds); }

void SoundPlayBroadcast::encode(ByteWriter& w) const { put_all(w, sound_id, user_id); }
bool SoundPlayBroadcast::decode(ByteReader& r) { return get_all(r, sound_id, user_id); }

void DeleteSoundRequest::encode(ByteWriter& w) const { put(w, sound_id); }
bool DeleteSoundRequest::decode(ByteReader& r) { return get(r, sound_id); }

void SetSoundEmojiRequest::encode(ByteWriter& w) const { put_all(w, sound_id, emoji); }
// Here the emoji is required, unlike in RegisterSoundRequest: a payload that stops after sound_id
// is rejected.
bool SetSoundEmojiRequest::decode(ByteReader& r) { return get_all(r, sound_id, emoji); }

void LinkPreviewRequest::encode(ByteWriter& w) const { put_all(w, message_id, channel_id, url); }
bool LinkPreviewRequest::decode(ByteReader& r) { return get_all(r, message_id, channel_id, url); }

void LinkPreview::encode(ByteWriter& w) const { put_all(w, url, title, description, extra_text, site_name, image); }
bool LinkPreview::decode(ByteReader& r) { return get_all(r, url, title, description, extra_text, site_name, image); }

void LinkPreviewResponse::encode(ByteWriter& w) const { put_all(w, message_id, channel_id, preview, ok); }
// The ok flag comes last, so the preview has to be present and decodable even when ok is false.
// Check ok before using the preview's fields.
bool LinkPreviewResponse::decode(ByteReader& r) { return get_all(r, message_id, channel_id, preview, ok); }

}  // namespace zenth
