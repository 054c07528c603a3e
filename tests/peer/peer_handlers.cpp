// The server's side of the protocol: what the test server answers to each request.
// Every function here runs with TestServer::mutex_ held, on the connection thread of the sender.

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/totp.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

constexpr int TOTP_PERIOD = 30;
constexpr int TOTP_DIGITS = 6;

template <size_t N>
void random_fill(std::array<uint8_t, N>& out) {
    if (RAND_bytes(out.data(), static_cast<int>(N)) != 1) out.fill(0x42);
}

// The TOTP check counts in seconds while wall_ms() counts in milliseconds: 1700000000123 becomes
// 1700000000.
int64_t unix_seconds() { return wall_ms() / 1000; }

// An empty secret means that no second factor is set, or that no setup is under way. It has to
// fail here rather than be checked as a key.
bool code_ok(const std::vector<uint8_t>& secret, uint32_t code) {
    return !secret.empty() && totp_verify(secret, static_cast<int>(code), unix_seconds(), TOTP_PERIOD, TOTP_DIGITS);
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Sorts a request by what it needs: account requests first, then the probe, then whatever is left
// for sessions that have logged in. LoginRequest has no case below; handle_login() takes its raw
// payload because it does its own locking.
void TestServer::handle(Session& s, uint16_t type, ByteReader& r) {
    // The high byte of the type is its group: 0x0103 >> 8 gives 0x01. This group skips the login
    // check further down, so handle_account() makes that check itself.
    if ((type >> 8) == 0x01) {
        handle_account(s, type, r);
        return;
    }
    if (type == MSG(ServerInfoRequest)) {
        // The server browser's probe: answered on any connection, logged in or not.
        ServerInfoResponse info;
        info.server_name = options_.server_name;
        info.fingerprint = s.fingerprint;
        // Counts logged-in sessions, so a user connected twice adds two.
        for (const auto& [id, other] : sessions_)
            if (other.user_id != 0) ++info.online_count;
        info.description = "In-memory test server";
        send_to(s, MSG(ServerInfoResponse), encoded(info));
        return;
    }
    if (s.user_id == 0) {
        // Only the keep-alive and the probe are answered before a login; everything else waits for one.
        if (type == MSG(PingRequest)) {
            PingRequest ping;
            if (ping.decode(r)) send_to(s, MSG(PongResponse), encoded(PongResponse{ping.client_time, wall_ms()}));
        }
        return;
    }
    handle_logged_in(s, type, r);
}

// Derives the proof again from the stored password text, this session's salt and the user name. A
// proof made with another connection's salt does not match. Accounts whose password text is not
// known yet, as after a registration or a password change, fail until the next login supplies it.
bool TestServer::check_proof(const PeerUser& u, const Session& s, const std::string& proof) const {
    if (u.password_text.empty() || s.salt.empty()) return false;
    return constant_time_equal(derive_login_proof(u.password_text, s.salt, u.name), proof);
}

void TestServer::send_salt(Session& s) {
    LoginSaltBroadcast salt;
    salt.salt = s.salt;
    // A test can raise the delay. Because the connection's output leaves in order, whatever is
    // queued after the salt waits for it too.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(salt_delay_ms_.load());
    s.connection->enqueue(make_frame(MSG(LoginSaltBroadcast), encoded(salt).buffer), due);
    // Says that the salt has been queued; with a delay set, the client may not have it yet.
    s.salt_sent = true;
}

// Runs two switches in turn: the first serves requests that come before a login and returns from
// its cases, the second serves those that change the sender's own or another account and needs a
// logged-in user. Requests that do not decode get no answer.
void TestServer::handle_account(Session& s, uint16_t type, ByteReader& r) {
    PeerUser* me = s.user_id ? world_.find_user(s.user_id) : nullptr;
    switch (type) {
    case MSG(TwoFactorVerifyRequest): {
        TwoFactorVerifyRequest req;
        if (!req.decode(r) || s.user_id != 0) return;
        PeerUser* u = s.totp_user_id ? world_.find_user(s.totp_user_id) : nullptr;
        // The sizes are compared first because std::equal takes its length from the first range
        // and would read past the end of a shorter second one.
        bool same_challenge = u && s.totp_challenge.size() == req.challenge.size() &&
                              std::equal(req.challenge.begin(), req.challenge.end(), s.totp_challenge.begin());
        TwoFactorVerifyResponse res;
        if (same_challenge && code_ok(u->totp_secret, req.code)) {
            // A challenge is used up by its first correct code, even if the login is then refused
            // below; trying again means starting over with the password.
            s.totp_challenge.clear();
            s.totp_user_id = 0;
            // Banned or disabled while the code was awaited: refused with the reason, as at the
            // password step.
            if (std::string refusal = login_refusal(*u); !refusal.empty()) {
                res.error = std::move(refusal);
                send_to(s, MSG(TwoFactorVerifyResponse), encoded(res));
                return;
            }
            finish_login(s, *u, true);
            return;
        }
        // A wrong challenge gets the same answer as a wrong code and counts the same way. Failures
        // one to four get "Invalid code", the fifth gets the text below, and later ones find no
        // waiting login.
        res.error = u ? "Invalid code" : "No login waiting for a code";
        // A few wrong codes end the attempt, so codes cannot be guessed on one challenge.
        if (u && ++s.totp_failures >= 5) {
            s.totp_challenge.clear();
            s.totp_user_id = 0;
            res.error = "Too many invalid codes";
        }
        send_to(s, MSG(TwoFactorVerifyResponse), encoded(res));
        return;
    }
    case MSG(RegisterRequest): {
        RegisterRequest req;
        if (!req.decode(r)) return;
        RegisterResponse res;
        // Filled in for refusals too, so the client learns from any answer whether it has to ask
        // for the server password.
        res.server_password_required = !options_.registration_password.empty();
        // The first check that fails decides the error text. The name limit is in bytes, so a name
        // with multi-byte characters reaches it with fewer than 32 characters.
        if (req.username.empty() || req.username.size() > 32 || req.password_proof.empty()) {
            res.error = "Invalid username or password";
        } else if (world_.find_user(req.username)) {
            res.error = "Username already taken";
        } else if (res.server_password_required && req.server_password != options_.registration_password) {
            res.error = "Server password required";
        } else if (world_.users.size() >= 10000) {
            res.error = "Registration closed";
        } else {
            // The server learns only a proof; the first login then asks for the password hash once.
            PeerUser u;
            u.id = world_.next_user_id++;
            u.name = req.username;
            // The proof was made with this session's salt, so both are stored together: at the
            // first login handle_login() derives a proof from the password hash and this salt and
            // compares it with the stored one.
            u.verifier_salt = s.salt;
            u.verifier_proof = req.password_proof;
            u.hash_required = true;
            // Registering does not log anyone in. An account listed here is turned away by
            // handle_login() after its password has been proved, for as long as its id stays in
            // the set.
            if (approval_required()) tools_.pending.insert(u.id);
            world_.users[u.id] = std::move(u);
            res.success = true;
        }
        send_to(s, MSG(RegisterResponse), encoded(res));
        return;
    }
    }

    // The rest needs a login.
    if (!me) return;
    switch (type) {
    case MSG(TwoFactorSetupRequest): {
        // Replaces the secret of an earlier unfinished setup. The active secret, if there is one,
        // stays in force until a code for the new one is confirmed.
        me->pending_totp_secret = generate_totp_secret();
        TwoFactorSetupResponse res;
        res.secret = base32_encode(me->pending_totp_secret);
        res.otpauth_uri = make_totp_uri(res.secret, me->name, options_.server_name);
        send_to(s, MSG(TwoFactorSetupResponse), encoded(res));
        return;
    }
    case MSG(TwoFactorEnableRequest): {
        TwoFactorEnableRequest req;
        if (!req.decode(r)) return;
        TwoFactorEnableResponse res;
        // A correct code shows that the user's authenticator really holds the new secret.
        // Switching to it without that check could lock the user out at the next login.
        if (me->pending_totp_secret.empty()) {
            res.error = "No 2FA setup in progress";
        } else if (!code_ok(me->pending_totp_secret, req.code)) {
            res.error = "Invalid code";
        } else {
            me->totp_secret = std::move(me->pending_totp_secret);
            // A moved-from vector may hold anything, and an empty pending secret is what marks "no
            // setup in progress".
            me->pending_totp_secret.clear();
            res.success = true;
        }
        send_to(s, MSG(TwoFactorEnableResponse), encoded(res));
        return;
    }
    case MSG(TwoFactorDisableRequest): {
        TwoFactorDisableRequest req;
        if (!req.decode(r)) return;
        TwoFactorDisableResponse res;
        // Turning the second factor off takes both the password and a current code, so neither a
        // known password nor a borrowed device is enough alone. The proof must be made with the
        // salt of this connection.
        if (me->totp_secret.empty()) {
            res.error = "2FA is not enabled";
        } else if (!check_proof(*me, s, req.password_proof)) {
            res.error = "Invalid password";
        } else if (!code_ok(me->totp_secret, req.code)) {
            res.error = "Invalid code";
        } else {
            me->totp_secret.clear();
            res.success = true;
        }
        send_to(s, MSG(TwoFactorDisableResponse), encoded(res));
        return;
    }
    case MSG(TwoFactorResetRequest): {
        TwoFactorResetRequest req;
        if (!req.decode(r)) return;
        TwoFactorResetResponse res;
        PeerUser* target = world_.find_user(req.user_id);
        // Rights are checked before the target, so a user who is not an administrator gets the
        // same answer for known and unknown ids.
        if (!me->admin) {
            res.error = "Permission denied";
        } else if (!target) {
            res.error = "Unknown user";
        } else {
            target->totp_secret.clear();
            // A setup the user had begun is dropped as well; enabling then needs a fresh setup
            // request.
            target->pending_totp_secret.clear();
            res.success = true;
        }
        send_to(s, MSG(TwoFactorResetResponse), encoded(res));
        return;
    }
    case MSG(ChangePasswordRequest): {
        ChangePasswordRequest req;
        if (!req.decode(r)) return;
        ChangePasswordResponse res;
        // The code is asked for only when a second factor is active, and only after the current
        // password has been proved.
        if (!check_proof(*me, s, req.current_proof)) {
            res.error = "Current password is incorrect";
        } else if (!me->totp_secret.empty() && !code_ok(me->totp_secret, req.code)) {
            res.error = "Invalid code";
        } else if (req.new_proof.empty()) {
            res.error = "Invalid new password";
        } else {
            // As after a registration, the new password is known only by its proof until the
            // next login hands over its hash.
            me->password_text.clear();
            // The new proof belongs to this session's salt. Until the next login there is no
            // password text to derive from, so check_proof() returns false and further requests
            // that need the current password are refused.
            me->verifier_salt = s.salt;
            me->verifier_proof = req.new_proof;
            me->hash_required = true;
            res.success = true;
        }
        send_to(s, MSG(ChangePasswordResponse), encoded(res));
        return;
    }
    default:
        return;
    }
}

// The last step of both login paths, reached after passwords, codes and refusals have been dealt
// with. It makes the session a logged-in one, answers in the form the client waits for, and then
// sends out the state that changes with a new login.
void TestServer::finish_login(Session& s, PeerUser& u, bool after_second_factor) {
    if (options_.replace_older_sessions) {
        SessionReplacedBroadcast notice;
        notice.login_at = wall_ms();
        notice.address = s.connection->peer_address();
        for (auto& [id, other] : sessions_) {
            if (&other == &s || other.user_id != u.id) continue;
            send_to(other, MSG(SessionReplacedBroadcast), encoded(notice));
            // Queued after the notice, so the older client can read why it is being closed before
            // the connection ends.
            other.connection->enqueue_close(CloseMode::Clean, reply_due());
            // Cleared now rather than when the socket closes, so the older session already counts
            // as logged out in the lists and broadcasts that follow.
            other.user_id = 0;
        }
    }
    // Must be set before the calls below: push_user_list() finds who is online by this id, and
    // send_read_states() looks up the user with it.
    s.user_id = u.id;
    note_successful_login(u, s);
    note_connection(u, s, "login");
    u.presence = 0;
    u.custom_status.clear();

    std::array<uint8_t, 16> token{};
    random_fill(token);
    // The same result in two message types: a client that sent a code waits for the verify
    // response, one that sent only a password waits for the login response. A field added to one
    // form is normally needed in the other.
    if (after_second_factor) {
        TwoFactorVerifyResponse res;
        res.success = true;
        res.session_token = token;
        res.user_id = u.id;
        res.username = u.name;
        res.server_name = options_.server_name;
        res.server_fingerprint = s.fingerprint;
        res.edit_window_seconds = options_.edit_window_seconds;
        send_to(s, MSG(TwoFactorVerifyResponse), encoded(res));
    } else {
        LoginResponse res;
        res.success = true;
        res.session_token = token;
        res.user_id = u.id;
        res.username = u.name;
        res.server_name = options_.server_name;
        res.server_fingerprint = s.fingerprint;
        res.edit_window_seconds = options_.edit_window_seconds;
        send_to(s, MSG(LoginResponse), encoded(res));
    }
    // Sent after the login response, so the client has its own user id before the first list that
    // contains it.
    push_user_list();
    tell_friends_presence(u.id, true);
    send_read_states(s);
    after_login_pushes(s, u);
    // Comes last, so that a thread waiting for this login finds the session completely set up.
    sessions_changed_.notify_all();
}

// Builds the complete list anew instead of reporting a difference. It goes over users rather than
// sessions, so someone connected twice is listed once, and accounts without a logged-in session
// are left out.
void TestServer::push_user_list() {
    UserListBroadcast list;
    for (const auto& [id, u] : world_.users) {
        bool online = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& e) { return e.second.user_id == id; });
        if (!online) continue;
        UserInfo info;
        info.user_id = u.id;
        info.username = u.name;
        info.flag_a = u.admin;
        info.presence = u.presence;
        info.custom_status = u.custom_status;
        info.has_avatar = images_.avatars.count(id) != 0;
        if (auto bio = images_.bios.find(id); bio != images_.bios.end()) info.bio = bio->second;
        list.users.push_back(std::move(info));
    }
    broadcast(MSG(UserListBroadcast), encoded(list));
}

