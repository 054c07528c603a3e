// Roles and permissions, the client's own rights, per-channel permission overrides, deleting and
// editing channel messages, moving, restricting and kicking users, channel settings and server-wide
// notices (category 0x09, codes 0x0901-0x0918 and 0x0950-0x0953).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/messages_permission.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

struct RoleListRequest : EmptyMessage {};

struct RoleInfo {
    uint32_t role_id = 0;
    std::string name;
    uint64_t permissions = 0;  // Permission mask
    std::string color;         // "#RRGGBB"
    uint32_t position = 0;
    std::vector<uint8_t> icon;  // PNG, JPEG or GIF file, or empty; optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RoleInfo&) const = default;
};

struct UserRoles {
    uint32_t user_id = 0;
    std::vector<uint32_t> role_ids;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserRoles&) const = default;
};

struct RoleListResponse {
    std::vector<RoleInfo> roles;
    std::vector<UserRoles> user_roles;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct AssignRoleRequest {
    uint32_t user_id = 0;
    uint32_t role_id = 0;
    bool assign = false;            // false: take the role away
    uint32_t duration_minutes = 0;  // 0 = for ever; optional, read when > 3 bytes remain

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct AssignRoleResponse : OperationResult {};

// The layout of the delete request and of its broadcast.
struct ChannelMessageRef {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteMessageRequest : ChannelMessageRef {};
struct MessageDeletedBroadcast : ChannelMessageRef {};

struct MoveUserRequest {
    uint32_t user_id = 0;
    uint32_t channel_id = 0;  // the voice channel to move into

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct MoveUserResponse : OperationResult {};

enum class ModerationAction : uint8_t { TextMute = 0, VoiceMute = 1, Timeout = 2, SoundboardMute = 3 };

struct ModerateUserRequest {
    uint32_t user_id = 0;
    uint8_t action = 0;  // ModerationAction, taken without a range test
    bool enabled = false;
    uint32_t duration_seconds = 0;
    std::string reason;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct ModerationBroadcast {
    uint32_t user_id = 0;
    uint8_t action = 0;  // ModerationAction
    bool enabled = false;
    uint32_t duration_seconds = 0;
    uint64_t expires_at = 0;  // 0 = no end; only compared against 0
    std::string reason;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// Every field but channel_id starts at the value that leaves the setting unchanged, so one request
// can change a single setting.
struct ChannelUpdateRequest {
    static constexpr uint8_t PRIVACY_UNCHANGED = 255;
    static constexpr uint32_t VALUE_UNCHANGED = 0xFFFFFFFFu;
    static constexpr const char* TOPIC_REMOVE = "\x01";  // the topic text that removes the topic

    uint32_t channel_id = 0;
    std::string name;                                // empty: unchanged
    uint8_t is_private = PRIVACY_UNCHANGED;          // 0 public, 1 private
    uint32_t entry_sound_id = VALUE_UNCHANGED;       // 0 none; optional, read when > 3 bytes remain
    std::string topic;                               // empty: unchanged; optional trailing field
    uint32_t slowmode_seconds = VALUE_UNCHANGED;     // optional, read when > 3 bytes remain

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct ChannelUpdateResponse : OperationResult {};

struct PermissionsBroadcast {
    uint64_t permissions = 0;  // the receiver's own Permission mask
    std::vector<uint32_t> role_ids;
    bool is_owner = false;
    bool text_muted = false;
    bool extra_flag = false;
    uint64_t muted_until = 0;  // ms; 0 = no timeout

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct EditMessageRequest {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;
    std::string text;
    MessageSignature signature;  // always written; optional on decode

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct MessageEditedBroadcast {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;
    std::string text;
    int64_t edited_at = 0;        // ms; 0 keeps the previous value; optional, read when > 7 bytes remain
    MessageSignature signature;   // optional trailing field

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct CreateRoleRequest {
    std::string name;
    uint64_t permissions = 0;
    std::string color;  // as typed in the editor, unchecked
    uint32_t position = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct CreateRoleResponse {
    bool success = false;
    uint32_t role_id = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UpdateRoleRequest {
    uint32_t role_id = 0;
    std::string name;
    uint64_t permissions = 0;
    std::string color;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct UpdateRoleResponse : OperationResult {};

struct DeleteRoleRequest {
    uint32_t role_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteRoleResponse : OperationResult {};

struct KickUserRequest {
    uint32_t user_id = 0;
    std::string reason;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct KickUserResponse : OperationResult {};

struct ServerBroadcastRequest {
    std::string text;
    uint64_t scheduled_at = 0;  // ms; 0 = deliver now

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// One role's override in one channel; allow and deny both 0 removes it.
struct PermissionOverride {
    uint32_t channel_id = 0;
    uint32_t role_id = 0;
    uint64_t allow = 0;  // Permission bits gained in the channel
    uint64_t deny = 0;   // Permission bits lost in the channel

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PermissionOverride&) const = default;
};

// Its payload is exactly one PermissionOverride (24 bytes).
struct SetChannelOverrideRequest : PermissionOverride {};

struct SetChannelOverrideResponse : OperationResult {};

struct ChannelOverridesRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct ChannelOverridesResponse {
    uint32_t channel_id = 0;
    std::vector<PermissionOverride> overrides;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

}  // namespace zenth
