// The server's side of what happens inside threads once they exist: edits, deletions, typing and
// reactions of channel-thread messages, the deletion of a channel thread, and threads of direct
// conversations (creation told to every member, lists per conversation, sealed messages relayed to
// every member's sessions, the sender's included, history pages, typing and removal). Creating and
// listing channel threads, their messages and history are in peer_handlers.cpp. Runs with
// TestServer::mutex_ held. The server never opens a direct-message thread text.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// These text limits count bytes, not characters: 2000 characters of two bytes each reach exactly
// 4000 and are still accepted.
constexpr size_t MAX_THREAD_TEXT_BYTES = 4000;
constexpr size_t MAX_THREAD_EMOJI_BYTES = 64;
constexpr size_t MAX_DM_THREAD_TITLE_BYTES = 127;
constexpr size_t MAX_DM_THREAD_CIPHERTEXT_BYTES = 64 * 1024;
constexpr size_t MAX_DM_THREADS = 1000;
constexpr size_t MAX_DM_THREAD_MESSAGES = 10000;
// Permission bits that let a user delete other users' thread messages.
constexpr uint64_t PERM_ADMINISTRATOR = 0x80000000ull;
constexpr uint64_t PERM_DELETE_MESSAGES = 0x40ull;

bool has_member(const PeerConversation& c, uint32_t user_id) {
    return std::find(c.members.begin(), c.members.end(), user_id) != c.members.end();
}

