// Decisions of the administration panel's access, emoji, audit-log, soundboard, AutoMod and webhook
// sections, as plain functions that return data: labels and colours of log rows, how an extension
// or a size typed by the administrator is stored, the names an emoji or a sound gets from a file,
// the ages of audit entries, webhook health and the one-time incoming URL, and which channel a new
// webhook is made for. The sections only draw what these decide.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// ---- Connection Log, File Transfers ----

// How a connection-log action is shown: "Login", "Logout" and "Failed" for the three known actions
// (compared exactly), any other text as received. `coloured` is false for the latter.
struct ConnectionActionStyle {
    std::string label;
    bool coloured = false;
    ImVec4 colour{1, 1, 1, 1};
};
// `success` is the theme's success colour, used for logins.
ConnectionActionStyle connection_action_style(const std::string& action, const ImVec4& success);

// "%H:%M:%S" of the local time of a timestamp in ms since the epoch (whole seconds).
std::string connection_log_time(int64_t timestamp_ms);

// An extension as the rules store it: "." in front unless it already starts with one; an empty
// text gives "" (nothing is added).
std::string normalized_extension(const std::string& typed);

// The size limits as the editor keeps them after every edit: 1..10240 MB and 1..2048 KB.
int clamp_max_file_size_mb(int value);
int clamp_max_avatar_size_kb(int value);

// ---- Custom Emojis ----

// The name shown between colons: without a leading "custom:" when the name is longer than that.
std::string emoji_display_name(const std::string& name);
// The name an uploaded emoji gets from its file when the name field is empty: the base name (after
// the last "/" or "\") without everything from its last ".".
std::string emoji_name_from_path(const std::string& path);
// Largest emoji image sent, in bytes.
inline constexpr size_t CUSTOM_EMOJI_MAX_BYTES = 262144;

// ---- Audit Log ----

// The filter's choices: "All", then the protocol's actions in their order.
inline constexpr int AUDIT_ACTION_COUNT = 1 + static_cast<int>(std::size(kAuditActions));
extern const char* const audit_action_labels[AUDIT_ACTION_COUNT];  // "All", "Role Create", ...
// The action a filter choice sends: "" for "All" (and for a choice out of range).
const char* audit_action_name(int filter_index);
inline constexpr uint16_t AUDIT_PAGE_SIZE = 50;

// The request a filter choice sends: 50 entries older than `before_id` (0 = newest) of that action.
AuditLogRequest audit_log_request(int filter_index, uint64_t before_id);
// "59s ago", "1m ago", "23h ago", "1d ago" for an age in ms.
std::string audit_age_text(int64_t age_ms);

// ---- AutoMod ----

// "Keywords", "Mention limit", "Links"; "?" for any other kind.
const char* automod_kind_name(int kind);
int clamp_max_mentions(int value);

// ---- Soundboard Management ----

// The sound chooser's argument vector (zenity, run without a shell like the image chooser).
std::vector<std::string> sound_pick_argv();

// ---- Webhooks ----

struct WebhookHealth {
    std::string text;
    ImVec4 colour;
    bool greyed = false;  // drawn as disabled text rather than in `colour`
};
// The delivery health of an outgoing webhook; `last_used` is its format_date text.
WebhookHealth webhook_health(const WebhookInfo& webhook, const std::string& last_used);

// "http(s)://host:port/webhooks/<id>/<secret>": where an incoming webhook accepts deliveries.
std::string incoming_webhook_url(bool tls, const std::string& host, uint16_t port, uint32_t webhook_id,
                                 const std::string& secret);

// The channels a webhook can be made for: not voice (kind 1) and not encrypted, in list order.
std::vector<const ChannelInfo*> webhook_channels(const std::vector<ChannelInfo>& channels);
// The channel a new webhook is made for: the chosen one while it still qualifies, else the first
// that does (0 when none does). The choice is kept by id so that a changed channel list never moves
// it onto another channel.
uint32_t webhook_channel_choice(const std::vector<const ChannelInfo*>& qualifying, uint32_t chosen_id);

}  // namespace zenth::client
