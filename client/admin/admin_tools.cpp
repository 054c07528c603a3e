// The decisions behind the access, emoji, audit-log, AutoMod, soundboard and webhook sections.
#include "client/admin/admin_tools.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zenth::client {

// Turns raw server values and typed text into what the administration sections show or send:
// labels with colours, times and ages, names, limits, a request and a channel choice. The
// functions keep no state between calls and draw nothing, so a section can call them on every
// frame. The audit functions depend on one shared index, in which 0 is the unfiltered choice and
// every other value is one more than its place in kAuditActions.
ConnectionActionStyle connection_action_style(const std::string& action, const ImVec4& success) {
    if (action == "login") return {"Login", true, success};
    if (action == "logout") return {"Logout", true, ImVec4(0.6f, 0.6f, 0.6f, 1.0f)};
    if (action == "failed_login") return {"Failed", true, ImVec4(0.9f, 0.3f, 0.3f, 1.0f)};
    return {action, false, ImVec4(1, 1, 1, 1)};
}

std::string connection_log_time(int64_t timestamp_ms) {
    const std::time_t seconds = static_cast<std::time_t>(timestamp_ms / 1000);
    std::tm local{};
    // The conversion fails when the year does not fit the result; the placeholder has the same
    // eight characters as a real time.
    if (!localtime_r(&seconds, &local)) return "??:??:??";
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string normalized_extension(const std::string& typed) {
    if (typed.empty()) return "";
    // Only the first character is looked at: "png" becomes ".png" and ".tar.gz" stays. Case and
    // spaces are kept as typed.
    return typed[0] == '.' ? typed : "." + typed;
}

int clamp_max_file_size_mb(int value) { return std::clamp(value, 1, 10240); }
int clamp_max_avatar_size_kb(int value) { return std::clamp(value, 1, 2048); }

std::string emoji_display_name(const std::string& name) {
    static const std::string prefix = "custom:";
    // "custom:wave" gives "wave", while a bare "custom:" is returned whole, so a name that has
    // text never comes out empty.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) return name.substr(prefix.size());
    return name;
}

std::string emoji_name_from_path(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder is cut off first, so a dot in a folder name does no harm: "/a.b/cat.min.png"
    // gives "cat.min". A file called ".png" gives an empty name.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    return base;
}

const char* audit_action_name(int filter_index) {
    // Choice 1 is kAuditActions[0], because "All" takes place 0.
    return filter_index > 0 && filter_index < AUDIT_ACTION_COUNT ? kAuditActions[filter_index - 1] : "";
}

// Must follow the order of kAuditActions, since one index picks both the label and the action. An
// extra label does not compile, but a lacking one leaves a null pointer at the end.
const char* const audit_action_labels[AUDIT_ACTION_COUNT] = {
    "All",
    "Role Create",       "Role Update",       "Role Delete",      "Role Assign",      "Role Unassign",
    "User Kick",         "User Ban",          "User Unban",       "User Mute",        "User Unmute",
    "User Move",         "Channel Create",    "Channel Delete",   "Channel Update",   "Message Delete",
    "Message Pin",       "Message Unpin",     "Emoji Upload",     "Emoji Delete",     "Soundboard Upload",
    "Soundboard Delete", "Soundboard Update", "Whitelist Update", "Server Broadcast", "User Timeout",
    "AutoMod Hit",       "Message Report",    "Webhook Create",   "Webhook Delete",
};

AuditLogRequest audit_log_request(int filter_index, uint64_t before_id) {
    AuditLogRequest request;
    request.limit = AUDIT_PAGE_SIZE;
    request.before_id = before_id;
    request.action = audit_action_name(filter_index);
    return request;
}

std::string audit_age_text(int64_t d) {
    char text[32];
    const long long v = static_cast<long long>(d);
    // Units are cut, not rounded: 59999 gives "59s ago", 60000 "1m ago", 3599999 "59m ago" and
    // 86400000 "1d ago". A negative age also lands here, so -5000 reads "-5s ago". Hours are what
    // is left after the day test.
    if (d <= 59999) std::snprintf(text, sizeof text, "%llds ago", v / 1000);
    else if (d < 3600000) std::snprintf(text, sizeof text, "%lldm ago", v / 60000);
    else if (d > 86399999) std::snprintf(text, sizeof text, "%lldd ago", v / 86400000);
    else std::snprintf(text, sizeof text, "%lldh ago", v / 3600000);
    return text;
}

const char* automod_kind_name(int kind) {
    static const char* const names[] = {"Keywords", "Mention limit", "Links"};
    return kind >= 0 && kind <= 2 ? names[kind] : "?";
}

int clamp_max_mentions(int value) { return std::clamp(value, 1, 100); }

std::vector<std::string> sound_pick_argv() {
    // Each element reaches the program as one argument, so the spaces in the title and the filter
    // need no quotes.
    return {"zenity", "--file-selection", "--title=Select Sound File", "--file-filter=Audio|*.wav *.mp3 *.ogg *.flac"};
}

WebhookHealth webhook_health(const WebhookInfo& w, const std::string& last_used) {
    const ImVec4 red(1.0f, 0.4f, 0.4f, 1.0f), orange(1.0f, 0.75f, 0.3f, 1.0f), green(0.5f, 0.9f, 0.5f, 1.0f);
    char text[160];
    // Tested before the status, so a paused webhook says so even if its last delivery got an
    // answer. The text changes at the 50th failure; at 49 the last delivery is still shown.
    if (w.failures > 49) {
        std::snprintf(text, sizeof text, "paused after %u failures (delete and create it again)", w.failures);
        return {text, red, false};
    }
    if (w.last_status == 0) return {"not used yet", ImVec4(0.5f, 0.5f, 0.5f, 1.0f), true};
    // A positive status is an HTTP code: 204 is green, 404 orange. Zero was handled above, and a
    // negative one falls through to "no response".
    if (w.last_status > 0) {
        std::snprintf(text, sizeof text, "last delivery: HTTP %d, %s", w.last_status, last_used.c_str());
        const bool ok = w.last_status >= 200 && w.last_status <= 299;
        return {text, ok ? green : orange, false};
    }
    return {"last delivery: no response", orange, false};
}

std::string incoming_webhook_url(bool tls, const std::string& host, uint16_t port, uint32_t webhook_id,
                                 const std::string& secret) {
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + "/webhooks/" +
           std::to_string(webhook_id) + "/" + secret;
}

// The pointers lead into the caller's vector, so they must not be kept once it is changed or
// destroyed.
std::vector<const ChannelInfo*> webhook_channels(const std::vector<ChannelInfo>& channels) {
    std::vector<const ChannelInfo*> out;
    for (const ChannelInfo& c : channels)
        if (c.kind != 1 && !c.is_encrypted) out.push_back(&c);
    return out;
}

uint32_t webhook_channel_choice(const std::vector<const ChannelInfo*>& qualifying, uint32_t chosen_id) {
    if (qualifying.empty()) return 0;
    for (const ChannelInfo* c : qualifying)
        if (c->id == chosen_id) return chosen_id;
    return qualifying.front()->id;
}

}  // namespace zenth::client
