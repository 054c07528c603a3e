// The test server's in-memory data: accounts, channels, their messages and what each user has read.
// Plain data; the server guards it with its one mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

struct PeerUser {
    uint32_t id = 0;
    std::string name;
    // sha256_hex of the password: what login proofs are derived from. Empty while the server knows
    // only a proof (after a registration or a password change) and has to ask for the hash once.
    std::string password_text;
    // The proof and salt of that registration or change, against which the hash is checked.
    std::string verifier_salt;
    std::string verifier_proof;
    // The next login without the password hash is refused with `password_hash_required`.
    bool hash_required = false;
    std::vector<uint8_t> totp_secret;          // empty: no second factor
    std::vector<uint8_t> pending_totp_secret;  // enrolment started, not yet confirmed
    bool admin = false;
    uint8_t presence = 0;  // Presence
    std::string custom_status;
    std::vector<uint8_t> public_key;  // X25519 identity key the client published
    std::map<std::string, std::string> settings;
    std::map<uint32_t, uint64_t> read_positions;  // channel -> last read message id
    // Account security: the latest successful login, the wrong passwords since, and the kept history.
    int64_t last_login_at = 0;
    std::string last_login_address;
    uint32_t failed_since_login = 0;
    int64_t last_failed_at = 0;
    bool keep_login_history = true;
    std::vector<AccountSecurityResponse::Login> login_history;  // oldest first
    // What this account's sessions are told: the login before the present one and the failures since.
    AccountSecurityResponse security_report;
    // Not empty: the public key handed out for this user instead of the published one.
    std::vector<uint8_t> handed_out_key;
    int64_t last_active = 0;  // Unix seconds of the last logout, 0 before one
};

// A friend request waiting for an answer, with the note it came with.
struct PeerFriendRequest {
    uint32_t from = 0;
    uint32_t to = 0;
    std::string note;
};

// A moderation request as received (peer_handlers_people.cpp): who sent which type about whom.
struct PeerModeration {
    uint32_t by = 0;
    uint16_t type = 0;
    uint32_t user_id = 0;
    uint32_t channel_id = 0;  // move and remove-from-channel targets; role id for role requests
    uint64_t duration = 0;    // seconds (mutes, bans) or minutes (roles)
    uint8_t action = 0;       // ModerateUserRequest's action
    bool enabled = false;
};

// A change to a channel's messages, kept so a reconnecting client can be told what it missed.
struct ChannelChange {
    enum Kind : uint8_t { Edit, Deletion, ReactionAdded, ReactionRemoved } kind = Edit;
    int64_t cursor = 0;  // position in the channel's change history (1, 2, 3...)
    uint64_t message_id = 0;
    std::string text;  // new text (Edit) or emoji (reactions)
    uint32_t user_id = 0;
    int64_t at = 0;
    MessageSignature signature;
};

struct PeerChannel {
    ChannelInfo info;
    std::deque<TextMessageBroadcast> messages;  // oldest first
    std::vector<ChannelChange> changes;
    // Encrypted channel: who holds its key, as wrapped for them, and who gave it when.
    struct KeyGrant {
        std::vector<uint8_t> wrapped_key;
        uint32_t given_by = 0;
        int64_t given_at = 0;
    };
    std::map<uint32_t, KeyGrant> key_grants;
    // Whether the user is sent the channel's messages. An encrypted channel's members are the
    // holders of its key, as the server keeps its member list; one seeded without any holder (its
    // key handed to the clients by the test) has no member list and is read by everyone.
    bool readable_by(uint32_t user_id) const {
        return !info.is_encrypted || key_grants.empty() || key_grants.count(user_id) != 0;
    }
};

struct PeerThread {
    ThreadInfo info;
    std::deque<ThreadMessageBroadcast> messages;  // oldest first
};

// A thread of a direct conversation. Its messages keep their sealed text: the server never opens them.
struct PeerDmThread {
    DmThreadInfo info;
    std::deque<DmThreadMessageBroadcast> messages;  // oldest first
};

constexpr uint16_t MAX_PAGE = 100;  // largest history or search page the server hands out
inline uint16_t page_limit(uint32_t asked) { return static_cast<uint16_t>(std::min<uint32_t>(asked, MAX_PAGE)); }

// One history page: the newest `asked` (capped) messages older than `before` (0 = the newest),
// oldest first, copied into `out`.
template <class Stored, class Page>
void history_page(const Stored& messages, int64_t before, uint32_t asked, Page& out) {
    auto end = messages.end();
    if (before != 0)
        end = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.timestamp >= before; });
    auto begin = end - std::min<std::ptrdiff_t>(page_limit(asked), end - messages.begin());
    out.assign(begin, end);
}

constexpr size_t MAX_REACTIONS_ON_MESSAGE = 100;  // kinds of reaction on one channel or thread message

