// The server's side of administration: roles (create, update, delete, the holders of each), rights
// set per user by a test, bans and address bans with their lists (a banned or disabled account is
// refused at login), channel overrides, purges, the message of the day, broadcasts, account
// disabling and ownership transfer, each checked against the sender's rights; and refusals a test
// asks for, answered as the server answers a refusal.
// Runs with TestServer::mutex_ held, except the public functions, which take it.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// Bit 31, the administrator right. The may lambda in handle_admin adds it to each mask it tests,
// and set_rights derives a user's admin flag from it.
constexpr uint64_t ADMIN = 0x80000000ull;
constexpr size_t MAX_ROLES = 1000;
constexpr size_t MAX_NAME = 64;
// Compared with the size of the text in bytes: 2047 is accepted, 2048 is refused.
constexpr size_t MAX_MOTD = 2047;

// An empty error means success, so the two fields of a reply built here cannot disagree. The
// handlers keep the text of the first failed check in a string, make their change only if it
// stayed empty, and then pass it in.
OperationResult outcome(const std::string& error) {
    OperationResult r;
    r.success = error.empty();
    r.error = error;
    return r;
}

}  // namespace

// Gives the numeric code of a message type. It stands in case labels, so to_u16 has to stay usable
// in constant expressions.
#define MSG(name) to_u16(MessageType::name)

// An entry in rights, written by set_rights or by an ownership transfer, replaces the value
// derived from the admin flag and is not added to it. An entry with permissions 0 thus takes away
// the ordinary member permissions too.
uint64_t TestServer::permissions_of(const PeerUser& u) const {
    if (auto it = admin_.rights.find(u.id); it != admin_.rights.end()) return it->second.permissions;
    return u.admin ? ALL_PERMISSIONS : member_permissions();
}

// Without a rights entry the admin flag also decides ownership. Once an entry exists it has the
// last word, which lets a former owner lose ownership while his admin flag stays set.
bool TestServer::owns_server(const PeerUser& u) const {
    if (auto it = admin_.rights.find(u.id); it != admin_.rights.end()) return it->second.owner;
    return u.admin;
}

// Returns the text shown to the refused user, or an empty string when he may log in. Bans are
// looked at first, so an account both banned and disabled gets the ban text.
std::string TestServer::login_refusal(const PeerUser& u) const {
    const int64_t now = wall_ms();
    for (const BanEntry& ban : admin_.bans) {
        // An expiry of 0 means the ban has no end. Otherwise it stops holding at the exact
        // millisecond: with expires_at 5000 it refuses at 4999 and no longer at 5000. Expired
        // entries are skipped here but stay in the list.
        if (ban.user_id != u.id || (ban.expires_at != 0 && ban.expires_at <= now)) continue;
        return ban.reason.empty() ? "You are banned from this server" : "You are banned from this server: " + ban.reason;
    }
    if (admin_.disabled.count(u.id)) return "This account has been disabled";
    return "";
}

// Starts from the built-in roles, takes away what was removed from this user, then adds what was
// assigned to him. Adding last means an assignment wins over a removal of the same role.
std::vector<uint32_t> TestServer::role_ids_of(const PeerUser& u) const {
    std::set<uint32_t> ids;
    if (u.admin) ids.insert(ADMIN_ROLE_ID);
    ids.insert(MEMBER_ROLE_ID);
    if (auto it = admin_.removed.find(u.id); it != admin_.removed.end())
        for (uint32_t id : it->second) ids.erase(id);
    if (auto it = admin_.holders.find(u.id); it != admin_.holders.end()) ids.insert(it->second.begin(), it->second.end());
    std::vector<uint32_t> out;
    // Walking the role list gives the result in list order and leaves out any id that has no role
    // behind it.
    for (const RoleInfo& role : admin_.roles)
        if (ids.count(role.role_id)) out.push_back(role.role_id);
    return out;
}

// Call this after a change to rights, roles or ownership, since it computes all three values
// afresh from the current state. An unknown user id is ignored.
void TestServer::push_permissions(uint32_t user_id) {
    const PeerUser* u = world_.find_user(user_id);
    if (!u) return;
    PermissionsBroadcast perms;
    perms.permissions = permissions_of(*u);
    perms.role_ids = role_ids_of(*u);
    perms.is_owner = owns_server(*u);
    send_to_user(user_id, MSG(PermissionsBroadcast), encoded(perms));
}

