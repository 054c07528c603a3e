// The server's side of people: friend requests with notes (add, accept, decline, remove or cancel),
// each answered with FriendActionResponse and a refreshed list for both users; friends told when a
// friend comes online or goes; block lists; moderation, role, move, kick, ban and
// remove-from-channel requests recorded and answered with the replies and broadcasts the client
// reads; voice invitations recorded and passed on. Runs with TestServer::mutex_ held.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// These three values go into FriendInfo::status. Direction is seen from the user who gets the
// list, so one waiting request is outgoing for one side and incoming for the other.
constexpr uint8_t STATUS_OUTGOING = 0;
constexpr uint8_t STATUS_INCOMING = 1;
constexpr uint8_t STATUS_FRIENDS = 2;
constexpr size_t MAX_NOTE_BYTES = 140;
// Counts the waiting requests of all users together, not those of one sender.
constexpr size_t MAX_REQUESTS = 1000;

// Puts the lower id first, so a friendship is stored once: pair_of(9, 4) and pair_of(4, 9) both
// give {4, 9}. Each insert, lookup and erase has to go through it, or the pair would be missed.
std::pair<uint32_t, uint32_t> pair_of(uint32_t a, uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

// text1 holds the reason of a failure and stays empty on success.
FriendActionResponse action_result(bool success, const std::string& text = {}) {
    FriendActionResponse r;
    r.success = success;
    r.text1 = text;
    return r;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Joins friendships and waiting requests into one list, told apart by status. It is worked out
// afresh from the stored state each time, so no list per user has to be kept up to date.
FriendListResponse TestServer::friend_list_for(uint32_t user_id) const {
    FriendListResponse res;
    auto online = [&](uint32_t id) {
        // A user is online while some session carries his id. Sessions are searched for each
        // entry, so several sessions of one user do no harm.
        return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& e) { return e.second.user_id == id; });
    };
    auto entry = [&](const PeerUser& other, uint8_t status) {
        FriendInfo f;
        f.user_id = other.id;
        f.username = other.name;
        f.status = status;
        f.online = online(other.id);
        // When handed_out_key is set, others receive it in place of the user's real public key;
        // the stored key is not changed.
        f.public_key = other.handed_out_key.empty() ? other.public_key : other.handed_out_key;
        f.last_active = static_cast<uint64_t>(other.last_active);
        return f;
    };
    for (const auto& [a, b] : world_.friendships) {
        // The pairs are ordered by id and not by who asked, so the user may stand in either half
        // and the friend is the other one.
        if (a != user_id && b != user_id) continue;
        auto other = world_.users.find(a == user_id ? b : a);
        if (other != world_.users.end()) res.friends.push_back(entry(other->second, STATUS_FRIENDS));
    }
    for (const PeerFriendRequest& req : world_.friend_requests) {
        if (req.from != user_id && req.to != user_id) continue;
        const bool outgoing = req.from == user_id;
        auto other = world_.users.find(outgoing ? req.to : req.from);
        // A request whose other side no longer exists is left out, as friendships are above.
        if (other == world_.users.end()) continue;
        FriendInfo f = entry(other->second, outgoing ? STATUS_OUTGOING : STATUS_INCOMING);
        // Set for both directions, so the sender sees his own note again as well.
        f.note = req.note;
        res.friends.push_back(std::move(f));
    }
    return res;
}

// Each user gets a list of his own, since status and partner differ by side. Call it after the
// change is stored, because the lists are read from there.
void TestServer::push_friend_lists(std::initializer_list<uint32_t> users) {
    for (uint32_t id : users) send_to_user(id, MSG(FriendListResponse), encoded(friend_list_for(id)));
}

// Goes to friends only; someone with a request still waiting is not told. The user can be in
// either half of a pair, so both are tested.
void TestServer::tell_friends_presence(uint32_t user_id, bool online) {
    const FriendPresenceBroadcast note{user_id, online};
    for (const auto& [a, b] : world_.friendships) {
        if (a == user_id) send_to_user(b, MSG(FriendPresenceBroadcast), encoded(note));
        else if (b == user_id) send_to_user(a, MSG(FriendPresenceBroadcast), encoded(note));
    }
}