// Adds or withdraws one user's reaction on a stored channel or thread message; false when nothing
// changed.
template <class Message>
bool apply_reaction(Message& m, const std::string& emoji, uint32_t user_id, bool add) {
    auto it = std::find_if(m.reactions.begin(), m.reactions.end(), [&](const MessageReaction& r) { return r.emoji == emoji; });
    if (add) {
        if (it == m.reactions.end()) {
            if (m.reactions.size() >= MAX_REACTIONS_ON_MESSAGE) return false;
            m.reactions.push_back(MessageReaction{emoji, 0, {}});
            it = m.reactions.end() - 1;
        }
        if (std::find(it->user_ids.begin(), it->user_ids.end(), user_id) != it->user_ids.end()) return false;
        it->user_ids.push_back(user_id);
    } else {
        if (it == m.reactions.end()) return false;
        auto user = std::find(it->user_ids.begin(), it->user_ids.end(), user_id);
        if (user == it->user_ids.end()) return false;
        it->user_ids.erase(user);
    }
    it->count = static_cast<uint16_t>(it->user_ids.size());
    if (it->user_ids.empty()) m.reactions.erase(it);
    return true;
}

struct PeerScheduled {
    uint64_t id = 0;
    uint32_t user_id = 0;
    uint32_t channel_id = 0;
    std::string text;
    std::vector<uint8_t> encrypted_text;
    uint64_t send_at = 0;  // ms since the epoch
};

struct PeerPoll {
    uint64_t id = 0;
    uint64_t message_id = 0;  // the "[Poll] " message that shows it
    uint32_t channel_id = 0;
    uint32_t creator_id = 0;
    bool multiple_choice = false;
    bool closed = false;
    std::vector<PollOption> options;
};

// A report as the server received it, with who sent it.
struct PeerReport {
    uint64_t id = 0;
    uint32_t reporter_id = 0;
    ReportMessageRequest request;
    int64_t created_at = 0;  // ms
    ReportStatus status = ReportStatus::Open;
    uint32_t resolver_id = 0;
    int64_t resolved_at = 0;  // ms
    std::string note;
};

// A direct-message conversation. Messages keep their sealed text: the server never opens them.
struct PeerConversation {
    uint64_t id = 0;
    std::vector<uint32_t> members;  // the creator first
    bool is_group = false;
    uint32_t owner_id = 0;  // the creator of a group, whose key it wrapped for each member
    std::map<uint32_t, std::vector<uint8_t>> wrapped_keys;  // member -> group key wrapped for it
    std::set<uint32_t> pinned_by;
    std::deque<DmMessageBroadcast> messages;  // oldest first
    std::map<uint32_t, uint64_t> read_positions;  // member -> newest message read
};

struct ServerWorld {
    std::map<uint32_t, PeerUser> users;     // by id
    std::vector<PeerChannel> channels;      // in list order
    std::vector<PeerThread> threads;
    std::vector<PeerDmThread> dm_threads;
    std::vector<PeerScheduled> scheduled;
    std::vector<PeerPoll> polls;
    std::vector<PeerReport> reports;
    std::vector<PeerConversation> conversations;
    // Direct messages each member has not acknowledged yet (delivered again at its next login), and
    // the acknowledgements received.
    std::map<uint32_t, std::set<uint64_t>> unacked_dms;
    std::set<std::pair<uint32_t, uint64_t>> dm_acks;
    uint64_t next_conversation_id = 1;
    std::set<std::pair<uint32_t, uint32_t>> friendships;  // (lower id, higher id)
    std::vector<PeerFriendRequest> friend_requests;
    std::map<uint32_t, std::set<uint32_t>> blocks;  // user -> the users they blocked
    std::vector<PeerModeration> moderation;
    std::vector<std::pair<uint32_t, VoiceInviteRequest>> voice_invites;  // inviter, request
    uint32_t next_user_id = 1;
    uint32_t next_channel_id = 1;
    uint64_t next_message_id = 1;
    uint64_t next_thread_id = 1;
    uint64_t next_scheduled_id = 1;
    uint64_t next_poll_id = 1;
    uint64_t next_report_id = 1;

    // Messages kept per channel; the oldest are dropped beyond this.
    static constexpr size_t MAX_MESSAGES_PER_CHANNEL = 10000;
    static constexpr size_t MAX_CHANGES_PER_CHANNEL = 10000;

    PeerUser* find_user(uint32_t id);
    PeerUser* find_user(const std::string& name);
    PeerChannel* find_channel(uint32_t id);
    PeerThread* find_thread(uint64_t id);
    PeerDmThread* find_dm_thread(uint64_t id);
    PeerConversation* find_conversation(uint64_t id);
    TextMessageBroadcast* find_message(uint32_t channel_id, uint64_t message_id);
    PeerChannel& add_channel(const std::string& name, uint8_t kind);
    // Appends a message with a fresh id; the caller fills text and the rest before or after.
    TextMessageBroadcast& add_message(PeerChannel& channel, uint32_t author_id, const std::string& text, int64_t now);
    ChannelChange& add_change(PeerChannel& channel, ChannelChange change);
    std::vector<UserInfo> user_infos() const;
};

}  // namespace zenth::peer
