// What the test server holds for server settings and moderation: the settings list with its
// owner-only and read-only flags, the posting rules and who accepted which version, moderation notes
// and warnings per member, and the counters behind its health figures. Plain data under TestServer's
// one mutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

// The settings a fresh server lists, in its order: the general ones, the lockdown and join keys the
// administration sections edit, a storage limit, and two the server only shows.
inline std::vector<ServerSetting> default_server_settings() {
    return {
        {"server_name", "Vyn Test Server", false, false},
        {"server_password", "", true, false},
        {"require_approval", "0", false, false},
        {"max_users", "100", false, false},
        {"message_edit_window_sec", "0", false, false},
        {"tcp_port", "0", true, true},
        {"db_path", ":memory:", true, true},
        {"lockdown", "false", false, false},
        {"lockdown_slowmode_sec", "30", false, false},
        {"lockdown_new_member_hours", "24", false, false},
        {"min_account_age_min", "0", false, false},
        {"auto_role_id", "0", false, false},
        {"user_storage_quota_mb", "0", false, false},
    };
}

struct PeerModerationNote {
    uint32_t user_id = 0;  // whom it is about
    ModerationNote note;
};

struct PeerModerationState {
    std::vector<ServerSetting> settings = default_server_settings();
    std::string rules_text;  // empty: no rules
    uint32_t rules_version = 0;
    std::map<uint32_t, uint32_t> rules_accepted;  // user -> the version accepted
    std::vector<PeerModerationNote> notes;        // oldest first
    uint64_t next_note_id = 1;
    std::vector<uint64_t> deleted_media;          // stored files deleted by moderators, in order
    std::vector<UserWarningBroadcast> warnings_sent;
    int64_t started_at = 0;  // ms
    uint64_t bytes_in = 0;   // payload and header bytes of every frame received and sent
    uint64_t bytes_out = 0;
};

}  // namespace zenth::peer