// Returns true when the request has been dealt with and must not reach a normal handler. Nothing
// is decoded or changed, so the sender's rights and the content of the request play no part.
bool TestServer::refuse_if_asked(Session& s, uint16_t type) {
    auto it = admin_.refusals.find(type);
    if (it == admin_.refusals.end()) return false;
    const std::string& error = it->second;
    // Recorded before the switch, so a test can also see the requests that are dropped without a
    // reply.
    admin_.refused.push_back(type);
    switch (type) {
    // Replies with more than the outcome.
    case MSG(CreateRoleRequest): send_to(s, MSG(CreateRoleResponse), encoded(CreateRoleResponse{false, 0, error})); break;
    case MSG(PurgeChannelRequest): send_to(s, MSG(PurgeChannelResponse), encoded(PurgeChannelResponse{false, 0, error})); break;
    case MSG(DeleteChannelRequest): send_to(s, MSG(DeleteChannelResponse), encoded(DeleteChannelResponse{false, 0, error})); break;
    // Requests without a reply are dropped.
    case MSG(ModerateUserRequest):
    case MSG(ServerBroadcastRequest):
    case MSG(BanListRequest):
    case MSG(IpBanListRequest):
    case MSG(ChannelOverridesRequest): break;
    // The rest answer with the outcome alone, under the request's code plus one.
    default: send_to(s, static_cast<uint16_t>(type + 1), encoded(OperationResult{false, error})); break;
    }
    return true;
}

