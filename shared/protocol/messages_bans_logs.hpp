// Bans of users and addresses, upload rules, the audit and connection logs, the message of the day,
// channel removal and purge, disabled accounts and the approval queue for new accounts.
//
// Enumeration bytes of this family are taken as they come. Durations are seconds, 0 = for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/records.hpp"

namespace zenth {

// ---- user bans ----

struct BanUserRequest {
    uint32_t user_id = 0;
    std::string reason;
    uint64_t duration_seconds = 0;  // 0 = for ever
    bool also_ban_ip = false;       // optional trailing field: older senders leave it out

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const BanUserRequest&) const = default;
};

struct BanUserResponse : OperationResult {};

struct UnbanUserRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UnbanUserRequest&) const = default;
};

struct UnbanUserResponse : OperationResult {};

struct BanListRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const BanListRequest&) const = default;
};

struct BanEntry {
    uint32_t user_id = 0;
    std::string username;
    std::string reason;  // empty when none was given
    int64_t banned_at = 0;
    int64_t expires_at = 0;  // 0 = for ever
    std::string banned_by;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const BanEntry&) const = default;
};

// The active bans; replaces the receiver's list.
struct BanListResponse {
    std::vector<BanEntry> bans;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const BanListResponse&) const = default;
};

// ---- upload rules ----

enum class FileUploadMode : uint8_t { AllowAll = 0, Safe = 1, Custom = 2 };

struct FileSettingsRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const FileSettingsRequest&) const = default;
};

// The upload rules, shared by the answer and the change request. The extension list has a u32 count;
// more than kMaxExtensions is a malformed message (the reader's error is set).
struct UploadRules {
    static constexpr uint32_t kMaxExtensions = 1024;

    uint8_t mode = 0;                     // FileUploadMode, taken without a range test
    std::vector<std::string> extensions;  // mode Custom: allowed extensions, each with its leading dot
    uint32_t max_file_size_mb = 0;
    uint32_t max_avatar_size_kb = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UploadRules&) const = default;
};

struct FileSettingsResponse : UploadRules {};
struct UpdateFileSettingsRequest : UploadRules {};

// success travels as a u8 (1 / 0; any value but 0 reads as success): the same bytes as a bool.
struct UpdateFileSettingsResponse : OperationResult {};

// ---- audit log ----

struct AuditLogRequest {
    uint16_t limit = 0;      // most entries wanted
    uint64_t before_id = 0;  // 0 = newest; else entries older than this entry id
    std::string action;      // only this action name; empty = every action

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AuditLogRequest&) const = default;
};

struct AuditLogEntry {
    uint64_t entry_id = 0;
    int64_t created_at = 0;  // ms
    uint32_t actor_id = 0;
    std::string actor_name;
    std::string action;  // "role_create", "user_ban", ... (see kAuditActions)
    std::string extra_text;
    uint64_t target_id = 0;
    std::string target_name;
    std::string details;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AuditLogEntry&) const = default;
};

// The action names of the audit log, in the order the filter lists them.
inline constexpr const char* kAuditActions[] = {
    "role_create",       "role_update",       "role_delete",      "role_assign",      "role_unassign",
    "user_kick",         "user_ban",          "user_unban",       "user_mute",        "user_unmute",
    "user_move",         "channel_create",    "channel_delete",   "channel_update",   "message_delete",
    "message_pin",       "message_unpin",     "emoji_upload",     "emoji_delete",     "soundboard_upload",
    "soundboard_delete", "soundboard_update", "whitelist_update", "server_broadcast", "user_timeout",
    "automod_hit",       "message_report",    "webhook_create",   "webhook_delete",
};

// Entries newest first.
struct AuditLogResponse {
    std::vector<AuditLogEntry> entries;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AuditLogResponse&) const = default;
};

// ---- address bans ----

struct IpBanRequest {
    std::string ip;  // as typed
    std::string reason;
    uint64_t duration_seconds = 0;  // 0 = for ever

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const IpBanRequest&) const = default;
};

struct IpBanResponse : OperationResult {};

struct IpUnbanRequest {
    std::string ip;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const IpUnbanRequest&) const = default;
};

struct IpUnbanResponse : OperationResult {};

struct IpBanListRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const IpBanListRequest&) const = default;
};

struct IpBanEntry {
    std::string ip;
    std::string reason;  // empty when none was given
    int64_t banned_at = 0;
    int64_t expires_at = 0;  // above 0: the ban expires
    std::string banned_by;

    bool expiring() const { return expires_at > 0; }
    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const IpBanEntry&) const = default;
};

// The address bans; replaces the receiver's list.
struct IpBanListResponse {
    std::vector<IpBanEntry> bans;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const IpBanListResponse&) const = default;
};

// ---- message of the day ----

struct MotdBroadcast {
    std::string text;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const MotdBroadcast&) const = default;
};

struct SetMotdRequest {
    std::string text;  // empty clears it

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SetMotdRequest&) const = default;
};

struct SetMotdResponse : OperationResult {};

// ---- connection log ----

struct ConnectionLogRequest {
    uint16_t limit = 0;
    uint64_t before_id = 0;  // 0 = newest

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ConnectionLogRequest&) const = default;
};

struct ConnectionLogEntry {
    uint64_t entry_id = 0;
    uint32_t user_id = 0;
    std::string username;
    std::string ip;
    int64_t timestamp = 0;  // ms
    std::string action;     // "login", "logout" or "failed_login"

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ConnectionLogEntry&) const = default;
};

struct ConnectionLogResponse {
    std::vector<ConnectionLogEntry> entries;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ConnectionLogResponse&) const = default;
};

// ---- channel removal and purge, accounts ----

struct RemoveFromChannelRequest {
    uint32_t channel_id = 0;
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const RemoveFromChannelRequest&) const = default;
};

struct RemoveFromChannelResponse : OperationResult {};

struct PurgeChannelRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PurgeChannelRequest&) const = default;
};

struct PurgeChannelResponse {
    bool success = false;
    uint32_t purged_count = 0;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PurgeChannelResponse&) const = default;
};

struct SetAccountDisabledRequest {
    uint32_t user_id = 0;
    bool disabled = false;  // true: the account can no longer log in

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SetAccountDisabledRequest&) const = default;
};

struct SetAccountDisabledResponse : OperationResult {};

struct ApproveUserRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ApproveUserRequest&) const = default;
};

struct ApproveUserResponse : OperationResult {};

struct DenyUserRequest {
    uint32_t user_id = 0;
    std::string reason;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DenyUserRequest&) const = default;
};

struct DenyUserResponse : OperationResult {};

struct PendingApprovalsRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const PendingApprovalsRequest&) const = default;
};

struct PendingUser {
    uint32_t user_id = 0;
    std::string username;
    uint64_t extra_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PendingUser&) const = default;
};

struct PendingApprovalsResponse {
    std::vector<PendingUser> pending;
    bool approval_enabled = false;  // false: the server has no approval queue

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PendingApprovalsResponse&) const = default;
};

}  // namespace zenth
