// The server's side of the families beyond accounts, channels, threads and scheduled messages:
// what the client asks for right after a login (permissions, roles, friends, conversations,
// settings, keys, account security) and the changes to posted messages (edits, deletions,
// reactions) and to channels. Every function here runs with TestServer::mutex_ held.

#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// A bound on bytes, since one visible emoji can take many of them.
constexpr size_t MAX_EMOJI_BYTES = 64;
constexpr size_t MAX_SETTINGS = 1000;

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Works on a copy of the roles, so the icons filled in here never get into admin_.roles. They are
// kept apart in images_ and joined by role id for each reply.
RoleListResponse TestServer::role_list() const {
    RoleListResponse res;
    res.roles = admin_.roles;
    for (RoleInfo& role : res.roles) {
        if (auto icon = images_.role_icons.find(role.role_id); icon != images_.role_icons.end()) role.icon = icon->second;
    }
    // Lists all users and not just those online, so a client can show the roles of absent members
    // too.
    for (const auto& [id, u] : world_.users) res.user_roles.push_back(UserRoles{id, role_ids_of(u)});
    return res;
}

// Sends what a client gets without asking once it is logged in. The user's own permissions go
// first and the posting rules last, and all of it is addressed to this one session.
void TestServer::after_login_pushes(Session& s, PeerUser& u) {
    PermissionsBroadcast perms;
    perms.permissions = permissions_of(u);
    perms.role_ids = role_ids_of(u);
    perms.is_owner = owns_server(u);
    send_to(s, MSG(PermissionsBroadcast), encoded(perms));
    // With no commands configured, no message is sent at all, rather than an empty list.
    if (!options_.slash_commands.empty())
        send_to(s, MSG(SlashCommandListBroadcast), encoded(SlashCommandListBroadcast{options_.slash_commands}));
    redeliver_dms(s, u);
    push_images(s);
    push_voice_lists(s);
    push_posting_rules(s);
}

