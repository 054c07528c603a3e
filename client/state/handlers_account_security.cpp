// Account security and key-holder notices: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. The account
// security reply may warn once per session about wrong passwords; the key-holder reply passes through
// the encrypted-channel member store, which remembers what the user last saw, and warns about holders
// that are new since then.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client/state/handler_support.hpp"

namespace zenth::client {

namespace {

constexpr float SECURITY_WARNING_R = 1.0f, SECURITY_WARNING_G = 0.6f, SECURITY_WARNING_B = 0.2f;
constexpr size_t NAMED_HOLDERS = 3;

// Security notices also go to the log, where they outlive the toast.
void security_notice(AppState& s, const std::string& text) {
    std::printf("[State] Security notice: %s\n", text.c_str());
    s.push_toast(text, SECURITY_WARNING_R, SECURITY_WARNING_G, SECURITY_WARNING_B);
}

// "a, b, c" for up to three names; "a, b, c and N more" beyond.
std::string new_key_holder_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < NAMED_HOLDERS; ++i) {
        if (i != 0) out += ", ";
        out += names[i];
    }
    if (names.size() > NAMED_HOLDERS) out += " and " + std::to_string(names.size() - NAMED_HOLDERS) + " more";
    return out;
}

}  // namespace

void AppState::on_account_security_response(ByteReader& r) {
    AccountSecurityResponse message;
    if (!decode_message(r, message)) return;
    const bool seen_before = account_security_loaded;
    last_login_at = message.last_login_at;
    last_login_address = std::move(message.last_login_address);
    failed_logins = message.failed_logins;
    last_failed_at = message.last_failed_at;
    keep_login_history = message.keep_login_history;
    login_history.clear();
    login_history.reserve(message.logins.size());
    for (AccountSecurityResponse::Login& l : message.logins)
        login_history.push_back(LoginRecord{l.time, std::move(l.address), l.success});
    account_security_loaded = true;
    // Only the first reply of a session warns; the security window's refreshes never do.
    if (!seen_before && adv_login_alerts && failed_logins != 0) {
        security_notice(*this, std::to_string(failed_logins) +
                                   " wrong password attempt(s) on your account since your last login. If this was "
                                   "not you, change your password.");
    }
}

void AppState::on_key_holder_list_response(ByteReader& r) {
    KeyHolderListResponse message;
    if (!decode_message(r, message)) return;
    std::vector<std::pair<uint32_t, std::string>> pairs;
    pairs.reserve(message.holders.size());
    for (const KeyHolderListResponse::Holder& h : message.holders) pairs.emplace_back(h.user_id, h.username);
    // The store records every list, notices on or off, so it always holds the latest view.
    const std::vector<std::string> fresh = channel_members.merge(message.channel_id, pairs, now_ms());
    if (advanced_security && !fresh.empty()) {
        const ChannelInfo* channel = find_channel(message.channel_id);
        const std::string label = channel ? "#" + channel->name : "an encrypted channel";
        security_notice(*this,
                        "New key holders in " + label + " since you last looked: " + new_key_holder_names(fresh));
    }
    std::vector<KeyHolder>& kept = key_holders[message.channel_id];
    kept.clear();
    kept.reserve(message.holders.size());
    for (KeyHolderListResponse::Holder& h : message.holders)
        kept.push_back(KeyHolder{h.user_id, std::move(h.username), h.given_by_id, std::move(h.given_by_name), h.given_at});
}

}  // namespace zenth::client