bool TestServer::handle_people(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    // Direction counts here, unlike in pair_of: a request from 4 to 9 is not found by asking for 9
    // to 4. The iterator is no longer valid once that request is erased.
    auto find_request = [&](uint32_t from, uint32_t to) {
        return std::find_if(world_.friend_requests.begin(), world_.friend_requests.end(),
                            [&](const PeerFriendRequest& q) { return q.from == from && q.to == to; });
    };
    // Keeps the request for tests to read through moderation_requests(). The fields serve several
    // kinds: a role assignment puts its role id into the channel field and its length in minutes,
    // while bans and restrictions give seconds.
    auto record = [&](uint16_t t, uint32_t user, uint32_t channel, uint64_t duration, uint8_t action, bool enabled) {
        world_.moderation.push_back(PeerModeration{me.id, t, user, channel, duration, action, enabled});
    };
    switch (type) {
    // ---- friends ----
    case MSG(AddFriendRequest): {
        AddFriendRequest req;
        if (!req.decode(r)) return true;
        PeerUser* other = world_.find_user(req.username);
        std::string error;
        // The null test has to stay first, since the other branches read through the pointer.
        // Someone blocked by the other user gets the same "User not found" as for an unknown name,
        // so the reply does not reveal the block.
        if (!other) error = "User not found";
        else if (other->id == me.id) error = "You cannot add yourself";
        else if (req.note.size() > MAX_NOTE_BYTES) error = "Note too long";
        else if (world_.friendships.count(pair_of(me.id, other->id))) error = "Already friends";
        else if (find_request(me.id, other->id) != world_.friend_requests.end()) error = "Request already sent";
        else if (world_.blocks[other->id].count(me.id)) error = "User not found";
        else if (world_.friend_requests.size() >= MAX_REQUESTS) error = "Too many requests";
        if (!error.empty()) {
            send_to(s, MSG(FriendActionResponse), encoded(action_result(false, error)));
            return true;
        }
        // If 4 has asked 9 and now 9 asks 4, the waiting request is erased and {4, 9} becomes a
        // friendship. No request broadcast is sent then, and the new note is not kept.
        if (auto back = find_request(other->id, me.id); back != world_.friend_requests.end()) {
            // Both asked: that is a friendship.
            world_.friend_requests.erase(back);
            world_.friendships.insert(pair_of(me.id, other->id));
        } else {
            world_.friend_requests.push_back(PeerFriendRequest{me.id, other->id, req.note});
            send_to_user(other->id, MSG(FriendRequestBroadcast),
                         encoded(FriendRequestBroadcast{me.id, me.name, req.note}));
        }
        // The answer goes out ahead of the lists, which both sides get because the change shows on
        // both.
        send_to(s, MSG(FriendActionResponse), encoded(action_result(true)));
        push_friend_lists({me.id, other->id});
        return true;
    }
    case MSG(AcceptFriendRequest):
    case MSG(DeclineFriendRequest): {
        UserIdMessage req;
        if (!req.decode(r)) return true;
        // Looks only for a request sent to this user, so nobody can accept the one he sent
        // himself.
        auto it = find_request(req.user_id, me.id);
        if (it == world_.friend_requests.end()) {
            send_to(s, MSG(FriendActionResponse), encoded(action_result(false, "No such request")));
            return true;
        }
        world_.friend_requests.erase(it);
        // Both answers remove the request; only accepting adds the friendship.
        if (type == MSG(AcceptFriendRequest)) world_.friendships.insert(pair_of(me.id, req.user_id));
        send_to(s, MSG(FriendActionResponse), encoded(action_result(true)));
        push_friend_lists({me.id, req.user_id});
        return true;
    }
    case MSG(RemoveFriendRequest): {
        UserIdMessage req;
        if (!req.decode(r)) return true;
        // Ends a friendship, or withdraws the own request that is still waiting.
        const bool ended = world_.friendships.erase(pair_of(me.id, req.user_id)) != 0;
        // Only the user's own request is looked for. One that the other side sent stays waiting
        // and has to be declined instead.
        auto it = find_request(me.id, req.user_id);
        const bool withdrawn = it != world_.friend_requests.end();
        if (withdrawn) world_.friend_requests.erase(it);
        // If neither was found, the reply is a failure without a text, and the lists are not sent
        // again.
        send_to(s, MSG(FriendActionResponse), encoded(action_result(ended || withdrawn)));
        if (ended || withdrawn) push_friend_lists({me.id, req.user_id});
        return true;
    }
    case MSG(BlockUserRequest):
    case MSG(UnblockUserRequest): {
        UserIdMessage req;
        if (!req.decode(r)) return true;
        // The first use creates an empty set for the user, so unblocking someone before any block
        // simply answers with an empty list.
        std::set<uint32_t>& blocked = world_.blocks[me.id];
        if (type == MSG(BlockUserRequest)) {
            // Blocking oneself or an unknown id is passed over without an error. Existing
            // friendships and waiting requests are not touched; the block takes effect when a new
            // friend request comes in.
            if (req.user_id != me.id && world_.find_user(req.user_id)) blocked.insert(req.user_id);
        } else {
            blocked.erase(req.user_id);
        }
        // Carries the whole list and not the one change, so it also puts right a client whose list
        // had fallen behind.
        BlockListBroadcast list;
        list.blocked_ids.assign(blocked.begin(), blocked.end());
        send_to_user(me.id, MSG(BlockListBroadcast), encoded(list));
        return true;
    }

    // ---- moderation: recorded always, carried out for administrators ----
    case MSG(ModerateUserRequest): {
        ModerateUserRequest req;
        if (!req.decode(r)) return true;
        // Recorded before the permission check, so a test also sees the requests that are then
        // refused.
        record(type, req.user_id, 0, req.duration_seconds, req.action, req.enabled);
        if (!me.admin || !world_.find_user(req.user_id)) return true;
        ModerationBroadcast note;
        note.user_id = req.user_id;
        note.action = req.action;
        note.enabled = req.enabled;
        // The end time below is set only for a restriction being switched on with a length: 600
        // seconds at wall time 1000000 ms give 1600000. The length is widened to 64 bits first, so
        // the product cannot overflow.
        note.duration_seconds = req.duration_seconds;
        note.reason = req.reason;
        // A timeout with a length ends then; other restrictions have no end.
        if (req.enabled && req.duration_seconds > 0)
            note.expires_at = static_cast<uint64_t>(wall_ms()) + uint64_t{req.duration_seconds} * 1000;
        broadcast(MSG(ModerationBroadcast), encoded(note));
        return true;
    }
    case MSG(AssignRoleRequest): {
        AssignRoleRequest req;
        if (!req.decode(r)) return true;
        record(type, req.user_id, req.role_id, req.duration_minutes, 0, req.assign);
        AssignRoleResponse res;
        if (!me.admin) res.error = "Permission denied";
        else if (!world_.find_user(req.user_id)) res.error = "Unknown user";
        else res.success = true;
        send_to(s, MSG(AssignRoleResponse), encoded(res));
        if (res.success) broadcast(MSG(RoleListResponse), encoded(role_list()));
        return true;
    }
    case MSG(MoveUserRequest): {
        MoveUserRequest req;
        if (!req.decode(r)) return true;
        record(type, req.user_id, req.channel_id, 0, 0, true);
        const PeerChannel* c = world_.find_channel(req.channel_id);
        MoveUserResponse res;
        // The channel is tested for null before its kind is read; kinds other than 1 and 2 are
        // refused.
        if (!me.admin) res.error = "Permission denied";
        else if (!c || (c->info.kind != 1 && c->info.kind != 2)) res.error = "Not a voice channel";
        else res.success = true;
        send_to(s, MSG(MoveUserResponse), encoded(res));
        return true;
    }
    case MSG(KickUserRequest):
    case MSG(BanUserRequest): {
        // Kicks and bans share the checks and the closing of sessions. They differ in the decoded
        // request, the reply type and the notice, which this flag selects.
        const bool kick = type == MSG(KickUserRequest);
        uint32_t target = 0;
        uint64_t duration = 0;
        std::string reason;
        if (kick) {
            KickUserRequest req;
            if (!req.decode(r)) return true;
            target = req.user_id;
            reason = req.reason;
        } else {
            BanUserRequest req;
            if (!req.decode(r)) return true;
            target = req.user_id;
            // Only a ban has a length; for a kick the duration stays 0 in the record.
            duration = req.duration_seconds;
        }
        record(type, target, 0, duration, 0, true);
        OperationResult res;
        // Aiming at oneself is answered like an unknown user, so an administrator cannot end his
        // own sessions this way.
        if (!me.admin) res.error = "Permission denied";
        else if (target == me.id || !world_.find_user(target)) res.error = "Unknown user";
        else res.success = true;
        // Both replies wrap the same result but are types of their own, so each is encoded by
        // itself and sent under its matching number.
        const ByteWriter reply = kick ? encoded(KickUserResponse{res}) : encoded(BanUserResponse{res});
        send_to(s, kick ? MSG(KickUserResponse) : MSG(BanUserResponse), reply);
        if (!res.success) return true;
        // A kicked user is told why before his connection ends (a banned one is told at his next login).
        const std::string kicked =
            reason.empty() ? "You were kicked from the server" : "You were kicked from the server: " + reason;
        // Goes through all sessions because the target may have several. None is erased here, so
        // the loop stays valid.
        for (auto& [id, other] : sessions_) {
            if (other.user_id != target) continue;
            // Must be sent before the close below is queued, or the reason would come too late for
            // the client.
            if (kick) send_to(other, MSG(ServerNoticeBroadcast), encoded(ServerNoticeBroadcast{kicked}));
            other.connection->enqueue_close(CloseMode::Clean, reply_due());
            // Clearing the id counts the session as logged out at once, though its connection may
            // still be closing. The user list pushed below must be made after this.
            other.user_id = 0;
        }
        push_user_list();
        return true;
    }
    case MSG(RemoveFromChannelRequest): {
        RemoveFromChannelRequest req;
        if (!req.decode(r)) return true;
        record(type, req.user_id, req.channel_id, 0, 0, true);
        RemoveFromChannelResponse res;
        if (!me.admin) res.error = "Permission denied";
        else if (!world_.find_channel(req.channel_id)) res.error = "Unknown channel";
        else res.success = true;
        send_to(s, MSG(RemoveFromChannelResponse), encoded(res));
        return true;
    }
    case MSG(VoiceInviteRequest): {
        VoiceInviteRequest req;
        if (!req.decode(r)) return true;
        // Stored before the checks, so voice_invites() also returns invitations to an unknown
        // channel or to oneself, which are not passed on.
        world_.voice_invites.emplace_back(me.id, req);
        const PeerChannel* c = world_.find_channel(req.channel_id);
        if (!c || req.user_id == me.id) return true;
        send_to_user(req.user_id, MSG(VoiceInviteBroadcast),
                     encoded(VoiceInviteBroadcast{me.id, me.name, req.channel_id, c->info.name}));
        return true;
    }
    // The type is not from this family; the reader is still untouched, so handle_other can offer
    // the message to the next handler.
    default: return false;
    }
}

// ---- inspection ----

std::vector<PeerFriendRequest> TestServer::friend_requests() const {
    std::lock_guard lock(mutex_);
    return world_.friend_requests;
}

bool TestServer::are_friends(const std::string& a, const std::string& b) const {
    std::lock_guard lock(mutex_);
    // 0 stands for a name not found. Both names are looked up in one pass over the users, and the
    // result is false if either is missing, before the pair is searched.
    uint32_t ia = 0, ib = 0;
    for (const auto& [id, u] : world_.users) {
        if (u.name == a) ia = id;
        if (u.name == b) ib = id;
    }
    return ia != 0 && ib != 0 && world_.friendships.count(pair_of(ia, ib)) != 0;
}

std::vector<PeerModeration> TestServer::moderation_requests() const {
    std::lock_guard lock(mutex_);
    // A copy in order of arrival, with the refused requests in it as well, so a test has to tell
    // success from the reply and not from this list.
    return world_.moderation;
}

std::vector<std::pair<uint32_t, VoiceInviteRequest>> TestServer::voice_invites() const {
    std::lock_guard lock(mutex_);
    // Each entry pairs the id of the inviting user with the request as it was decoded.
    return world_.voice_invites;
}

}  // namespace zenth::peer