// The pointer leads into the thread's message list, so it must not be used after a message is
// removed from it. Null means the id is not there.
ThreadMessageBroadcast* find_thread_message(PeerThread& t, uint64_t message_id) {
    for (ThreadMessageBroadcast& m : t.messages)
        if (m.message_id == message_id) return &m;
    return nullptr;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Returns a copy of all threads with their messages, so a test can look at it after the lock is
// released.
std::vector<PeerThread> TestServer::threads() const {
    std::lock_guard lock(mutex_);
    return world_.threads;
}

std::vector<PeerDmThread> TestServer::dm_threads() const {
    std::lock_guard lock(mutex_);
    return world_.dm_threads;
}

// True means the type was handled here, even when the request was malformed or refused. Refusals
// are mostly silent; creating a direct-message thread is the case that answers with an error text.
bool TestServer::handle_threads(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    // ---- channel threads ----
    case MSG(EditThreadMessageRequest): {
        EditThreadMessageRequest req;
        if (!req.decode(r) || req.text.empty() || req.text.size() > MAX_THREAD_TEXT_BYTES) return true;
        PeerThread* t = world_.find_thread(req.thread_id);
        ThreadMessageBroadcast* m = t ? find_thread_message(*t, req.message_id) : nullptr;
        // Only the author may edit; the permission bits that allow deletion do not help here. A
        // null message covers an unknown thread as well as an unknown message.
        if (!m || m->author_id != me.id) return true;
        const int64_t now = wall_ms();
        // The window is in seconds and the timestamps in milliseconds, and 0 means no limit. With
        // 900 seconds the bound is 900000 ms: an edit at exactly that age passes, one a
        // millisecond later is dropped. Widening before the multiplication keeps large windows
        // from overflowing.
        if (options_.edit_window_seconds != 0 && now - m->timestamp > int64_t{options_.edit_window_seconds} * 1000)
            return true;
        // The stored timestamp is left alone, so a message keeps its place in history and its edit
        // window still runs from when it was sent. The edit time goes out only in the broadcast.
        m->text = req.text;
        m->edited = true;
        broadcast_to_readers(t->info.channel_id, MSG(ThreadMessageEditedBroadcast),
                             encoded(ThreadMessageEditedBroadcast{req.thread_id, req.message_id, req.text, now}));
        return true;
    }
    case MSG(DeleteThreadMessageRequest): {
        DeleteThreadMessageRequest req;
        if (!req.decode(r)) return true;
        PeerThread* t = world_.find_thread(req.thread_id);
        ThreadMessageBroadcast* m = t ? find_thread_message(*t, req.message_id) : nullptr;
        if (!m) return true;
        const bool may = m->author_id == me.id || (permissions_of(me) & (PERM_ADMINISTRATOR | PERM_DELETE_MESSAGES)) != 0;
        if (!may) return true;
        // This erase makes m invalid, which is why the right was worked out above and the
        // broadcast below takes its ids from the request.
        std::erase_if(t->messages, [&](const ThreadMessageBroadcast& x) { return x.message_id == req.message_id; });
        // The count is kept apart from the list, so it has to be lowered by hand. The test stops
        // it from going below zero.
        if (t->info.message_count > 0) --t->info.message_count;
        broadcast_to_readers(t->info.channel_id, MSG(ThreadMessageDeletedBroadcast),
                             encoded(ThreadMessageDeletedBroadcast{req.thread_id, req.message_id}));
        return true;
    }
    case MSG(AddThreadReactionRequest):
    case MSG(RemoveThreadReactionRequest): {
        AddThreadReactionRequest req;  // one layout for both
        if (!req.decode(r) || req.emoji.empty() || req.emoji.size() > MAX_THREAD_EMOJI_BYTES) return true;
        // The protocol has no broadcast for a thread reaction: it is kept on the stored message and
        // reaches readers with the next history page.
        PeerThread* t = world_.find_thread(req.thread_id);
        // The message type alone tells adding from removing, since both requests were decoded the
        // same way. An unknown thread or message is ignored.
        if (ThreadMessageBroadcast* m = t ? find_thread_message(*t, req.message_id) : nullptr)
            apply_reaction(*m, req.emoji, me.id, type == MSG(AddThreadReactionRequest));
        return true;
    }
    case MSG(ThreadTypingRequest): {
        ThreadTypingRequest req;
        // A failed decode and an unknown thread both end as null, so one test below covers them.
        const PeerThread* t = req.decode(r) ? world_.find_thread(req.thread_id) : nullptr;
        if (!t) return true;
        const ByteWriter note = encoded(ThreadTypingBroadcast{req.thread_id, me.id, me.name});
        // Goes through sessions rather than users. Sessions with user id 0 are skipped, as are all
        // sessions of the typing user, so their other devices get no note about themselves. The
        // rest must be able to read the thread's channel.
        for (auto& [id, other] : sessions_)
            if (other.user_id != 0 && other.user_id != me.id && channel_readable_by(t->info.channel_id, other.user_id))
                send_to(other, MSG(ThreadTypingBroadcast), note);
        return true;
    }
    case MSG(DeleteThreadRequest): {
        DeleteThreadRequest req;
        if (!req.decode(r)) return true;
        auto it = std::find_if(world_.threads.begin(), world_.threads.end(),
                               [&](const PeerThread& t) { return t.info.thread_id == req.thread_id; });
        if (it == world_.threads.end()) return true;
        // Allowed for the user recorded in the thread's info or for an administrator. The right to
        // delete messages is not enough to remove a whole thread.
        if (it->info.user_id != me.id && (permissions_of(me) & PERM_ADMINISTRATOR) == 0) return true;
        // Built before the erase because the iterator is dead afterwards, while the channel id is
        // still needed to choose the readers.
        const ThreadDeletedBroadcast note{it->info.thread_id, it->info.channel_id};
        world_.threads.erase(it);
        broadcast_to_readers(note.channel_id, MSG(ThreadDeletedBroadcast), encoded(note));
        return true;
    }

    // ---- threads of direct conversations ----
    case MSG(CreateDmThreadRequest): {
        CreateDmThreadRequest req;
        if (!req.decode(r)) return true;
        CreateDmThreadResponse res;
        PeerConversation* c = world_.find_conversation(req.conversation_id);
        const bool parent_known =
            c && std::any_of(c->messages.begin(), c->messages.end(),
                             [&](const DmMessageBroadcast& m) { return m.message_id == req.parent_message_id; });
        // A user outside the conversation gets the same error as for one that does not exist. This
        // comes before the parent message check, so outsiders cannot find out which message ids
        // are in it.
        if (!c || !has_member(*c, me.id)) {
            res.error = "Unknown conversation";
        } else if (!parent_known) {
            res.error = "Unknown message";
        } else if (req.title.empty() || req.title.size() > MAX_DM_THREAD_TITLE_BYTES) {
            res.error = "Invalid thread title";
        } else if (world_.dm_threads.size() >= MAX_DM_THREADS) {
            res.error = "Too many threads";
        } else {
            PeerDmThread t;
            // The id is taken only after every check has passed, so refused requests use none up.
            t.info.thread_id = world_.next_thread_id++;
            t.info.conversation_id = c->id;
            t.info.parent_message_id = req.parent_message_id;
            t.info.title = req.title;
            t.info.creator_id = me.id;
            t.info.creator_name = me.name;
            t.info.extra_a = wall_ms();
            res.success = true;
            // The info is copied into the answer before the thread is moved into the list on the
            // next line; after the move, t must not be read.
            res.thread = t.info;
            world_.dm_threads.push_back(std::move(t));
            // Every member is told: the creator's client opens it, the others list it.
            const ByteWriter payload = encoded(res);
            // The creator is one of the members and so gets the answer here. The return that
            // follows keeps them from receiving it a second time from the send below, which serves
            // only the errors.
            for (uint32_t id : c->members) send_to_user(id, MSG(CreateDmThreadResponse), payload);
            return true;
        }
        send_to(s, MSG(CreateDmThreadResponse), encoded(res));
        return true;
    }
    case MSG(DmThreadListRequest): {
        DmThreadListRequest req;
        if (!req.decode(r)) return true;
        DmThreadListResponse res;
        res.conversation_id = req.conversation_id;
        const PeerConversation* c = world_.find_conversation(req.conversation_id);
        // An unknown conversation and one the user is not in both give an empty list, just like a
        // conversation without threads.
        if (c && has_member(*c, me.id))
            for (const PeerDmThread& t : world_.dm_threads)
                if (t.info.conversation_id == c->id) res.threads.push_back(t.info);
        send_to(s, MSG(DmThreadListResponse), encoded(res));
        return true;
    }
    case MSG(SendDmThreadMessageRequest): {
        SendDmThreadMessageRequest req;
        // Empty and oversized texts are dropped without an answer. The limit of 65536 bytes
        // applies to the sealed text, the only form the server sees.
        if (!req.decode(r) || req.encrypted_text.empty() || req.encrypted_text.size() > MAX_DM_THREAD_CIPHERTEXT_BYTES)
            return true;
        PeerDmThread* t = world_.find_dm_thread(req.thread_id);
        PeerConversation* c = t ? world_.find_conversation(t->info.conversation_id) : nullptr;
        // A thread stores no members of its own, so the right to write is taken from its
        // conversation. An unknown thread leaves c null and stops here too.
        if (!c || !has_member(*c, me.id)) return true;
        // Ids, author and time are filled in by the server, not taken from the client. If the last
        // stored message is stamped 1000 and the clock reads 998, this one gets 1001.
        DmThreadMessageBroadcast m;
        m.thread_id = t->info.thread_id;
        m.conversation_id = c->id;
        m.message_id = world_.next_message_id++;
        m.author_id = me.id;
        m.author_name = me.name;
        m.encrypted_text = std::move(req.encrypted_text);
        // Strictly increasing within the thread, so that history pages split cleanly by time.
        m.timestamp = t->messages.empty() ? wall_ms() : std::max(wall_ms(), t->messages.back().timestamp + 1);
        // Stored as a copy because m is still needed for the payload below.
        t->messages.push_back(m);
        // The oldest message goes once the 10001st arrives. The new one is already at the back, so
        // it is never the one dropped.
        if (t->messages.size() > MAX_DM_THREAD_MESSAGES) t->messages.pop_front();
        const ByteWriter payload = encoded(m);
        for (uint32_t id : c->members) send_to_user(id, MSG(DmThreadMessageBroadcast), payload);
        return true;
    }
    case MSG(DmThreadHistoryRequest): {
        DmThreadHistoryRequest req;
        if (!req.decode(r)) return true;
        DmThreadHistoryResponse res;
        res.thread_id = req.thread_id;
        PeerDmThread* t = world_.find_dm_thread(req.thread_id);
        const PeerConversation* c = t ? world_.find_conversation(t->info.conversation_id) : nullptr;
        // The same membership rule as for sending. Others still get an answer with the thread id
        // they asked for, but with no messages in it.
        if (c && has_member(*c, me.id)) history_page(t->messages, req.before, req.limit, res.messages);
        send_to(s, MSG(DmThreadHistoryResponse), encoded(res));
        return true;
    }
    case MSG(DmThreadTypingRequest): {
        DmThreadTypingRequest req;
        if (!req.decode(r)) return true;
        PeerDmThread* t = world_.find_dm_thread(req.thread_id);
        const PeerConversation* c = t ? world_.find_conversation(t->info.conversation_id) : nullptr;
        if (!c || !has_member(*c, me.id)) return true;
        const ByteWriter note = encoded(DmThreadTypingBroadcast{req.thread_id, me.id, me.name});
        // Only members of the conversation are told. The typing user is left out by id, so none of
        // their own sessions gets the note.
        for (uint32_t id : c->members)
            if (id != me.id) send_to_user(id, MSG(DmThreadTypingBroadcast), note);
        return true;
    }
    case MSG(DeleteDmThreadRequest): {
        DeleteDmThreadRequest req;
        if (!req.decode(r)) return true;
        auto it = std::find_if(world_.dm_threads.begin(), world_.dm_threads.end(),
                               [&](const PeerDmThread& t) { return t.info.thread_id == req.thread_id; });
        // Only the creator can remove a thread of a direct conversation; unlike channel threads,
        // administrators have no say here.
        if (it == world_.dm_threads.end() || it->info.creator_id != me.id) return true;
        // The conversation and the note both read from the thread, so they have to be made before
        // it is erased.
        const PeerConversation* c = world_.find_conversation(it->info.conversation_id);
        const ByteWriter note = encoded(DmThreadRemovedBroadcast{it->info.thread_id, it->info.conversation_id});
        world_.dm_threads.erase(it);
        // If the conversation cannot be found the thread is still removed, but there is no member
        // list to announce it to.
        if (c)
            for (uint32_t id : c->members) send_to_user(id, MSG(DmThreadRemovedBroadcast), note);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace zenth::peer
