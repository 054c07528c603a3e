// The server's side of key trust and account security: friend lists and public keys (with a switch
// that hands out another key for a user, as a server swapping keys would), the account-security
// answer built from real login outcomes, the login-history switch, and key-holder lists that a test
// can change between requests.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// Both login notes append first and then drop the oldest entry once the size passes this, so the
// history holds the newest 50 in order of time.
constexpr size_t MAX_LOGIN_HISTORY = 50;

// Puts the smaller id first so that a pair has one form: (7, 3) and (3, 7) both become {3, 7}.
// Code that looks up a friendship has to use the same order.
std::pair<uint32_t, uint32_t> friendship(uint32_t a, uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

// The address a login came from, without the connection's port.
std::string host_of(const std::string& peer_address) {
    // Searches from the right because the host part may itself contain colons. "host:5000" gives
    // "host", and text without a colon is returned whole.
    const size_t colon = peer_address.rfind(':');
    return colon == std::string::npos ? peer_address : peer_address.substr(0, colon);
}

// An empty handed_out_key means no swap is in force. The result refers into the user record, so it
// must be copied before that record changes.
const std::vector<uint8_t>& handed_out(const PeerUser& u) {
    return u.handed_out_key.empty() ? u.public_key : u.handed_out_key;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// The counters are updated before the history switch is looked at, so the next login still reports
// failures for a user who keeps no history.
void TestServer::note_failed_login(PeerUser& u, const Session& s) {
    const int64_t now = wall_ms();
    u.failed_since_login += 1;
    u.last_failed_at = now;
    if (!u.keep_login_history) return;
    u.login_history.push_back({now, host_of(s.connection->peer_address()), false});
    if (u.login_history.size() > MAX_LOGIN_HISTORY) u.login_history.erase(u.login_history.begin());
}

// The report has to be filled before the fields it reads are overwritten. After a login at time
// 100, two failures and a login at time 200, it says last login 100 with 2 failures, while the
// user record moves on to 200 and 0.
void TestServer::note_successful_login(PeerUser& u, const Session& s) {
    const int64_t now = wall_ms();
    // This session is told about the login before it and what failed since.
    AccountSecurityResponse& report = u.security_report;
    report.last_login_at = u.last_login_at;
    report.last_login_address = u.last_login_address;
    report.failed_logins = u.failed_since_login;
    report.last_failed_at = u.last_failed_at;
    u.last_login_at = now;
    u.last_login_address = host_of(s.connection->peer_address());
    // Only the count starts again. last_failed_at stays, so a later report can show 0 failed
    // logins beside the time of an older failure.
    u.failed_since_login = 0;
    if (!u.keep_login_history) return;
    u.login_history.push_back({now, u.last_login_address, true});
    if (u.login_history.size() > MAX_LOGIN_HISTORY) u.login_history.erase(u.login_history.begin());
}

bool TestServer::handle_security(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(FriendListRequest):
        send_to(s, MSG(FriendListResponse), encoded(friend_list_for(me.id)));
        return true;
    case MSG(PublicKeyRequest): {
        PublicKeyRequest req;
        if (!req.decode(r)) return true;
        PublicKeyResponse res;
        res.user_id = req.user_id;
        // An unknown user still gets an answer with the requested id, only without a key filled
        // in, so the client is not left waiting.
        if (const PeerUser* u = world_.find_user(req.user_id)) res.public_key = handed_out(*u);
        send_to(s, MSG(PublicKeyResponse), encoded(res));
        return true;
    }
    case MSG(AccountSecurityRequest): {
        // The report is the one frozen at the last successful login, so asking again gives the
        // same failure count even if more attempts have failed since. The switch and the history
        // list are read fresh.
        AccountSecurityResponse res = me.security_report;
        res.keep_login_history = me.keep_login_history;
        res.logins = me.login_history;
        send_to(s, MSG(AccountSecurityResponse), encoded(res));
        return true;
    }
    case MSG(SetLoginHistoryRequest): {
        SetLoginHistoryRequest req;
        if (!req.decode(r)) return true;
        me.keep_login_history = req.keep_login_history;
        // Switching off also wipes what was kept. Nothing is appended while the switch is off, so
        // switching it on again starts from an empty list.
        if (!req.keep_login_history) me.login_history.clear();
        return true;
    }
    case MSG(KeyHolderListRequest): {
        KeyHolderListRequest req;
        if (!req.decode(r)) return true;
        KeyHolderListResponse res;
        res.channel_id = req.channel_id;
        if (const PeerChannel* c = world_.find_channel(req.channel_id)) {
            // The list is built from the grants at each request, so changes by grant_channel_key
            // and revoke_channel_key show in the next answer. An unknown channel gives an answer
            // without holders.
            for (const auto& [user_id, grant] : c->key_grants) {
                KeyHolderListResponse::Holder h;
                h.user_id = user_id;
                // Names are looked up now rather than stored with the grant. If a user can no
                // longer be found, the holder is still listed by id, with the name left unfilled.
                if (const PeerUser* u = world_.find_user(user_id)) h.username = u->name;
                h.given_by_id = grant.given_by;
                if (const PeerUser* u = world_.find_user(grant.given_by)) h.given_by_name = u->name;
                h.given_at = grant.given_at;
                res.holders.push_back(std::move(h));
            }
        }
        send_to(s, MSG(KeyHolderListResponse), encoded(res));
        return true;
    }
    default:
        return false;
    }
}

bool TestServer::make_friends(const std::string& a, const std::string& b) {
    std::lock_guard lock(mutex_);
    const PeerUser* ua = world_.find_user(a);
    const PeerUser* ub = world_.find_user(b);
    // Both lookups return pointers to the stored users, so equal pointers mean the same user was
    // named twice, which is refused.
    if (!ua || !ub || ua == ub) return false;
    world_.friendships.insert(friendship(ua->id, ub->id));
    return true;
}

// Changes the real key only. While a handed-out key is set, PublicKeyRequest goes on answering
// with that one.
bool TestServer::set_public_key(const std::string& name, const std::vector<uint8_t>& key) {
    std::lock_guard lock(mutex_);
    PeerUser* u = world_.find_user(name);
    if (!u) return false;
    u->public_key = key;
    return true;
}

bool TestServer::set_handed_out_key(const std::string& name, const std::vector<uint8_t>& key) {
    std::lock_guard lock(mutex_);
    PeerUser* u = world_.find_user(name);
    if (!u) return false;
    // Passing an empty key ends the swap, since handed_out then falls back to the real public key.
    u->handed_out_key = key;
    return true;
}

bool TestServer::grant_channel_key(uint32_t channel_id, const std::string& holder, const std::string& given_by,
                                   const std::vector<uint8_t>& wrapped_key) {
    std::lock_guard lock(mutex_);
    PeerChannel* c = world_.find_channel(channel_id);
    const PeerUser* h = world_.find_user(holder);
    const PeerUser* g = world_.find_user(given_by);
    // Grants exist only on encrypted channels and between known users. The giver does not have to
    // hold the key.
    if (!c || !h || !g || !c->info.is_encrypted) return false;
    // There is one grant per holder, so granting again replaces the wrapped key, the giver and the
    // time.
    c->key_grants[h->id] = {wrapped_key, g->id, wall_ms()};
    return true;
}

bool TestServer::revoke_channel_key(uint32_t channel_id, const std::string& holder) {
    std::lock_guard lock(mutex_);
    PeerChannel* c = world_.find_channel(channel_id);
    const PeerUser* h = world_.find_user(holder);
    if (!c || !h) return false;
    // The erase count tells a real removal from a holder who had no grant; the latter returns
    // false.
    return c->key_grants.erase(h->id) != 0;
}

}  // namespace zenth::peer
