// Reactions and custom emoji (category 0x0B), the profile: avatars, bio and per-account settings kept
// on the server (0x0C), the soundboard (0x0D) and link previews (0x0E).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"

namespace zenth {

// ---- reactions and custom emoji (0x0B) ----

// The layout of the add and remove requests for a reaction on a channel message. Reactions whose
// emoji texts are byte-equal are the same reaction.
struct ReactionRequest {
    uint64_t message_id = 0;
    std::string emoji;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct AddReactionRequest : ReactionRequest {};
struct RemoveReactionRequest : ReactionRequest {};

struct ReactionBroadcast {
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    std::string emoji;
    uint32_t user_id = 0;
    std::string username;
    bool added = false;  // any byte other than 0 means added

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UploadCustomEmojiRequest {
    std::string name;
    std::vector<uint8_t> image;  // the whole image file

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UploadCustomEmojiResponse {
    bool success = false;  // a u8 on the wire
    std::string text1;
    std::string text2;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteCustomEmojiRequest {
    std::string name;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct CustomEmoji {
    std::string name;  // the key by which messages and the emoji atlas refer to it
    std::string extra_text;
    uint32_t extra_value = 0;
    std::vector<uint8_t> image;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const CustomEmoji&) const = default;
};

// The server's complete set of custom emoji.
struct CustomEmojiListBroadcast {
    std::vector<CustomEmoji> emojis;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// ---- profile (0x0C) ----

// An empty image removes the own avatar.
struct UploadAvatarRequest : ImageMessage {};
struct UploadAvatarResponse : OperationResult {};

struct UserAvatarBroadcast {
    uint32_t user_id = 0;
    std::vector<uint8_t> image;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UserAvatarRequest : UserIdMessage {};

struct UserAvatarResponse {
    uint32_t user_id = 0;
    bool has_avatar = false;  // false: image is empty
    std::vector<uint8_t> image;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SetBioRequest {
    std::string bio;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SetBioResponse : OperationResult {};

// One per-account setting kept on the server, such as "entrance_sound_id" or "dm_read_receipts".
struct UserSetting {
    std::string key;
    std::string value;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserSetting&) const = default;
};

struct SetUserSettingRequest : UserSetting {};

struct SetUserSettingResponse {
    bool success = false;
    std::string key;
    std::string value;  // the value now stored

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UserSettingListRequest : EmptyMessage {};

// The count is a u32 capped at MAX_SETTINGS.
struct UserSettingListResponse {
    static constexpr uint32_t MAX_SETTINGS = 1000;
    std::vector<UserSetting> settings;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// ---- soundboard (0x0D) ----

struct RegisterSoundRequest {
    std::string name;
    uint64_t media_id = 0;  // the uploaded audio file
    std::string emoji;      // optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct RegisterSoundResponse {
    bool success = false;
    uint32_t sound_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SoundListRequest : EmptyMessage {};

struct SoundInfo {
    uint32_t sound_id = 0;
    std::string name;
    uint64_t media_id = 0;
    float duration_seconds = 0.0f;  // shown only when above 0
    // Optional trailing field; since the test is whether any byte remains, only the last record of a
    // list can leave it out, so every record writes it.
    std::string emoji;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SoundInfo&) const = default;
};

struct SoundListResponse {
    std::vector<SoundInfo> sounds;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SoundPlayBroadcast {
    uint32_t sound_id = 0;
    uint32_t user_id = 0;  // the client sends 0; the server fills in the player

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteSoundRequest {
    uint32_t sound_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteSoundResponse : OperationResult {};

// Also sent by the server as a change notice, whose payload the client does not read.
struct SetSoundEmojiRequest {
    uint32_t sound_id = 0;
    std::string emoji;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// ---- link previews (0x0E) ----

struct LinkPreviewRequest {
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    std::string url;  // exactly as written in the message

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct LinkPreview {
    std::string url;  // previews are keyed by it
    std::string title;
    std::string description;
    std::string extra_text;
    std::string site_name;
    std::vector<uint8_t> image;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const LinkPreview&) const = default;
};

struct LinkPreviewResponse {
    uint64_t message_id = 0;
    uint32_t channel_id = 0;
    LinkPreview preview;
    bool ok = false;  // false: only preview.url is meaningful

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

}  // namespace zenth