// Offers the message to each family in turn until one returns true. They share one reader, so a
// handler must return false before it has read anything from it, or the next one would decode from
// the middle of the message.
void TestServer::handle_other(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    if (handle_security(s, me, type, r)) return;
    if (handle_admin(s, me, type, r)) return;
    if (handle_moderation(s, me, type, r)) return;
    if (handle_admin_tools(s, me, type, r)) return;
    if (handle_people(s, me, type, r)) return;
    if (handle_media(s, me, type, r)) return;
    if (handle_voice(s, me, type, r)) return;
    if (handle_threads(s, me, type, r)) return;
    if (handle_soundboard(s, me, type, r)) return;
    if (handle_previews(s, me, type, r)) return;
    switch (type) {
    // ---- lists asked for after login ----
    case MSG(RoleListRequest):
        send_to(s, MSG(RoleListResponse), encoded(role_list()));
        return;
    case MSG(UserSettingListRequest): {
        UserSettingListResponse res;
        for (const auto& [key, value] : me.settings) {
            UserSetting setting;
            setting.key = key;
            setting.value = value;
            res.settings.push_back(std::move(setting));
        }
        send_to(s, MSG(UserSettingListResponse), encoded(res));
        return;
    }
    case MSG(SetUserSettingRequest): {
        SetUserSettingRequest req;
        if (!req.decode(r)) return;
        SetUserSettingResponse res;
        res.key = req.key;
        // A key has 1 to 64 bytes and a value up to 4096. At 1000 settings a new key is refused,
        // but an existing one can still be changed, because that does not make the map grow.
        bool fits = !req.key.empty() && req.key.size() <= 64 && req.value.size() <= 4096 &&
                    (me.settings.count(req.key) || me.settings.size() < MAX_SETTINGS);
        if (fits) {
            me.settings[req.key] = req.value;
            res.success = true;
        }
        // Read back after the attempt, so the reply carries the value in force: the new one on
        // success, the old one after a refusal, and empty text if the key was never set.
        auto it = me.settings.find(req.key);
        res.value = it == me.settings.end() ? "" : it->second;
        send_to(s, MSG(SetUserSettingResponse), encoded(res));
        return;
    }
    case MSG(PublicKeyUploadRequest): {
        PublicKeyUploadRequest req;
        if (!req.decode(r)) return;
        PublicKeyUploadResponse res;
        // Only the length is checked. An accepted key replaces the one before it, and a refused
        // one leaves it in place.
        if (req.public_key.size() == 32) {
            me.public_key = req.public_key;
            res.success = true;
        } else {
            res.error = "A public key is 32 bytes";
        }
        send_to(s, MSG(PublicKeyUploadResponse), encoded(res));
        return;
    }

    // ---- changes to posted messages ----
    case MSG(EditMessageRequest): {
        EditMessageRequest req;
        if (!req.decode(r)) return;
        TextMessageBroadcast* m = world_.find_message(req.channel_id, req.message_id);
        // Only the author may edit; moderators have no way round this, unlike with deletion. An
        // empty text is refused too, and in each case no reply is sent.
        if (!m || m->author_id != me.id || req.text.empty()) return;
        const int64_t now = wall_ms();
        // A window of 0 means no limit. With 300 seconds an edit at 300000 ms still passes and one
        // at 300001 is refused. The window is widened to 64 bits before multiplying, so a long one
        // cannot overflow.
        if (options_.edit_window_seconds != 0 && now - m->timestamp > int64_t{options_.edit_window_seconds} * 1000) return;
        m->text = req.text;
        m->edited = true;
        m->edited_at = now;
        // Replaced together with the text, here and in the change record and the broadcast, so
        // that text and signature stay a pair in all three.
        m->signature = req.signature;
        ChannelChange change;
        change.kind = ChannelChange::Edit;
        change.message_id = m->message_id;
        change.text = req.text;
        change.at = now;
        change.signature = req.signature;
        // The channel is used without a null test, because a message was already found above under
        // the same channel id.
        world_.add_change(*world_.find_channel(req.channel_id), std::move(change));
        MessageEditedBroadcast note;
        note.channel_id = req.channel_id;
        note.message_id = req.message_id;
        note.text = req.text;
        note.edited_at = now;
        note.signature = req.signature;
        broadcast_to_readers(req.channel_id, MSG(MessageEditedBroadcast), encoded(note));
        return;
    }
    case MSG(DeleteMessageRequest): {
        DeleteMessageRequest req;
        if (!req.decode(r)) return;
        PeerChannel* c = world_.find_channel(req.channel_id);
        TextMessageBroadcast* m = world_.find_message(req.channel_id, req.message_id);
        // Moderators delete others' messages with Delete or Manage Messages.
        const uint64_t moderates = permission_bit(Permission::DeleteMessages) |
                                   permission_bit(Permission::ManageMessages) | permission_bit(Permission::Administrator);
        // Three ways lead past this: being the author, the admin flag, or any one of the
        // permissions gathered above. A refusal gets no answer.
        if (!c || !m || (m->author_id != me.id && !me.admin && !(permissions_of(me) & moderates))) return;
        // m points into this vector, so it must not be used after the erase; the code below takes
        // the id from the request. c stays good, since only its messages change.
        c->messages.erase(std::remove_if(c->messages.begin(), c->messages.end(),
                                         [&](const TextMessageBroadcast& x) { return x.message_id == req.message_id; }),
                          c->messages.end());
        ChannelChange change;
        change.kind = ChannelChange::Deletion;
        change.message_id = req.message_id;
        change.at = wall_ms();
        world_.add_change(*c, std::move(change));
        MessageDeletedBroadcast note;
        note.channel_id = req.channel_id;
        note.message_id = req.message_id;
        broadcast_to_readers(*c, MSG(MessageDeletedBroadcast), encoded(note));
        return;
    }
    case MSG(AddReactionRequest):
    case MSG(RemoveReactionRequest): {
        AddReactionRequest req;  // one layout for both
        // The emoji is taken as any text of 1 to 64 bytes; whether it is an emoji is not checked.
        if (!req.decode(r) || req.emoji.empty() || req.emoji.size() > MAX_EMOJI_BYTES) return;
        const bool add = type == MSG(AddReactionRequest);
        // The request names no channel: the message id is unique across channels.
        for (auto& c : world_.channels) {
            auto it = std::find_if(c.messages.begin(), c.messages.end(),
                                   [&](const TextMessageBroadcast& m) { return m.message_id == req.message_id; });
            if (it == c.messages.end()) continue;
            // A false result ends the request here, with neither a change record nor a broadcast.
            if (!apply_reaction(*it, req.emoji, me.id, add)) return;
            ChannelChange change;
            change.kind = add ? ChannelChange::ReactionAdded : ChannelChange::ReactionRemoved;
            change.message_id = req.message_id;
            // For reactions the text field of the change holds the emoji, and user_id says whose
            // reaction it was.
            change.text = req.emoji;
            change.user_id = me.id;
            change.at = wall_ms();
            world_.add_change(c, std::move(change));
            ReactionBroadcast note;
            note.message_id = req.message_id;
            note.channel_id = c.info.id;
            note.emoji = req.emoji;
            note.user_id = me.id;
            note.username = me.name;
            note.added = add;
            broadcast_to_readers(c, MSG(ReactionBroadcast), encoded(note));
            return;
        }
        // No channel holds the message, perhaps because it was deleted meanwhile; the request ends
        // without an answer.
        return;
    }

    // ---- channel settings ----
    case MSG(ChannelUpdateRequest): {
        ChannelUpdateRequest req;
        if (!req.decode(r)) return;
        ChannelUpdateResponse res;
        PeerChannel* c = world_.find_channel(req.channel_id);
        // The null test comes first because the next check reads the channel. All checks come
        // before the first assignment, so a refused request changes none of the fields.
        if (!c) {
            res.error = "Unknown channel";
        } else if (!me.admin && c->info.owner_id != me.id) {
            res.error = "Permission denied";
        } else if (req.name.size() > 100 || req.topic.size() > 1024) {
            res.error = "Too long";
        } else {
            // An empty name means that it stays as it is, so a client can change one field without
            // sending the others.
            if (!req.name.empty()) c->info.name = req.name;
            // The marker for no change is needed because 0 already means public; any other value
            // makes the channel private.
            if (req.is_private != ChannelUpdateRequest::PRIVACY_UNCHANGED) c->info.is_private = req.is_private != 0;
            // Empty text already means no change to the topic, so removing it takes a marker of
            // its own. It has to be tested first, or the marker would be stored as the topic.
            if (req.topic == ChannelUpdateRequest::TOPIC_REMOVE) c->info.topic.clear();
            else if (!req.topic.empty()) c->info.topic = req.topic;
            if (req.slowmode_seconds != ChannelUpdateRequest::VALUE_UNCHANGED) c->info.slowmode_seconds = req.slowmode_seconds;
            res.success = true;
            // The new lists go out before the response below, so they already show the change when
            // the requester reads that it succeeded.
            push_channel_lists(&s);
        }
        send_to(s, MSG(ChannelUpdateResponse), encoded(res));
        return;
    }
    default:
        // Images come after this function's own cases and the composer last. The composer's result
        // is not looked at, since there is no further handler to try.
        if (handle_images(s, me, type, r)) return;
        handle_composer(s, me, type, r);
        return;
    }
}

}  // namespace zenth::peer
