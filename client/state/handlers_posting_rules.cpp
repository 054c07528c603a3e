// Posting rules: the handler of the server's posting limits and the sentence the composers show
// while the user may not post.
#include <cstdio>

#include "client/state/handler_support.hpp"
#include "client/state/server_numbers.hpp"

namespace zenth::client {

void AppState::on_posting_rules_broadcast(ByteReader& r) {
    PostingRulesBroadcast message;
    if (!decode_message(r, message)) return;
    // A new version that the user has not accepted brings the rules window back even when an
    // older version's window was closed without accepting.
    if (!message.rules_accepted && message.rules_version != rules_version) rules_dismissed_version = 0;
    posting_lockdown = message.lockdown;
    lockdown_slowmode_seconds = message.lockdown_slowmode_seconds;
    can_post_at = message.can_post_at;
    rules_text = message.rules_text;
    rules_version = message.rules_version;
    rules_accepted = message.rules_accepted;
    if (rules_accepted) rules_window_open = false;
}

// Computed from the wall clock on every call (the composers ask every frame); nothing is cached.
// The lockdown and its slow mode are shown elsewhere and do not block here.
std::string AppState::posting_block_text() const {
    if (!rules_text.empty() && !rules_accepted) return "Accept the server rules before you post.";
    const int64_t now = now_ms();
    if (can_post_at <= now) return "";
    const long long remaining = saturating_sub(can_post_at, now);  // any i64 from the server
    const long long minutes = remaining / 60000 + (remaining % 60000 != 0);  // whole minutes, rounded up
    char text[128];
    if (remaining > 3540000) {
        std::snprintf(text, sizeof text, "New accounts cannot post yet. You can post in %lldh %lldm.", minutes / 60,
                      minutes % 60);
    } else {
        std::snprintf(text, sizeof text, "New accounts cannot post yet. You can post in %lld min.", minutes);
    }
    return text;
}

}  // namespace zenth::client