// Returns true when the request is finished, which includes one that fails to decode and is
// dropped without an answer. False passes it on to another handler with r still unread; assigning
// a role and banning a user return false on purpose after updating the state kept here.
bool TestServer::handle_admin(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    const uint64_t mine = permissions_of(me);
    // One matching bit is enough. With may(0) only the administrator bit is left in the mask, so
    // that call means administrators only.
    auto may = [&](uint64_t mask) { return (mine & (mask | ADMIN)) != 0; };
    auto find_role = [&](uint32_t id) {
        return std::find_if(admin_.roles.begin(), admin_.roles.end(), [&](const RoleInfo& role) { return role.role_id == id; });
    };
    // The list goes out before the permissions, because each user's push names role ids that the
    // receiver looks up in that list.
    auto roles_changed = [&] {
        broadcast(MSG(RoleListResponse), encoded(role_list()));
        for (const auto& [id, u] : world_.users) push_permissions(id);
    };
    switch (type) {
    // ---- roles ----
    case MSG(CreateRoleRequest): {
        CreateRoleRequest req;
        if (!req.decode(r)) return true;
        CreateRoleResponse res;
        // The checks run in order and the first failure gives the error, so a sender without the
        // right learns nothing about names already taken.
        if (!may(permission_bit(Permission::ManageRoles))) res.error = "Permission denied";
        else if (req.name.empty() || req.name.size() > MAX_NAME) res.error = "Invalid role name";
        else if (admin_.roles.size() >= MAX_ROLES) res.error = "Too many roles";
        else if (std::any_of(admin_.roles.begin(), admin_.roles.end(), [&](const RoleInfo& x) { return x.name == req.name; }))
            res.error = "Role name taken";
        if (!res.error.empty()) {
            send_to(s, MSG(CreateRoleResponse), encoded(res));
            return true;
        }
        // Ids come from a counter that only goes up here, so deleting a role does not free its id
        // for a later one.
        RoleInfo role{admin_.next_role_id++, req.name, req.permissions, req.color, req.position, {}};
        admin_.roles.push_back(role);
        res.success = true;
        res.role_id = role.role_id;
        // The creator gets the new id before the changed list is broadcast.
        send_to(s, MSG(CreateRoleResponse), encoded(res));
        roles_changed();
        return true;
    }
    case MSG(UpdateRoleRequest): {
        UpdateRoleRequest req;
        if (!req.decode(r)) return true;
        // This may be the end iterator. It is dereferenced only when error is empty, which the
        // unknown role check guarantees.
        auto role = find_role(req.role_id);
        std::string error;
        if (!may(permission_bit(Permission::ManageRoles))) error = "Permission denied";
        else if (role == admin_.roles.end()) error = "Unknown role";
        else if (req.name.empty() || req.name.size() > MAX_NAME) error = "Invalid role name";
        if (error.empty()) {
            role->name = req.name;
            role->permissions = req.permissions;
            role->color = req.color;
        }
        send_to(s, MSG(UpdateRoleResponse), encoded(UpdateRoleResponse{outcome(error)}));
        if (error.empty()) roles_changed();
        return true;
    }
    case MSG(DeleteRoleRequest): {
        DeleteRoleRequest req;
        if (!req.decode(r)) return true;
        auto role = find_role(req.role_id);
        std::string error;
        if (!may(permission_bit(Permission::ManageRoles))) error = "Permission denied";
        else if (role == admin_.roles.end()) error = "Unknown role";
        else if (req.role_id == ADMIN_ROLE_ID || req.role_id == MEMBER_ROLE_ID) error = "Built-in role";
        if (error.empty()) {
            // Erasing invalidates role, so the clean-up of the holders works from the id in the
            // request.
            admin_.roles.erase(role);
            for (auto& [user, ids] : admin_.holders) ids.erase(req.role_id);
        }
        send_to(s, MSG(DeleteRoleResponse), encoded(DeleteRoleResponse{outcome(error)}));
        if (error.empty()) roles_changed();
        return true;
    }
    case MSG(AssignRoleRequest): {
        // Noted here, answered (and recorded) by handle_people, which then sends the role list.
        ByteReader peek = r;
        AssignRoleRequest req;
        // Decoding uses the copy, so r keeps its position and handle_people can read the same
        // request from the start. When a check fails nothing is noted here, and the request is
        // still passed on.
        if (!req.decode(peek) || !me.admin || !world_.find_user(req.user_id) || find_role(req.role_id) == admin_.roles.end())
            return false;
        if (req.assign) {
            // An id sits in at most one of the two sets. Taking the member role from a user puts
            // it in removed, which overrides the default in role_ids_of; giving it back moves it
            // to holders.
            admin_.holders[req.user_id].insert(req.role_id);
            admin_.removed[req.user_id].erase(req.role_id);
        } else {
            admin_.holders[req.user_id].erase(req.role_id);
            admin_.removed[req.user_id].insert(req.role_id);
        }
        push_permissions(req.user_id);
        return false;
    }
    case MSG(TransferOwnershipRequest): {
        TransferOwnershipRequest req;
        if (!req.decode(r)) return true;
        PeerUser* target = world_.find_user(req.user_id);
        std::string error;
        // Ownership is checked rather than a permission bit, so an administrator who is not the
        // owner is refused. Naming oneself is answered like an unknown user.
        if (!owns_server(me)) error = "Only the owner can transfer ownership";
        else if (!target || target->id == me.id) error = "Unknown user";
        if (error.empty()) {
            // try_emplace keeps an existing entry and otherwise stores the permissions the user
            // has at this moment. Only the owner flag then changes hands: an admin who had all
            // permissions through his flag still has them after giving up ownership.
            PeerRights& from = admin_.rights.try_emplace(me.id, PeerRights{permissions_of(me), true}).first->second;
            PeerRights& to = admin_.rights.try_emplace(target->id, PeerRights{permissions_of(*target), false}).first->second;
            from.owner = false;
            to.owner = true;
            admin_.transfers.emplace_back(me.id, target->id);
        }
        send_to(s, MSG(TransferOwnershipResponse), encoded(TransferOwnershipResponse{outcome(error)}));
        if (error.empty()) {
            // Both users get a push, since is_owner has changed for each of them.
            push_permissions(me.id);
            push_permissions(target->id);
        }
        return true;
    }

    // ---- people ----
    case MSG(BanUserRequest): {
        // The ban list is kept here; handle_people answers, records and ends the sessions.
        ByteReader peek = r;
        BanUserRequest req;
        const PeerUser* target = req.decode(peek) ? world_.find_user(req.user_id) : nullptr;
        // These requests change no ban here and go on to handle_people unread.
        if (!me.admin || !target || target->id == me.id) return false;
        // A new ban replaces an earlier one for the same user, so he has at most one entry and a
        // single unban is enough to lift it.
        admin_.bans.erase(std::remove_if(admin_.bans.begin(), admin_.bans.end(),
                                         [&](const BanEntry& b) { return b.user_id == target->id; }),
                          admin_.bans.end());
        const int64_t now = wall_ms();
        // Widening to 64 bits before multiplying matters: 30 days are 2592000 seconds, or
        // 2592000000 ms, which is more than a signed 32-bit value holds. A duration of 0 is stored
        // as expiry 0, the mark for no end that login_refusal tests.
        const int64_t expires = req.duration_seconds ? now + static_cast<int64_t>(req.duration_seconds) * 1000 : 0;
        admin_.bans.push_back(BanEntry{target->id, target->name, req.reason, now, expires, me.name});
        return false;
    }
    case MSG(UnbanUserRequest): {
        UnbanUserRequest req;
        if (!req.decode(r)) return true;
        std::string error;
        auto it = std::find_if(admin_.bans.begin(), admin_.bans.end(), [&](const BanEntry& b) { return b.user_id == req.user_id; });
        // The erase is the last branch of the chain, so it runs only when the sender has the right
        // and the iterator points at an entry.
        if (!may(permission_bit(Permission::BanUsers))) error = "Permission denied";
        else if (it == admin_.bans.end()) error = "User is not banned";
        else admin_.bans.erase(it);
        send_to(s, MSG(UnbanUserResponse), encoded(UnbanUserResponse{outcome(error)}));
        return true;
    }
    case MSG(BanListRequest):
        // Without the right there is no reply at all, because the response has no place for an
        // error in this use.
        if (may(permission_bit(Permission::BanUsers))) send_to(s, MSG(BanListResponse), encoded(BanListResponse{admin_.bans}));
        return true;
    case MSG(IpBanListRequest):
        if (may(0)) send_to(s, MSG(IpBanListResponse), encoded(IpBanListResponse{admin_.ip_bans}));
        return true;
    case MSG(IpBanRequest): {
        IpBanRequest req;
        if (!req.decode(r)) return true;
        std::string error;
        if (!may(0)) error = "Permission denied";
        else if (req.ip.empty() || req.ip.size() > 45) error = "Invalid address";
        if (error.empty()) {
            const int64_t now = wall_ms();
            // Follows the same rule as user bans: 0 for no end, otherwise an absolute time in
            // milliseconds.
            const int64_t expires = req.duration_seconds ? now + static_cast<int64_t>(req.duration_seconds) * 1000 : 0;
            admin_.ip_bans.push_back(IpBanEntry{req.ip, req.reason, now, expires, me.name});
        }
        send_to(s, MSG(IpBanResponse), encoded(IpBanResponse{outcome(error)}));
        return true;
    }
    case MSG(IpUnbanRequest): {
        IpUnbanRequest req;
        if (!req.decode(r)) return true;
        auto it = std::find_if(admin_.ip_bans.begin(), admin_.ip_bans.end(), [&](const IpBanEntry& b) { return b.ip == req.ip; });
        std::string error;
        if (!may(0)) error = "Permission denied";
        else if (it == admin_.ip_bans.end()) error = "Address is not banned";
        else admin_.ip_bans.erase(it);
        send_to(s, MSG(IpUnbanResponse), encoded(IpUnbanResponse{outcome(error)}));
        return true;
    }
    case MSG(SetAccountDisabledRequest): {
        SetAccountDisabledRequest req;
        if (!req.decode(r)) return true;
        std::string error;
        // The change is made inside the chain once the checks have passed. Disabling takes effect
        // through login_refusal; this branch ends no running session. Repeating a request is
        // harmless, as inserting or erasing twice gives the same set.
        if (!may(permission_bit(Permission::ManageUserStatus))) error = "Permission denied";
        else if (!world_.find_user(req.user_id) || req.user_id == me.id) error = "Unknown user";
        else if (req.disabled) admin_.disabled.insert(req.user_id);
        else admin_.disabled.erase(req.user_id);
        send_to(s, MSG(SetAccountDisabledResponse), encoded(SetAccountDisabledResponse{outcome(error)}));
        return true;
    }

    // ---- channels ----
    case MSG(ChannelOverridesRequest): {
        ChannelOverridesRequest req;
        if (!req.decode(r) || !may(0)) return true;
        // Indexing creates an empty list for a channel that has no overrides, so the reply is then
        // an empty list and not an error.
        send_to(s, MSG(ChannelOverridesResponse), encoded(ChannelOverridesResponse{req.channel_id, admin_.overrides[req.channel_id]}));
        return true;
    }
    case MSG(SetChannelOverrideRequest): {
        SetChannelOverrideRequest req;
        if (!req.decode(r)) return true;
        std::string error;
        if (!may(0)) error = "Permission denied";
        else if (!world_.find_channel(req.channel_id)) error = "Unknown channel";
        else if ((req.allow & req.deny) != 0) error = "A permission cannot be allowed and denied";
        if (error.empty()) {
            std::vector<PermissionOverride>& list = admin_.overrides[req.channel_id];
            // The old entry of the role goes first, so a channel holds at most one override for
            // each role.
            list.erase(std::remove_if(list.begin(), list.end(), [&](const PermissionOverride& o) { return o.role_id == req.role_id; }),
                       list.end());
            // Zero in both masks means no override. If a role has allow 4 and a request brings
            // allow 0 and deny 0, the old entry is erased and none is added.
            if (req.allow != 0 || req.deny != 0) list.push_back(req);
        }
        send_to(s, MSG(SetChannelOverrideResponse), encoded(SetChannelOverrideResponse{outcome(error)}));
        return true;
    }
    case MSG(PurgeChannelRequest): {
        PurgeChannelRequest req;
        if (!req.decode(r)) return true;
        PeerChannel* c = world_.find_channel(req.channel_id);
        PurgeChannelResponse res;
        if (!may(permission_bit(Permission::PurgeHistory))) res.error = "Permission denied";
        else if (!c) res.error = "Unknown channel";
        else if (c->info.kind == 1) res.error = "Voice channels have no messages";
        if (res.error.empty()) {
            res.success = true;
            // The count has to be taken before the messages are cleared, or the reply would report
            // 0.
            res.purged_count = static_cast<uint32_t>(c->messages.size());
            c->messages.clear();
            admin_.purged_channels.push_back(c->info.id);
        }
        send_to(s, MSG(PurgeChannelResponse), encoded(res));
        return true;
    }

    // ---- the server as a whole ----
    case MSG(SetMotdRequest): {
        SetMotdRequest req;
        if (!req.decode(r)) return true;
        std::string error;
        if (!may(0)) error = "Permission denied";
        else if (req.text.size() > MAX_MOTD) error = "Message too long";
        else admin_.motd = req.text;
        send_to(s, MSG(SetMotdResponse), encoded(SetMotdResponse{outcome(error)}));
        // The text is read back from the stored state, and the sender is told the outcome before
        // the broadcast goes out.
        if (error.empty()) broadcast(MSG(MotdBroadcast), encoded(MotdBroadcast{admin_.motd}));
        return true;
    }
    case MSG(ServerBroadcastRequest): {
        ServerBroadcastRequest req;
        // A malformed, unauthorised or empty request ends here without an answer and without being
        // recorded.
        if (!req.decode(r) || !may(0) || req.text.empty()) return true;
        admin_.broadcasts.push_back(req);
        // Scheduled ones are only recorded: no test waits hours for them.
        if (req.scheduled_at == 0) broadcast(MSG(ServerNoticeBroadcast), encoded(ServerNoticeBroadcast{req.text}));
        return true;
    }
    default: return false;
    }
}

// ---- set-up and inspection ----

bool TestServer::set_rights(const std::string& name, uint64_t permissions, bool owner) {
    std::lock_guard lock(mutex_);
    PeerUser* u = world_.find_user(name);
    if (!u) return false;
    admin_.rights[u->id] = PeerRights{permissions, owner};
    // Some handlers test the admin flag instead of the permissions, so it has to follow the
    // administrator bit.
    u->admin = (permissions & ADMIN) != 0;
    push_permissions(u->id);
    return true;
}

// Sets the error that refuse_if_asked gives for this request type from now on. It stays in force
// until it is called again with an empty error, which restores normal handling.
void TestServer::refuse(MessageType request, const std::string& error) {
    std::lock_guard lock(mutex_);
    if (error.empty()) admin_.refusals.erase(to_u16(request));
    else admin_.refusals[to_u16(request)] = error;
}

// Returns a copy made under the lock, so the test can read it while the server goes on changing
// its own state.
PeerAdminState TestServer::admin_state() const {
    std::lock_guard lock(mutex_);
    return admin_;
}

}  // namespace zenth::peer