void TestServer::send_read_states(Session& s) {
    PeerUser* u = world_.find_user(s.user_id);
    if (!u) return;
    ReadStatesBroadcast states;
    for (const auto& c : world_.channels) {
        if (!c.readable_by(u->id)) continue;  // nothing of it is unread for a non-member
        ReadState st;
        st.channel_id = c.info.id;
        auto it = u->read_positions.find(c.info.id);
        // Without a stored position the last read id is 0, so every message by someone else counts
        // as unread. With a position of 10 and messages 9, 11 and 12, where 12 is the user's own,
        // the count is 1.
        st.last_read_id = it == u->read_positions.end() ? 0 : it->second;
        for (const auto& m : c.messages)
            if (m.message_id > st.last_read_id && m.author_id != u->id) ++st.unread_count;
        states.states.push_back(st);
    }
    send_to(s, MSG(ReadStatesBroadcast), encoded(states));
}

// The list differs per user, because each entry carries that user's own wrapped key. It must
// therefore be built for each receiver and not shared. Channels the user holds no key for are
// still listed, with an empty key.
std::vector<uint8_t> TestServer::channel_list_for(uint32_t user_id) const {
    ChannelListResponse list;
    for (const auto& c : world_.channels) {
        ChannelInfo info = c.info;
        auto key = c.key_grants.find(user_id);
        info.wrapped_key = key == c.key_grants.end() ? std::vector<uint8_t>{} : key->second.wrapped_key;
        list.channels.push_back(std::move(info));
    }
    return encoded(list).buffer;
}

