// The server's side of direct messages: the conversation list (with each member's wrapped group key
// and its own pins), opening a one-to-one conversation or creating a group, sending (delivered to
// every member's sessions, the sender's included), acknowledgements with redelivery of what was not
// acknowledged at the next login, read positions broadcast to the members (only to the reader's own
// sessions while his "dm_read_receipts" setting is "0"), and a switch that refuses every open. Runs
// with TestServer::mutex_ held. The server never opens a message.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

constexpr size_t MAX_CONVERSATIONS = 1000;
constexpr size_t MAX_MEMBERS = 25;
constexpr size_t MAX_CIPHERTEXT_BYTES = 64 * 1024;
// Beyond this the oldest message of the conversation is dropped.
constexpr size_t MAX_MESSAGES_PER_CONVERSATION = 10000;

bool is_member(const PeerConversation& c, uint32_t user_id) {
    return std::find(c.members.begin(), c.members.end(), user_id) != c.members.end();
}

// The account setting "dm_read_receipts": "0" is off; any other value, or none, is on.
bool sends_read_receipts(const PeerUser& u) {
    // A user who has not stored the setting counts as having receipts on.
    auto it = u.settings.find("dm_read_receipts");
    return it == u.settings.end() || it->second != "0";
}

// The conversation as one member sees it: its own wrapped key and its own pin.
DmConversation view_for(const ServerWorld& w, const PeerConversation& c, uint32_t user_id) {
    DmConversation out;
    out.conversation_id = c.id;
    out.member_ids = c.members;
    for (uint32_t id : c.members) {
        auto u = w.users.find(id);
        // A name is added even for a member whose account is gone, as an empty string. Names and
        // ids are matched by position, so skipping one would shift all names after it.
        out.member_names.push_back(u == w.users.end() ? std::string() : u->second.name);
    }
    out.is_group = c.is_group;
    auto key = c.wrapped_keys.find(user_id);
    // A member without a stored key gets the field's default. That is the case in one-to-one
    // conversations, where OpenDmRequest stores no keys.
    if (key != c.wrapped_keys.end()) out.wrapped_key = key->second;
    out.owner_id = c.owner_id;
    out.pinned = c.pinned_by.contains(user_id);
    return out;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// The list is built for one user at a time because his key and pins differ from those of the other
// members.
void TestServer::push_dm_list(uint32_t user_id) {
    DmListResponse list;
    for (const PeerConversation& c : world_.conversations)
        if (is_member(c, user_id)) list.conversations.push_back(view_for(world_, c, user_id));
    send_to_user(user_id, MSG(DmListResponse), encoded(list));
}

// Sends to the one session given, not to all of the user's sessions. Nothing is marked as
// acknowledged here, so the same messages come again at a later login until the client confirms
// them.
void TestServer::redeliver_dms(Session& s, const PeerUser& u) {
    auto pending = world_.unacked_dms.find(u.id);
    if (pending == world_.unacked_dms.end() || pending->second.empty()) return;
    DmMessageBatchBroadcast batch;
    for (const PeerConversation& c : world_.conversations)
        for (const DmMessageBroadcast& m : c.messages)
            if (pending->second.contains(m.message_id)) batch.messages.push_back(m);
    // The messages were gathered one conversation after another, while ids are counted across all
    // of them. Ids 5 and 9 from one and 7 from the next arrive as 5, 9, 7 and are sent as 5, 7, 9.
    std::sort(batch.messages.begin(), batch.messages.end(),
              [](const DmMessageBroadcast& a, const DmMessageBroadcast& b) { return a.message_id < b.message_id; });
    // The batch can be empty although ids are pending, when the messages were already dropped by
    // the limit per conversation.
    if (!batch.messages.empty()) send_to(s, MSG(DmMessageBatchBroadcast), encoded(batch));
}

// handle_dm_view gets the first look, and a true result ends the matter. Apart from opening a
// conversation, requests that fail a check here are dropped without an answer.
void TestServer::handle_dm(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    if (handle_dm_view(s, me, type, r)) return;
    switch (type) {
    case MSG(DmListRequest): {
        DmListResponse list;
        for (const PeerConversation& c : world_.conversations)
            if (is_member(c, me.id)) list.conversations.push_back(view_for(world_, c, me.id));
        send_to(s, MSG(DmListResponse), encoded(list));
        return;
    }
    case MSG(OpenDmRequest): {
        OpenDmRequest req;
        if (!req.decode(r)) return;
        OpenDmResponse res;
        res.member_ids = req.member_ids;
        std::vector<uint32_t> others;
        // Leaves out the sender, unknown users and repeats. If user 1 sends 1, 2, 2, 3, the others
        // are 2 and 3 and a group is made; if he sends 1, 2, 2, only 2 is left and it is a
        // one-to-one conversation.
        for (uint32_t id : req.member_ids)
            if (id != me.id && world_.find_user(id) && std::find(others.begin(), others.end(), id) == others.end())
                others.push_back(id);
        const bool group = others.size() > 1;
        // For a group there must be one key per id as sent, before the filtering above. The loop
        // that stores the keys relies on this when it uses one index for both lists.
        if (refuse_open_dm_ || others.empty() || others.size() > MAX_MEMBERS ||
            world_.conversations.size() >= MAX_CONVERSATIONS ||
            (group && req.wrapped_keys.size() != req.member_ids.size())) {
            res.error = refuse_open_dm_ ? "Direct messages are disabled" : "Cannot open this conversation";
            send_to(s, MSG(OpenDmResponse), encoded(res));
            return;
        }
        PeerConversation* c = nullptr;
        // An existing one-to-one conversation is reused, so two users share one however often
        // either opens it. A group is created anew each time, even with the same members.
        if (!group) {
            for (PeerConversation& existing : world_.conversations)
                if (!existing.is_group && existing.members.size() == 2 && is_member(existing, me.id) &&
                    is_member(existing, others[0]))
                    c = &existing;
        }
        if (c == nullptr) {
            PeerConversation fresh;
            fresh.id = world_.next_conversation_id++;
            fresh.members.push_back(me.id);
            fresh.members.insert(fresh.members.end(), others.begin(), others.end());
            fresh.is_group = group;
            if (group) {
                fresh.owner_id = me.id;
                // Keys are paired with the ids of the request and not with the filtered list,
                // whose positions may differ. An empty key is not stored.
                for (size_t i = 0; i < req.member_ids.size(); ++i)
                    if (!req.wrapped_keys[i].empty()) fresh.wrapped_keys[req.member_ids[i]] = req.wrapped_keys[i];
            }
            world_.conversations.push_back(std::move(fresh));
            // The pointer is taken from the container, since fresh has been moved from.
            c = &world_.conversations.back();
        }
        res.success = true;
        res.conversation_id = c->id;
        // On success the ids echoed from the request are replaced by the real members, with the
        // sender included and the repeats gone.
        res.member_ids = c->members;
        send_to(s, MSG(OpenDmResponse), encoded(res));
        // Every member learns of the conversation without asking.
        for (uint32_t id : c->members) push_dm_list(id);
        return;
    }
    case MSG(SendDmRequest): {
        SendDmRequest req;
        if (!req.decode(r)) return;
        PeerConversation* c = world_.find_conversation(req.conversation_id);
        if (!c || !is_member(*c, me.id) || req.ciphertext.empty() || req.ciphertext.size() > MAX_CIPHERTEXT_BYTES)
            return;
        DmMessageBroadcast m;
        m.conversation_id = c->id;
        m.message_id = world_.next_message_id++;
        m.sender_id = me.id;
        m.sender_name = me.name;
        m.ciphertext = std::move(req.ciphertext);
        m.sent_at = req.sent_at;
        m.reply_to_id = req.reply_to_id;
        // Comes before the message is stored and encoded, so the live delivery and a later
        // redelivery both carry the files.
        attach_dm_files(m, me.id, req.attachment_ids);
        c->messages.push_back(m);
        if (c->messages.size() > MAX_MESSAGES_PER_CONVERSATION) c->messages.pop_front();
        const ByteWriter payload = encoded(m);
        for (uint32_t id : c->members) {
            // Noted for each member before sending, so a member who is offline still gets the
            // message at his next login. The sender has to acknowledge his own message as well.
            world_.unacked_dms[id].insert(m.message_id);
            send_to_user(id, MSG(DmMessageBroadcast), payload);
        }
        return;
    }
    case MSG(DmAckRequest): {
        DmAckRequest req;
        if (!req.decode(r)) return;
        auto pending = world_.unacked_dms.find(me.id);
        // Only an id that was pending for this user counts. A repeated or invented acknowledgement
        // erases nothing and leaves dm_acks as it is.
        if (pending != world_.unacked_dms.end() && pending->second.erase(req.message_id) != 0)
            world_.dm_acks.insert({me.id, req.message_id});
        return;
    }
    case MSG(DmReadRequest): {
        DmReadRequest req;
        if (!req.decode(r)) return;
        PeerConversation* c = world_.find_conversation(req.conversation_id);
        if (!c || !is_member(*c, me.id)) return;
        // A member without a position starts at 0, and the position only moves forward: after 40,
        // a request with 35 or 40 is ignored and nothing is broadcast.
        uint64_t& position = c->read_positions[me.id];
        if (req.last_read_id <= position) return;
        position = req.last_read_id;
        // A user who turned read receipts off keeps his position (his own sessions still learn it),
        // but no other member is told how far he read.
        const bool receipts = sends_read_receipts(me);
        const ByteWriter payload = encoded(DmReadBroadcast{c->id, me.id, position});
        for (uint32_t id : c->members)
            if (receipts || id == me.id) send_to_user(id, MSG(DmReadBroadcast), payload);
        return;
    }
    case MSG(PinDmRequest): {
        PinDmRequest req;
        if (!req.decode(r)) return;
        PeerConversation* c = world_.find_conversation(req.conversation_id);
        if (!c || !is_member(*c, me.id)) return;
        // The pin belongs to this member alone, so only his own list is sent again.
        if (req.pinned) c->pinned_by.insert(me.id);
        else c->pinned_by.erase(me.id);
        push_dm_list(me.id);
        return;
    }
    default:
        return;
    }
}

// Copies all conversations under the lock, so the caller's copy does not change as new messages
// arrive.
std::vector<PeerConversation> TestServer::conversations() const {
    std::lock_guard lock(mutex_);
    return world_.conversations;
}

// True once the user has confirmed a message that was waiting for him; having merely been sent it
// is not enough.
bool TestServer::dm_acknowledged(uint32_t user_id, uint64_t message_id) const {
    std::lock_guard lock(mutex_);
    return world_.dm_acks.contains({user_id, message_id});
}

}  // namespace zenth::peer
