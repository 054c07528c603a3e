// Account security and the one-session rule, holders of encrypted-channel keys, the server's posting
// rules, moderation notes and warnings, and the storage and server-health views.
//
// Like the other administration tools, these decoders range-check their enumeration bytes: a
// moderation-note kind above Warning sets the reader's error and fails the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth {

// ---- account security ----

struct AccountSecurityRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const AccountSecurityRequest&) const = default;
};

struct AccountSecurityResponse {
    // One kept login; success false is a wrong password.
    struct Login {
        int64_t time = 0;  // ms
        std::string address;
        bool success = false;

        void encode(ByteWriter& w) const;
        bool decode(ByteReader& r);
        bool operator==(const Login&) const = default;
    };

    int64_t last_login_at = 0;  // the login before the present one, ms
    std::string last_login_address;
    uint32_t failed_logins = 0;  // wrong passwords since that login
    int64_t last_failed_at = 0;  // ms
    bool keep_login_history = false;
    std::vector<Login> logins;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AccountSecurityResponse&) const = default;
};

struct SetLoginHistoryRequest {
    bool keep_login_history = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SetLoginHistoryRequest&) const = default;
};

// The account logged in elsewhere; this connection is about to be closed by the server.
struct SessionReplacedBroadcast {
    int64_t login_at = 0;  // ms
    std::string address;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SessionReplacedBroadcast&) const = default;
};

// ---- key holders of an encrypted channel ----

struct KeyHolderListRequest {
    uint32_t channel_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const KeyHolderListRequest&) const = default;
};

struct KeyHolderListResponse {
    // A user who holds the channel key, who gave it to them and when.
    struct Holder {
        uint32_t user_id = 0;
        std::string username;
        uint32_t given_by_id = 0;
        std::string given_by_name;
        int64_t given_at = 0;  // ms

        void encode(ByteWriter& w) const;
        bool decode(ByteReader& r);
        bool operator==(const Holder&) const = default;
    };

    uint32_t channel_id = 0;
    std::vector<Holder> holders;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const KeyHolderListResponse&) const = default;
};

// ---- posting rules ----

struct PostingRulesBroadcast {
    bool lockdown = false;
    uint32_t lockdown_slowmode_seconds = 0;
    int64_t can_post_at = 0;  // ms; a new account may post from then on, earlier = no wait
    std::string rules_text;   // empty = no rules
    uint32_t rules_version = 0;
    bool rules_accepted = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const PostingRulesBroadcast&) const = default;
};

struct AcceptRulesRequest {
    uint32_t rules_version = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AcceptRulesRequest&) const = default;
};

struct SetRulesRequest {
    std::string rules_text;  // empty removes the rules
    bool require_reaccept = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const SetRulesRequest&) const = default;
};

// ---- moderation notes ----

enum class ModerationNoteKind : uint8_t { Note = 0, Warning = 1 };

struct ModerationNote {
    uint64_t note_id = 0;
    ModerationNoteKind kind = ModerationNoteKind::Note;  // above Warning fails the decode
    uint32_t author_id = 0;
    std::string author_name;
    std::string text;
    int64_t created_at = 0;  // ms

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ModerationNote&) const = default;
};

struct ModerationNotesRequest {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ModerationNotesRequest&) const = default;
};

struct ModerationNotesResponse {
    // A role the user has; until 0 = without an end.
    struct Role {
        uint32_t role_id = 0;
        int64_t until = 0;  // ms

        void encode(ByteWriter& w) const;
        bool decode(ByteReader& r);
        bool operator==(const Role&) const = default;
    };

    bool success = false;
    std::string error;
    uint32_t user_id = 0;
    std::string username;
    int64_t account_created_at = 0;  // ms
    std::vector<ModerationNote> notes;
    std::vector<Role> roles;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ModerationNotesResponse&) const = default;
};

struct AddModerationNoteRequest {
    uint32_t user_id = 0;
    ModerationNoteKind kind = ModerationNoteKind::Note;  // Warning is also sent to the user
    std::string text;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const AddModerationNoteRequest&) const = default;
};

struct DeleteModerationNoteRequest {
    uint32_t user_id = 0;
    uint64_t note_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteModerationNoteRequest&) const = default;
};

// A moderators' warning to the receiving user.
struct UserWarningBroadcast {
    std::string text;
    int64_t sent_at = 0;  // ms

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserWarningBroadcast&) const = default;
};

// ---- storage ----

// Storage use of one uploader or one channel (id 0 in the channel rows: direct messages and the
// soundboard).
struct StorageUsageRow {
    uint64_t id = 0;
    std::string name;
    uint64_t bytes = 0;
    uint32_t files = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StorageUsageRow&) const = default;

    // A u16 count followed by the rows.
    static void encode_list(ByteWriter& w, const std::vector<StorageUsageRow>& list);
    static bool decode_list(ByteReader& r, std::vector<StorageUsageRow>& list);
};

// One of the largest stored files.
struct StoredFileInfo {
    uint64_t media_id = 0;
    std::string file_name;  // not shown for an encrypted file
    std::string hover_text;  // a second text about the file, shown while the pointer rests on the name
    uint64_t size = 0;
    uint32_t uploader_id = 0;
    std::string uploader_name;
    uint32_t channel_id = 0;
    int64_t uploaded_at = 0;  // ms
    bool encrypted = false;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StoredFileInfo&) const = default;
};

struct StorageStatsRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const StorageStatsRequest&) const = default;
};

struct StorageStatsResponse {
    std::string notice;  // shown above the view; empty = none
    uint64_t total_bytes = 0;
    uint32_t file_count = 0;
    uint64_t disk_free = 0;
    uint64_t disk_total = 0;  // 0 = the server gives no disk figures
    uint32_t extra_value = 0;
    std::vector<StorageUsageRow> by_user;
    std::vector<StorageUsageRow> by_channel;
    std::vector<StoredFileInfo> largest_files;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const StorageStatsResponse&) const = default;
};

struct DeleteStoredFileRequest {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DeleteStoredFileRequest&) const = default;
};

// ---- server health ----

struct ServerHealthRequest {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const ServerHealthRequest&) const = default;
};

// Twelve figures, 72 bytes on the wire.
struct ServerHealthResponse {
    static constexpr size_t kWireSize = 72;

    uint64_t uptime_seconds = 0;
    uint64_t memory_bytes = 0;  // 0 = unknown
    uint32_t users_online = 0;
    uint32_t connections = 0;
    uint32_t voice_users = 0;
    uint32_t voice_channels = 0;  // voice channels with users in them
    uint32_t messages_last_minute = 0;
    uint32_t messages_last_hour = 0;
    uint64_t bytes_in = 0;  // TCP, since the start
    uint64_t bytes_out = 0;
    uint64_t database_bytes = 0;
    uint64_t media_bytes = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ServerHealthResponse&) const = default;
};

}  // namespace zenth