void TestServer::push_channel_lists(const Session* except) {
    for (auto& [id, s] : sessions_) {
        // Connections that have not logged in get nothing, and the excepted session is one that
        // learns of the change from its own response.
        if (s.user_id == 0 || &s == except) continue;
        s.connection->enqueue(make_frame(MSG(ChannelListResponse), channel_list_for(s.user_id)), reply_due());
    }
}

// The returned pointer refers to the message stored in the world, so it may be used only while the
// server's mutex is held.
TextMessageBroadcast* TestServer::post_locked(PeerChannel& channel, uint32_t author_id, const std::string& text) {
    TextMessageBroadcast& m = world_.add_message(channel, author_id, text, wall_ms());
    // An author has read their own message, so their position moves along with it.
    if (PeerUser* u = world_.find_user(author_id)) u->read_positions[channel.info.id] = m.message_id;
    broadcast_to_readers(channel, MSG(TextMessageBroadcast), encoded(m));
    return &m;
}

// Answers requests from a logged-in user. A request that does not decode is dropped without a
// reply, while most failed checks are answered with an error text in the normal response. Types
// without a case here are passed on to handle_other().
void TestServer::handle_logged_in(Session& s, uint16_t type, ByteReader& r) {
    PeerUser* me = world_.find_user(s.user_id);
    if (!me) return;
    // When this returns true the request ends here, before any state has changed.
    if (refuse_if_asked(s, type)) return;
    switch (type) {
    // ---- session ----
    case MSG(PingRequest): {
        PingRequest req;
        if (req.decode(r)) send_to(s, MSG(PongResponse), encoded(PongResponse{req.client_time, wall_ms()}));
        return;
    }
    case MSG(SetStatusRequest): {
        SetStatusRequest req;
        if (!req.decode(r)) return;
        me->presence = req.presence;
        me->custom_status = req.custom_status;
        // Presence and status travel inside the user list, so a change is announced by sending the
        // list again.
        push_user_list();
        return;
    }

    // ---- channels ----
    case MSG(ChannelListRequest):
        s.connection->enqueue(make_frame(MSG(ChannelListResponse), channel_list_for(me->id)), reply_due());
        return;
    case MSG(CreateChannelRequest): {
        CreateChannelRequest req;
        if (!req.decode(r)) return;
        CreateChannelResponse res;
        // The member ids and wrapped keys are parallel lists, entry i of one belonging to entry i
        // of the other. Unequal lengths are refused before the loop below indexes both. The name
        // limit is in bytes.
        if (req.name.empty() || req.name.size() > 100) {
            res.error = "Invalid channel name";
        } else if (req.is_encrypted && req.member_ids.size() != req.wrapped_keys.size()) {
            res.error = "Every member needs a wrapped key";
        } else if (world_.channels.size() >= 500) {
            res.error = "Too many channels";
        } else {
            PeerChannel& c = world_.add_channel(req.name, req.kind);
            c.info.is_encrypted = req.is_encrypted;
            c.info.owner_id = me->id;
            if (req.is_encrypted)
                for (size_t i = 0; i < req.member_ids.size(); ++i)
                    c.key_grants[req.member_ids[i]] = {req.wrapped_keys[i], me->id, wall_ms()};
            res.success = true;
            // The creator's wrapped key is put into the response copy only; the stored channel
            // info is not given one, since keys are kept per user in key_grants.
            res.channel = c.info;
            auto key = c.key_grants.find(me->id);
            if (key != c.key_grants.end()) res.channel.wrapped_key = key->second.wrapped_key;
            // Leaves out this session, which gets the channel in the response. Other sessions of
            // the same user do receive the new list.
            push_channel_lists(&s);
        }
        send_to(s, MSG(CreateChannelResponse), encoded(res));
        return;
    }
    case MSG(DeleteChannelRequest): {
        DeleteChannelRequest req;
        if (!req.decode(r)) return;
        DeleteChannelResponse res;
        res.channel_id = req.channel_id;
        auto it = std::find_if(world_.channels.begin(), world_.channels.end(),
                               [&](const PeerChannel& c) { return c.info.id == req.channel_id; });
        if (it == world_.channels.end()) {
            // Administrators may delete any channel, other users only one they own.
            res.error = "Unknown channel";
        } else if (!me->admin && it->info.owner_id != me->id) {
            res.error = "Permission denied";
        } else {
            world_.channels.erase(it);
            res.success = true;
            // No session is left out here: the response carries just the id, so the requester
            // needs the new list as well.
            push_channel_lists(nullptr);
        }
        send_to(s, MSG(DeleteChannelResponse), encoded(res));
        return;
    }
    case MSG(ChannelOpenRequest):
    case MSG(ChannelCloseRequest): {
        ChannelOpenRequest req;  // both carry only the channel id
        if (!req.decode(r)) return;
        bool open = type == MSG(ChannelOpenRequest);
        // A close clears the open channel only if it names the one that is open. With channel 7
        // open, closing 5 leaves 7 and closing 7 gives 0, so a late close for the previous channel
        // does not undo a newer open.
        s.open_channel = open ? req.channel_id : (s.open_channel == req.channel_id ? 0 : s.open_channel);
        // One note serves both cases; the message type alone tells the receivers whether the
        // channel was opened or closed.
        ChannelOpenBroadcast note;
        note.channel_id = req.channel_id;
        note.user_id = me->id;
        note.username = me->name;
        for (auto& [id, other] : sessions_)
            if (other.user_id != 0 && &other != &s)
                send_to(other, open ? MSG(ChannelOpenBroadcast) : MSG(ChannelCloseBroadcast), encoded(note));
        return;
    }
    case MSG(AddChannelMemberRequest): {
        AddChannelMemberRequest req;
        if (!req.decode(r)) return;
        AddChannelMemberResponse res;
        PeerChannel* c = world_.find_channel(req.channel_id);
        // The checks run from channel to user to right. Passing a channel key on takes holding a
        // grant oneself or being an administrator.
        if (!c || !c->info.is_encrypted) {
            res.error = "Not an encrypted channel";
        } else if (!world_.find_user(req.user_id)) {
            res.error = "Unknown user";
        } else if (!c->key_grants.count(me->id) && !me->admin) {
            res.error = "You do not hold this channel's key";
        } else {
            // A grant that already exists is overwritten, so adding a member again replaces the
            // wrapped key.
            c->key_grants[req.user_id] = {req.wrapped_key, me->id, wall_ms()};
            res.success = true;
            // The new member's logged-in sessions get a fresh channel list at once, because that
            // list is what carries the wrapped key to them.
            for (auto& [id, other] : sessions_)
                if (other.user_id == req.user_id)
                    other.connection->enqueue(make_frame(MSG(ChannelListResponse), channel_list_for(req.user_id)),
                                              reply_due());
        }
        send_to(s, MSG(AddChannelMemberResponse), encoded(res));
        return;
    }

    // ---- channel messages ----
    case MSG(SendMessageRequest): {
        SendMessageRequest req;
        if (!req.decode(r)) return;
        PeerChannel* c = world_.find_channel(req.channel_id);
        // A message needs a text, an encrypted text or an attachment. One with none of these, or
        // for an unknown channel, is dropped without an answer, as this request has no response
        // type of its own here.
        if (!c || (req.text.empty() && req.encrypted_text.empty() && req.attachment_ids.empty())) return;
        // The message is stored first and then completed through the reference. The broadcast
        // comes at the end, so receivers get it with all its fields set.
        TextMessageBroadcast& m = world_.add_message(*c, me->id, req.text, wall_ms());
        m.reply_to_id = req.reply_to_id;
        // The parent's author and text are copied as they are now, and the parent is looked for in
        // the same channel only. If it is not found, the reply keeps the id without a quote.
        if (req.reply_to_id != 0) {
            if (const TextMessageBroadcast* parent = world_.find_message(c->info.id, req.reply_to_id)) {
                m.reply_author = parent->author_name;
                m.reply_text = parent->text;
            }
        }
        for (uint64_t media_id : req.attachment_ids) {
            // An id the media store does not know is still attached, with just the id filled in.
            MessageAttachment a;
            a.media_id = media_id;
            // A file of the media store is described as it was uploaded.
            if (auto f = media_.files.find(media_id); f != media_.files.end()) {
                a.mime_type = f->second.mime_type;
                a.file_name = f->second.file_name;
                a.is_encrypted = f->second.encrypted;
                a.thumbnail = f->second.thumbnail;
            }
            m.attachments.push_back(std::move(a));
        }
        m.encrypted_text = req.encrypted_text;
        m.embeds = req.embeds;
        m.silent = req.silent;
        m.forwarded_message_id = req.forwarded_message_id;
        m.forwarded_channel_id = req.forwarded_channel_id;
        m.forwarded_author = req.forwarded_author;
        m.signature = req.signature;
        // Both calls come before the message is encoded, so whatever they change in it is part of
        // what the readers receive.
        complete_attachments_locked(m);
        apply_message_fault(m);
        me->read_positions[c->info.id] = m.message_id;
        // Everyone logged in who reads the channel sees it, the sender included: the client shows
        // its own message only when this broadcast comes back.
        broadcast_to_readers(*c, MSG(TextMessageBroadcast), encoded(m));
        return;
    }
    case MSG(MessageHistoryRequest): {
        MessageHistoryRequest req;
        if (!req.decode(r)) return;
        MessageHistoryResponse res;
        res.channel_id = req.channel_id;
        // An unknown channel and one the user may not read give the same answer: an empty page and
        // no error.
        if (PeerChannel* c = world_.find_channel(req.channel_id); c && c->readable_by(me->id))
            history_page(c->messages, req.before, req.limit, res.messages);
        send_to(s, MSG(MessageHistoryResponse), encoded(res));
        return;
    }
    case MSG(MessagesSinceRequest): {
        MessagesSinceRequest req;
        if (!req.decode(r)) return;
        MessagesSinceResponse res;
        res.channel_id = req.channel_id;
        if (PeerChannel* c = world_.find_channel(req.channel_id); c && c->readable_by(me->id)) {
            // Messages are taken oldest first, so a batch has no gaps and the client can go on
            // from its last id. If the limit comes to 2 and five messages are newer, two are sent
            // and newer is 5, which sets has_unread.
            uint16_t limit = page_limit(req.limit);
            size_t newer = 0;
            for (const auto& m : c->messages) {
                if (m.message_id <= req.after_id) continue;
                if (res.messages.size() < limit) res.messages.push_back(m);
                ++newer;
            }
            // Set when the server holds more newer messages than this batch: the client then asks
            // again after the newest one it now has.
            res.has_unread = newer > res.messages.size();
        }
        send_to(s, MSG(MessagesSinceResponse), encoded(res));
        return;
    }
    case MSG(TypingRequest): {
        TypingRequest req;
        if (!req.decode(r)) return;
        // Typing in a direct conversation is handled elsewhere and returns, so the note below
        // concerns a channel.
        if (req.conversation_id != 0) {
            send_dm_typing(*me, req);
            return;
        }
        // Receivers are picked by user id rather than by session, so the sender's other
        // connections are not told either.
        TypingBroadcast note;
        note.channel_id = req.channel_id;
        note.conversation_id = req.conversation_id;
        note.user_id = me->id;
        note.username = me->name;
        for (auto& [id, other] : sessions_)
            if (other.user_id != 0 && other.user_id != me->id) send_to(other, MSG(TypingBroadcast), encoded(note));
        return;
    }
    case MSG(PinMessageRequest):
    case MSG(UnpinMessageRequest): {
        PinMessageRequest req;  // one layout for both
        if (!req.decode(r)) return;
        TextMessageBroadcast* m = world_.find_message(req.channel_id, req.message_id);
        if (!m) return;
        // Both requests set the flag outright instead of toggling it. Pinning a message that is
        // already pinned changes nothing but is announced again.
        m->pinned = type == MSG(PinMessageRequest);
        MessagePinBroadcast note;
        note.channel_id = req.channel_id;
        note.message_id = req.message_id;
        note.pinned = m->pinned;
        note.aux_text = me->name;
        broadcast_to_readers(req.channel_id, MSG(MessagePinBroadcast), encoded(note));
        return;
    }
    case MSG(PinnedMessagesRequest): {
        PinnedMessagesRequest req;
        if (!req.decode(r)) return;
        PinnedMessagesResponse res;
        res.channel_id = req.channel_id;
        // Goes through the stored messages in order and returns each pinned one, without paging. A
        // channel that is unknown or not readable gives an empty list.
        if (PeerChannel* c = world_.find_channel(req.channel_id); c && c->readable_by(me->id))
            for (const auto& m : c->messages)
                if (m.pinned) res.messages.push_back(m);
        send_to(s, MSG(PinnedMessagesResponse), encoded(res));
        return;
    }
    case MSG(SearchMessagesRequest): {
        SearchMessagesRequest req;
        if (!req.decode(r)) return;
        SearchMessagesResponse res;
        res.query = req.query;
        uint16_t limit = page_limit(req.limit);
        // Channels are searched in list order and each from its newest message back. The limit
        // covers the whole result, so matches in an early channel can use it up before later
        // channels are reached.
        for (const auto& c : world_.channels) {
            if ((req.channel_id != 0 && c.info.id != req.channel_id) || !c.readable_by(me->id)) continue;
            // The match is a plain, case-sensitive substring of the readable text; content held in
            // encrypted_text is not found. An empty query is ruled out because it would match
            // every message.
            for (auto it = c.messages.rbegin(); it != c.messages.rend() && res.results.size() < limit; ++it)
                if (!req.query.empty() && it->text.find(req.query) != std::string::npos) res.results.push_back(*it);
        }
        send_to(s, MSG(SearchMessagesResponse), encoded(res));
        return;
    }
    case MSG(ReadMarkerRequest): {
        ReadMarkerRequest req;
        if (!req.decode(r) || !world_.find_channel(req.channel_id)) return;
        // The position is stored as sent, whether it moves forward or back. Only the user's other
        // sessions are told, since the sender already knows.
        me->read_positions[req.channel_id] = req.last_read_id;
        ReadMarkerBroadcast note{req.channel_id, req.last_read_id};
        for (auto& [id, other] : sessions_)
            if (other.user_id == me->id && &other != &s) send_to(other, MSG(ReadMarkerBroadcast), encoded(note));
        return;
    }
    case MSG(ChannelChangesRequest): {
        ChannelChangesRequest req;
        if (!req.decode(r)) return;
        PeerChannel* c = world_.find_channel(req.channel_id);
        if (!c) return;
        ChannelChangesBroadcast none;  // what a non-member learns: nothing changed
        none.channel_id = c->info.id;
        // The cursor comes back unchanged, so the client's next request starts from the same
        // place.
        none.change_cursor = req.since;
        send_to(s, MSG(ChannelChangesBroadcast), encoded(c->readable_by(me->id) ? changes_since(*c, req.since) : none));
        return;
    }

    // ---- threads ----
    case MSG(ThreadListRequest): {
        ThreadListRequest req;
        if (!req.decode(r)) return;
        ThreadListResponse res;
        res.channel_id = req.channel_id;
        // Threads have no readers of their own; whoever may read the channel may see its threads.
        // At most the first 200 in stored order are returned.
        if (channel_readable_by(req.channel_id, me->id))
            for (const auto& t : world_.threads)
                if (t.info.channel_id == req.channel_id && res.threads.size() < 200) res.threads.push_back(t.info);
        send_to(s, MSG(ThreadListResponse), encoded(res));
        return;
    }
    case MSG(CreateThreadRequest): {
        CreateThreadRequest req;
        if (!req.decode(r)) return;
        CreateThreadResponse res;
        // The lookup takes both ids, so the parent message must lie in the channel the thread is
        // created in.
        if (!world_.find_message(req.channel_id, req.parent_message_id)) {
            res.error = "Unknown message";
        } else if (req.title.empty() || req.title.size() > 200) {
            res.error = "Invalid thread title";
        } else if (world_.threads.size() >= 1000) {
            res.error = "Too many threads";
        } else {
            PeerThread t;
            t.info.thread_id = world_.next_thread_id++;
            t.info.channel_id = req.channel_id;
            t.info.parent_message_id = req.parent_message_id;
            t.info.title = req.title;
            t.info.user_id = me->id;
            t.info.username = me->name;
            // One clock reading fills both fields, so a new thread starts with equal creation and
            // activity times.
            t.info.timestamp = t.info.last_activity = wall_ms();
            t.info.subscribed = true;
            res.success = true;
            // Copied before the move below, after which the contents of t can no longer be relied
            // on.
            res.thread = t.info;
            world_.threads.push_back(std::move(t));
            // The others learn of it through the channel's new list (only the creator opens it).
            ThreadListResponse list;
            list.channel_id = req.channel_id;
            for (const auto& known : world_.threads)
                if (known.info.channel_id == req.channel_id && list.threads.size() < MAX_THREAD_LIST)
                    list.threads.push_back(known.info);
            // Encoded once, since the list holds the same content for each receiver. Whether a
            // session gets it is still decided one by one, by whether its user may read the
            // channel.
            const ByteWriter pushed = encoded(list);
            for (auto& [id, other] : sessions_)
                if (other.user_id != 0 && &other != &s && channel_readable_by(req.channel_id, other.user_id))
                    send_to(other, MSG(ThreadListResponse), pushed);
        }
        send_to(s, MSG(CreateThreadResponse), encoded(res));
        return;
    }
    case MSG(SendThreadMessageRequest): {
        SendThreadMessageRequest req;
        if (!req.decode(r) || req.text.empty()) return;
        PeerThread* t = world_.find_thread(req.thread_id);
        if (!t) return;
        ThreadMessageBroadcast m;
        // The id comes from a counter of the whole world rather than of this thread, so messages
        // in different threads do not share an id.
        m.message_id = world_.next_message_id++;
        m.thread_id = t->info.thread_id;
        m.channel_id = t->info.channel_id;
        m.author_id = me->id;
        m.author_name = me->name;
        m.text = req.text;
        // Keeps times strictly increasing within a thread, even when two messages fall in the same
        // millisecond or the clock is set back: after a message at 5000, a clock that shows 5000
        // or 4000 gives 5001.
        m.timestamp = t->messages.empty() ? wall_ms() : std::max(wall_ms(), t->messages.back().timestamp + 1);
        m.reply_to_id = req.reply_to_id;
        t->messages.push_back(m);
        // The oldest message goes once the limit is passed. The count in the next line is not
        // lowered for it, so it tells how many were posted rather than how many are kept.
        if (t->messages.size() > ServerWorld::MAX_MESSAGES_PER_CHANNEL) t->messages.pop_front();
        t->info.message_count++;
        t->info.last_activity = m.timestamp;
        broadcast_to_readers(t->info.channel_id, MSG(ThreadMessageBroadcast), encoded(m));
        return;
    }
    case MSG(ThreadHistoryRequest): {
        ThreadHistoryRequest req;
        if (!req.decode(r)) return;
        ThreadHistoryResponse res;
        res.thread_id = req.thread_id;
        // Reading a thread depends on the right to read its channel; without it, or for an unknown
        // thread, the page is empty.
        if (PeerThread* t = world_.find_thread(req.thread_id); t && channel_readable_by(t->info.channel_id, me->id))
            history_page(t->messages, req.before, req.limit, res.messages);
        send_to(s, MSG(ThreadHistoryResponse), encoded(res));
        return;
    }

    // ---- scheduled messages ----
    case MSG(ScheduleMessageRequest): {
        ScheduleMessageRequest req;
        if (!req.decode(r)) return;
        ScheduleMessageResponse res;
        // The time itself is not checked here. An entry whose time has already passed is simply
        // posted the next time post_due_scheduled() runs.
        if (!world_.find_channel(req.channel_id)) {
            res.error = "Unknown channel";
        } else if (req.text.empty() && req.encrypted_text.empty()) {
            res.error = "Empty message";
        } else if (world_.scheduled.size() >= 1000) {
            res.error = "Too many scheduled messages";
        } else {
            PeerScheduled e;
            e.id = world_.next_scheduled_id++;
            e.user_id = me->id;
            e.channel_id = req.channel_id;
            e.text = req.text;
            e.encrypted_text = req.encrypted_text;
            e.send_at = req.send_at;
            res.success = true;
            // The id is taken before the entry is moved into the list in the next line.
            res.scheduled_id = e.id;
            world_.scheduled.push_back(std::move(e));
        }
        send_to(s, MSG(ScheduleMessageResponse), encoded(res));
        return;
    }
    case MSG(ScheduledMessageListRequest): {
        ScheduledMessageListResponse res;
        for (const auto& e : world_.scheduled) {
            // The list holds the entries of all users, and each user is shown only their own.
            if (e.user_id != me->id) continue;
            ScheduledMessage item;
            item.scheduled_id = e.id;
            item.channel_id = e.channel_id;
            // The channel may have been deleted since the message was scheduled. The entry is
            // still listed then, with its channel name left empty.
            if (const PeerChannel* c = world_.find_channel(e.channel_id)) item.channel_name = c->info.name;
            item.text = e.text;
            item.encrypted_text = e.encrypted_text;
            item.send_at = e.send_at;
            res.scheduled.push_back(std::move(item));
        }
        send_to(s, MSG(ScheduledMessageListResponse), encoded(res));
        return;
    }
    case MSG(CancelScheduledMessageRequest): {
        CancelScheduledMessageRequest req;
        if (!req.decode(r)) return;
        CancelScheduledMessageResponse res;
        res.scheduled_id = req.scheduled_id;
        // The owner is part of the match, so an id that belongs to someone else gets the same
        // answer as one that does not exist.
        auto it = std::find_if(world_.scheduled.begin(), world_.scheduled.end(),
                               [&](const PeerScheduled& e) { return e.id == req.scheduled_id && e.user_id == me->id; });
        if (it == world_.scheduled.end()) {
            res.error = "Unknown scheduled message";
        } else {
            world_.scheduled.erase(it);
            res.success = true;
        }
        send_to(s, MSG(CancelScheduledMessageResponse), encoded(res));
        return;
    }
    default:
        handle_other(s, *me, type, r);
        return;
    }
}

// Collects what happened after the given cursor, sorted into one list per kind of change. It
// relies on the changes being stored with rising cursors, since the last one taken becomes the new
// cursor. With a cursor of 5 and changes 4, 6 and 9, it returns 6 and 9 with cursor 9; with
// nothing newer it returns 5 again.
ChannelChangesBroadcast TestServer::changes_since(const PeerChannel& c, int64_t since) const {
    ChannelChangesBroadcast out;
    out.channel_id = c.info.id;
    out.change_cursor = since;
    for (const auto& ch : c.changes) {
        if (ch.cursor <= since) continue;
        out.change_cursor = ch.cursor;
        switch (ch.kind) {
        case ChannelChange::Edit: out.edits.push_back(MessageEdit{ch.message_id, ch.text, ch.at, ch.signature}); break;
        case ChannelChange::Deletion: out.deletions.push_back(MessageDeletion{ch.message_id, ch.at}); break;
        case ChannelChange::ReactionAdded:
            out.reactions_added.push_back(ReactionChange{ch.message_id, ch.user_id, ch.text, ch.at});
            break;
        case ChannelChange::ReactionRemoved:
            out.reactions_removed.push_back(ReactionChange{ch.message_id, ch.user_id, ch.text, ch.at});
            break;
        }
    }
    return out;
}

// A login derives one or two proofs (100000 PBKDF2 rounds each), which must not hold up every
// other connection: the account is copied under the lock, the proofs are checked without it, and
// the result is applied under the lock again, provided the account did not change meanwhile.
void TestServer::handle_login(PeerConnection& c, const std::vector<uint8_t>& payload) {
    // Unlike its neighbours this function takes the server's mutex itself, twice, so the caller
    // must not hold it. Holding it throughout would also make the other connections wait for the
    // derivations.
    LoginRequest req;
    ByteReader r(payload);
    if (!req.decode(r)) return;

    // These are copies, not pointers into the world, because they are used after the lock has been
    // released and the original may change or disappear.
    std::optional<PeerUser> account;
    std::string salt;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(c.id());
        if (it == sessions_.end() || it->second.user_id != 0) return;
        salt = it->second.salt;
        if (const PeerUser* u = world_.find_user(req.username)) account = *u;
    }

    // Starts as refused, so an unknown name or a session without a salt ends with the same error
    // text as a wrong password.
    enum class Outcome { Refused, NeedHash, Accepted } outcome = Outcome::Refused;
    if (account && !salt.empty()) {
        const PeerUser& u = *account;
        // True after a registration or a password change, when the server holds only a proof. The
        // client is then asked for the password hash, sends it with a second attempt, and that
        // attempt is checked in the branch below.
        if (u.hash_required || u.password_text.empty()) {
            if (req.password_hash.empty()) {
                outcome = Outcome::NeedHash;
            } else {
                // The hash must match what the server holds (or the proof it was given when the
                // password was set), and this attempt's proof must have been made from it.
                bool hash_ok = u.password_text.empty()
                                   ? constant_time_equal(derive_login_proof(req.password_hash, u.verifier_salt, u.name),
                                                         u.verifier_proof)
                                   : constant_time_equal(req.password_hash, u.password_text);
                if (hash_ok &&
                    constant_time_equal(derive_login_proof(req.password_hash, salt, u.name), req.password_proof))
                    outcome = Outcome::Accepted;
            }
        } else if (constant_time_equal(derive_login_proof(u.password_text, salt, u.name), req.password_proof)) {
            outcome = Outcome::Accepted;
        }
    }

    std::lock_guard lock(mutex_);
    // The session is looked up again because it may have ended while the lock was free, or logged
    // in by other means; in both cases nothing is sent.
    auto it = sessions_.find(c.id());
    if (it == sessions_.end() || it->second.user_id != 0) return;
    Session& s = it->second;
    PeerUser* u = account ? world_.find_user(account->id) : nullptr;
    // These are the fields a password change alters. Other changes to the account, such as a new
    // presence, do not disturb the attempt.
    if (u && (u->password_text != account->password_text || u->verifier_proof != account->verifier_proof ||
              u->hash_required != account->hash_required))
        outcome = Outcome::Refused;  // the password changed while this attempt was checked
    LoginResponse res;
    if (outcome == Outcome::NeedHash) {
        res.error = "Password hash required";
        res.password_hash_required = true;
        send_to(s, MSG(LoginResponse), encoded(res));
        return;
    }
    if (outcome != Outcome::Accepted || !u) {
        // Failures are noted only for accounts that exist, but the client gets the same text
        // whether the name or the password was wrong.
        if (u && outcome == Outcome::Refused) {
            note_failed_login(*u, s);
            note_connection(*u, s, "failed_login");
        }
        res.error = "Invalid username or password";
        send_to(s, MSG(LoginResponse), encoded(res));
        return;
    }
    // The hash has just been checked against the stored proof, so it can be kept from now on.
    // Later logins are checked from it directly, check_proof() works again, and the stored salt
    // and proof are no longer needed.
    if (u->hash_required || u->password_text.empty()) {
        u->password_text = req.password_hash;
        u->verifier_salt.clear();
        u->verifier_proof.clear();
        u->hash_required = false;
    }
    // Refusals that hold whatever the password: told only to who proved it, as a server does.
    if (std::string refusal = login_refusal(*u); !refusal.empty()) {
        res.error = std::move(refusal);
        send_to(s, MSG(LoginResponse), encoded(res));
        return;
    }
    // Comes after the password check like the refusals above, so only someone who knows the
    // password learns that the account is waiting.
    if (tools_.pending.count(u->id)) {
        res.error = "Account pending admin approval";
        send_to(s, MSG(LoginResponse), encoded(res));
        return;
    }
    if (!u->totp_secret.empty()) {
        TwoFactorRequiredResponse challenge;
        random_fill(challenge.challenge);
        // The session is not logged in yet; it just remembers whose code it waits for. Its user id
        // stays 0, so handle() goes on treating it as a stranger until handle_account() receives a
        // correct code. Each new password login replaces the challenge and starts the failure
        // count at zero.
        s.totp_challenge.assign(challenge.challenge.begin(), challenge.challenge.end());
        s.totp_user_id = u->id;
        s.totp_failures = 0;
        send_to(s, MSG(TwoFactorRequiredResponse), encoded(challenge));
        return;
    }
    finish_login(s, *u, false);
}

void TestServer::post_due_scheduled() {
    // The clock is read once, so all entries posted in this run are judged by the same moment and
    // passed the same time.
    int64_t now = wall_ms();
    for (auto it = world_.scheduled.begin(); it != world_.scheduled.end();) {
        if (static_cast<int64_t>(it->send_at) > now) {
            ++it;
            continue;
        }
        // An entry whose channel no longer exists is removed without being posted.
        if (PeerChannel* c = world_.find_channel(it->channel_id)) {
            TextMessageBroadcast& m = world_.add_message(*c, it->user_id, it->text, now);
            // Set before the broadcast, so the readers receive the encrypted text together with
            // the message.
            m.encrypted_text = it->encrypted_text;
            broadcast_to_readers(*c, MSG(TextMessageBroadcast), encoded(m));
        }
        // Erasing gives the iterator of the next entry, which is why the loop header does not
        // advance and the branch for entries not yet due does so itself.
        it = world_.scheduled.erase(it);
    }
}

}  // namespace zenth::peer
