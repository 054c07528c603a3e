// App: end-to-end direct-message sessions, once per frame.
//
// Opens the queued direct messages and direct-message thread messages with their conversation keys,
// stores, notifies and acknowledges the direct messages, reports the read position of the open
// conversation, derives the keys of two-person conversations, asks for missing public keys, announces
// new sessions, unwraps the keys of encrypted channels and mirrors the conversation list into the
// history database. With empty queues it costs a few size checks and one scan of the conversation list.
//
// A message is stored and acknowledged only once it could be opened with a key, or could never be
// (no ciphertext, a box that does not open). While the own identity key is missing a message is shown
// with a placeholder but neither stored nor acknowledged, so the server delivers it again at the next
// login, when the key is there.
//
// A box that does not open usually means the sender has a new identity key (a new device) that this
// client does not use yet: the sender's key is asked for again, so a changed key reaches the key pins
// (and the conversation's key-change banner) at once. The message is acknowledged (delivered) and
// stored with the placeholder and the never-opened mark, and kept sealed: in memory and, beside its
// row, in the account's history, from which every login of the account takes it back (the server no
// longer holds it). It is opened again once the conversation's key changes, when the stored copy
// takes the opened text; until then it is never reported as read.
#include <algorithm>
#include <cstdio>

#include "client/app/app.hpp"
#include "client/state/dm_keys.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr const char* NO_KEY_TEXT = "[no key available]";
constexpr const char* DECRYPTION_FAILED_TEXT = "[decryption failed]";
constexpr int64_t KEY_REQUEST_INTERVAL_MS = 2000;
// A sender whose messages do not open is asked for at most this often, however many arrive.
constexpr int64_t SENDER_KEY_REQUEST_INTERVAL_MS = 5000;

template <class Message>
void send_message(NetworkClient* net, MessageType type, const Message& message) {
    if (net) net->send(type, message);
}

const DmConversation* find_conversation(const AppState& s, uint64_t id) {
    for (const DmConversation& c : s.dm_conversations)
        if (c.conversation_id == id) return &c;
    return nullptr;
}

// Opens a box sealed with the conversation's associated data, or without any (older senders).
std::vector<uint8_t> open_dm_box(const std::vector<uint8_t>& key, const std::vector<uint8_t>& box,
                                 uint64_t conversation_id, uint32_t sender_id) {
    std::vector<uint8_t> plain = aead_open(key, box, dm_message_aad(conversation_id, sender_id));
    if (plain.empty()) plain = aead_open(key, box, std::string());
    return plain;
}


// The local copy the conversation view adds when the user sends (id 0, own sender, the request's
// send time), which the server's copy replaces.
DmMessage* find_local_copy(AppState& s, const DmMessage& server_copy) {
    auto it = s.dm_messages.find(server_copy.conversation_id);
    if (it == s.dm_messages.end()) return nullptr;
    for (DmMessage& m : it->second)
        if (m.message_id == 0 && m.sender_id == server_copy.sender_id && m.timestamp == server_copy.timestamp)
            return &m;
    return nullptr;
}

// A message that never opened carries the mark (and the placeholder in place of its text): one kept
// sealed, one whose sealed copy the store's bounds dropped, or one restored from the history as it
// was stored. Opening it later clears the mark.
bool never_opened(const DmMessage& m) { return m.message_id != 0 && m.unopened; }

// The read position to report for a conversation: its newest message, except that a message that
// never opened is never reported as read. Walking back from the newest, such a message pushes the
// position below itself until a message from someone else that did open is found above it (the
// newest message someone else sent that the user could read; what lies below it counts as seen).
// In the common case (the newest message opened and is someone else's) it looks at one message.
// Messages newer than `shown_through` were not shown to the reader and are passed over.
uint64_t readable_position(const AppState& s, const std::deque<DmMessage>& list, uint64_t shown_through) {
    uint64_t position = 0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->message_id > shown_through) continue;
        if (never_opened(*it)) {
            position = 0;
            continue;
        }
        if (position == 0) position = it->message_id;
        if (it->sender_id != s.own_user_id) break;
    }
    return position;
}

// The newest loaded message of the conversation that the reader was shown, `through` being the
// newest the conversation view noted in view (dm_shown_through): newer ones, such as those counted
// on the "new messages" pill while the reader is scrolled up, are passed over. 0 when none was
// shown, or when the newest shown entry is a local copy that the server has not numbered yet.
uint64_t newest_shown(const std::deque<DmMessage>& list, uint64_t through) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->message_id <= through) return it->message_id;
    return 0;
}

// What a kept sealed message holds in memory, near enough: the box and the other variable fields.
size_t held_bytes(const DmMessageBroadcast& m) {
    size_t bytes = sizeof(m) + m.ciphertext.size() + m.sender_name.size();
    for (const MessageAttachment& a : m.attachments)
        bytes += sizeof(a) + a.mime_type.size() + a.file_name.size() + a.thumbnail.size();
    for (const MessageReaction& r : m.reactions) bytes += sizeof(r) + r.emoji.size() + 4 * r.user_ids.size();
    return bytes;
}

// Keeps a message that did not open, dropping the oldest kept ones while the store holds more than
// MAX_SEALED_DM_MESSAGES or MAX_SEALED_DM_BYTES. One larger than the byte bound on its own is not
// kept, nor one kept already. A dropped message only loses its chance to open: it still shows the
// placeholder and its mark, so the read position never passes it. The ids of the messages that
// were kept before and are dropped now, for the history to drop their boxes too.
std::vector<uint64_t> keep_sealed(std::vector<SealedDmMessage>& store, SealedDmMessage sealed) {
    if (held_bytes(sealed.message) > MAX_SEALED_DM_BYTES) return {};
    for (const SealedDmMessage& kept : store)
        if (kept.message.message_id == sealed.message.message_id) return {};
    store.push_back(std::move(sealed));
    size_t total = 0;
    for (const SealedDmMessage& m : store) total += held_bytes(m.message);
    size_t dropped = 0;
    std::vector<uint64_t> ids;
    while (store.size() - dropped > MAX_SEALED_DM_MESSAGES || total > MAX_SEALED_DM_BYTES) {
        ids.push_back(store[dropped].message.message_id);
        total -= held_bytes(store[dropped++].message);
    }
    store.erase(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(dropped));
    return ids;
}

bool is_kept_sealed(const std::vector<SealedDmMessage>& store, uint64_t message_id) {
    return std::any_of(store.begin(), store.end(),
                       [&](const SealedDmMessage& m) { return m.message.message_id == message_id; });
}

}  // namespace

void App::ask_for_sender_key(uint32_t sender_id, const std::string& sender_name) {
    AppState& s = state;
    if (sender_id == 0 || sender_id == s.own_user_id) return;
    const int64_t now = wall_now();
    auto asked = sender_key_requests_ms.find(sender_id);
    if (asked != sender_key_requests_ms.end() && now - asked->second < SENDER_KEY_REQUEST_INTERVAL_MS) return;
    sender_key_requests_ms[sender_id] = now;
    std::fprintf(stderr, "[App] A direct message from %s did not open; asking the server for their key\n",
                 sender_name.c_str());
    send_message(net.get(), MessageType::PublicKeyRequest, PublicKeyRequest{sender_id});
}

// Messages kept sealed are tried again with their conversation's key once it differs from the key
// they failed with. One that opens takes its text in the list, the notification list, the previews
// of replies to it and the history database.
void App::open_sealed_dm_messages() {
    AppState& s = state;
    std::erase_if(s.sealed_dm_messages, [&](SealedDmMessage& sealed) {
        const DmMessageBroadcast& m = sealed.message;
        const std::vector<uint8_t>* key = kept_dm_conversation_key(s, m.conversation_id);
        if (key == nullptr || *key == sealed.tried_key) return false;
        const std::vector<uint8_t> plain = open_dm_box(*key, m.ciphertext, m.conversation_id, m.sender_id);
        if (plain.empty()) {
            sealed.tried_key = *key;
            return false;
        }
        const std::string text(plain.begin(), plain.end());
        for (const MessageAttachment& a : m.attachments)
            if (a.is_encrypted) s.media_cache.set_media_key(a.media_id, *key);
        auto loaded = s.dm_messages.find(m.conversation_id);
        if (loaded != s.dm_messages.end()) {
            for (DmMessage& d : loaded->second) {
                if (d.message_id == m.message_id) {
                    d.content = text;
                    d.unopened = false;
                    // A copy taken back from the history after a reconnect has no files; the
                    // message on screen still has them.
                    for (const MessageAttachment& a : d.attachments)
                        if (a.is_encrypted) s.media_cache.set_media_key(a.media_id, *key);
                    s.dm_message_views.erase(d.message_id);  // drawn again from the new text
                } else if (d.reply_to_id != 0 && d.reply_to_id == m.message_id) {
                    d.reply_text = utf8_prefix(text, DM_REPLY_PREVIEW_BYTES);
                    s.dm_message_views.erase(d.message_id);
                }
            }
        }
        for (NotificationItem& n : s.notifications)
            if (n.dm_message_id == m.message_id) n.text = utf8_prefix(text, NOTIFICATION_PREVIEW_BYTES);
        dm_history.store_opened(m.conversation_id, m.message_id, text);
        s.dm_read_checked.erase(m.conversation_id);  // the read position may now pass it
        return true;
    });
}

void App::update_e2e_sessions() {
    AppState& s = state;
    const bool have_identity = !s.identity_keys.private_key.empty();

    // 1. Queued direct messages, in arrival order. More than one message is stored in one transaction.
    if (!s.pending_dm_messages.empty()) {
        std::vector<DmMessageBroadcast> queued = std::move(s.pending_dm_messages);
        s.pending_dm_messages.clear();
        std::vector<DmMessageBroadcast> waiting;
        std::vector<DmMessage> to_store;
        std::vector<uint64_t> acks;
        // Messages kept sealed in this step, and those the store's bounds dropped to make room.
        std::vector<const DmMessageBroadcast*> sealed_now;
        std::vector<uint64_t> sealed_dropped;
        for (DmMessageBroadcast& m : queued) {
            const std::vector<uint8_t>* key = have_identity ? kept_dm_conversation_key(s, m.conversation_id) : nullptr;
            if (key == nullptr && have_identity) {
                waiting.push_back(std::move(m));
                continue;
            }
            DmMessage message;
            message.message_id = m.message_id;
            message.conversation_id = m.conversation_id;
            message.sender_id = m.sender_id;
            message.sender_username = m.sender_name;
            message.timestamp = m.sent_at;
            message.reply_to_id = m.reply_to_id;
            message.attachments = m.attachments;
            message.reactions = m.reactions;
            bool opened = true;
            if (key == nullptr || m.ciphertext.empty()) {
                message.content = NO_KEY_TEXT;
            } else {
                std::vector<uint8_t> plain = open_dm_box(*key, m.ciphertext, m.conversation_id, m.sender_id);
                opened = !plain.empty();
                message.content = opened ? std::string(plain.begin(), plain.end()) : std::string(DECRYPTION_FAILED_TEXT);
                message.unopened = !opened;
            }
            // Files of a conversation are sealed with the conversation key itself. A box that did not
            // open says nothing about that key, so its files get one only when it opens.
            if (key != nullptr && opened) {
                for (const MessageAttachment& a : m.attachments)
                    if (a.is_encrypted) s.media_cache.set_media_key(a.media_id, *key);
            }
            if (message.reply_to_id != 0) {
                auto loaded = s.dm_messages.find(message.conversation_id);
                if (loaded != s.dm_messages.end()) {
                    for (const DmMessage& parent : loaded->second) {
                        if (parent.message_id == message.reply_to_id ||
                            static_cast<uint64_t>(parent.timestamp) == message.reply_to_id) {
                            message.reply_sender = parent.sender_username;
                            message.reply_text = utf8_prefix(parent.content, DM_REPLY_PREVIEW_BYTES);
                            break;
                        }
                    }
                }
            }

            const bool own = message.sender_id == s.own_user_id;
            DmMessage* local = own && key != nullptr ? find_local_copy(s, message) : nullptr;
            if (local != nullptr) {
                // Keeps its place in the list and its reply preview when the server's has none.
                if (message.reply_sender.empty()) {
                    message.reply_sender = local->reply_sender;
                    message.reply_text = local->reply_text;
                }
                *local = message;
            } else {
                s.append_dm_message(message);
            }

            const bool visible = message.conversation_id == s.open_dm_id && !s.show_friends && s.window_in_view;
            if (!visible && !own) {
                ++s.dm_unread_counts[message.conversation_id];
                NotificationItem n;
                n.dm_message_id = message.message_id;
                n.conversation_id = message.conversation_id;
                n.author_id = message.sender_id;
                n.author_name = message.sender_username;
                n.text = utf8_prefix(message.content, NOTIFICATION_PREVIEW_BYTES);
                n.timestamp = message.timestamp;
                s.push_notification(std::move(n));
                const bool quiet =
                    s.muted_dms.contains(message.conversation_id) || s.own_presence == 2 || !config.notify_dms;
                if (!quiet) {
                    // A snooze silences the tone only; the notice still goes to the list and tray.
                    if (config.notification_sounds && !(s.notifications_snoozed_until > wall_now()))
                        notification_sounds.play(0, config.notification_volume);
                    if (!focused && config.balloon_notifications && tray.active)
                        tray.notify("DM from " + message.sender_username,
                                    utf8_prefix(message.content, NOTIFICATION_PREVIEW_BYTES));
                }
            }

            // Without the identity key the message is only shown: the server keeps it for a later login.
            if (key == nullptr) continue;
            if (!opened && message.message_id != 0) {
                ask_for_sender_key(m.sender_id, m.sender_name);
                sealed_now.push_back(&m);
                std::vector<uint64_t> dropped = keep_sealed(s.sealed_dm_messages, SealedDmMessage{m, *key});
                sealed_dropped.insert(sealed_dropped.end(), dropped.begin(), dropped.end());
            }
            if (message.message_id != 0) acks.push_back(message.message_id);
            if (local != nullptr) dm_history.replace_local_copy(message);
            else to_store.push_back(std::move(message));
        }
        // Stored in one transaction, then acknowledged: the server keeps what is not acknowledged.
        if (!to_store.empty()) {
            const size_t stored = dm_history.store_messages(to_store);
            if (dm_history.is_open() && stored != to_store.size())
                std::fprintf(stderr, "[App] %zu of %zu direct messages were not stored\n", to_store.size() - stored,
                             to_store.size());
        }
        // The boxes beside the stored rows, within the same bounds as the store in memory: the server
        // drops what is acknowledged, so the history is the only copy that outlives the session.
        for (uint64_t id : sealed_dropped) dm_history.drop_sealed_box(id);
        for (const DmMessageBroadcast* m : sealed_now)
            if (is_kept_sealed(s.sealed_dm_messages, m->message_id))
                dm_history.keep_sealed_box(m->conversation_id, m->message_id, m->ciphertext);
        for (uint64_t id : acks) send_message(net.get(), MessageType::DmAckRequest, DmAckRequest{id});
        // Anything queued while this ran (nothing today) stays behind the waiting ones.
        waiting.insert(waiting.end(), std::make_move_iterator(s.pending_dm_messages.begin()),
                       std::make_move_iterator(s.pending_dm_messages.end()));
        s.pending_dm_messages = std::move(waiting);
    }

    // 2. Queued thread messages. One that does not open is tried again only once its conversation's
    // key has changed, not every frame.
    if (!s.pending_dm_thread_messages.empty()) {
        std::vector<DmThreadMessageBroadcast> queued = std::move(s.pending_dm_thread_messages);
        s.pending_dm_thread_messages.clear();
        std::vector<DmThreadMessageBroadcast> waiting;
        std::unordered_map<uint64_t, std::vector<uint8_t>> still_failing;
        for (DmThreadMessageBroadcast& t : queued) {
            auto key = s.dm_keys.find(t.conversation_id);
            if (key == s.dm_keys.end() || key->second.empty()) {
                waiting.push_back(std::move(t));
                continue;
            }
            auto tried = failed_thread_keys.find(t.message_id);
            if (tried != failed_thread_keys.end() && tried->second == key->second) {
                still_failing.insert(*tried);
                waiting.push_back(std::move(t));
                continue;
            }
            std::vector<uint8_t> plain;
            if (!t.encrypted_text.empty()) {
                plain = open_dm_box(key->second, t.encrypted_text, t.conversation_id, t.author_id);
                if (plain.empty()) {
                    still_failing[t.message_id] = key->second;
                    waiting.push_back(std::move(t));
                    continue;
                }
            }
            if (t.thread_id != s.open_dm_thread_id) continue;
            auto& list = s.dm_thread_messages;
            const bool present = std::any_of(list.begin(), list.end(), [&](const DmThreadMessage& d) {
                return d.message_id != 0 && d.message_id == t.message_id;
            });
            if (present) continue;
            DmThreadMessage opened{t.message_id, t.thread_id,  t.author_id, t.author_name,
                                   std::string(plain.begin(), plain.end()), t.timestamp, t.extra_a};
            // The server's copy of an own message replaces the local copy added on sending.
            auto local = std::find_if(list.begin(), list.end(), [&](const DmThreadMessage& d) {
                return d.message_id == 0 && d.thread_id == opened.thread_id && d.author_id == opened.author_id &&
                       d.text == opened.text;
            });
            if (t.author_id == s.own_user_id && local != list.end()) *local = std::move(opened);
            else list.push_back(std::move(opened));
        }
        failed_thread_keys = std::move(still_failing);
        waiting.insert(waiting.end(), std::make_move_iterator(s.pending_dm_thread_messages.begin()),
                       std::make_move_iterator(s.pending_dm_thread_messages.end()));
        s.pending_dm_thread_messages = std::move(waiting);
    } else if (!failed_thread_keys.empty()) {
        failed_thread_keys.clear();
    }

    // 3. Read position of the open conversation, once per newest message shown, and only while the
    //    user looks at the window: what arrives while away is reported once the window is back, and
    //    what arrives below the view (scrolled up) once the reader scrolls to it. The position never
    //    passes a message that did not open. A position held back by one is worked out again only
    //    once another message is shown or a kept one opens, not every frame.
    if (s.open_dm_id != 0 && !s.show_friends && s.window_in_view) {
        auto loaded = s.dm_messages.find(s.open_dm_id);
        if (loaded != s.dm_messages.end() && !loaded->second.empty()) {
            uint64_t& reported = s.dm_read_reported[s.open_dm_id];
            // The newest shown message is at most `through`: a frame that showed nothing past what
            // was reported walks no list.
            const uint64_t through = s.dm_shown_through(s.open_dm_id);
            const uint64_t newest = reported < through ? newest_shown(loaded->second, through) : 0;
            uint64_t& checked = s.dm_read_checked[s.open_dm_id];
            if (reported < newest && checked != newest) {
                checked = newest;
                const uint64_t position = readable_position(s, loaded->second, newest);
                if (reported < position) {
                    reported = position;
                    send_message(net.get(), MessageType::DmReadRequest, DmReadRequest{s.open_dm_id, position});
                }
            }
        }
    }

    // 4. Keys of two-person conversations whose peer key is known.
    if (have_identity) {
        for (const DmConversation& c : s.dm_conversations) {
            if (c.is_group || s.dm_keys.contains(c.conversation_id)) continue;
            std::vector<uint8_t> key = make_dm_conversation_key(s, c);
            if (key.empty()) continue;
            s.dm_keys[c.conversation_id] = std::move(key);
            s.dm_keys_established.push_back(c.conversation_id);
        }
    }

    // Messages that did not open, once their conversation has another key (the new key just derived).
    if (!s.sealed_dm_messages.empty() && have_identity) open_sealed_dm_messages();

    // 5. Public keys asked for by the handlers.
    if (!s.public_key_requests.empty()) {
        for (uint32_t id : s.public_key_requests)
            if (id != 0 && id != s.own_user_id && !s.user_keys.contains(id))
                send_message(net.get(), MessageType::PublicKeyRequest, PublicKeyRequest{id});
        s.public_key_requests.clear();
    }

    // 6. Notices of new sessions.
    if (!s.dm_keys_established.empty()) {
        for (uint64_t id : s.dm_keys_established) {
            std::string text = "E2E encryption established";
            if (const DmConversation* c = find_conversation(s, id)) {
                auto other = std::find_if(c->member_ids.begin(), c->member_ids.end(),
                                          [&](uint32_t m) { return m != s.own_user_id; });
                const size_t i = static_cast<size_t>(other - c->member_ids.begin());
                if (other != c->member_ids.end() && i < c->member_names.size() && !c->member_names[i].empty())
                    text = "E2E encryption established with " + c->member_names[i];
            }
            s.push_toast(text, 0.4f, 1.0f, 0.4f);
        }
        s.dm_keys_established.clear();
    }

    // 7. Keys the open conversation still lacks, one round per 2000 ms or per change of conversation.
    if (s.open_dm_id != 0 && !s.dm_keys.contains(s.open_dm_id)) {
        const int64_t now = wall_now();
        if (s.open_dm_id != last_key_request_conversation || now - last_key_request_ms > KEY_REQUEST_INTERVAL_MS) {
            const DmConversation* c = find_conversation(s, s.open_dm_id);
            if (c != nullptr && !c->is_group) {
                for (uint32_t member : c->member_ids) {
                    if (member == s.own_user_id || known_public_key(s, member) != nullptr) continue;
                    send_message(net.get(), MessageType::PublicKeyRequest, PublicKeyRequest{member});
                    last_key_request_ms = now;
                    last_key_request_conversation = s.open_dm_id;
                }
            }
        }
    }

    // 8. Keys of encrypted channels. An owner whose key is unknown is asked for at most every 2000 ms.
    if (!s.channels_needing_key.empty()) {
        const int64_t now = wall_now();
        std::erase_if(s.channels_needing_key, [&](uint32_t channel_id) {
            if (s.channel_keys.contains(channel_id)) return true;
            auto ch = std::find_if(s.channels.begin(), s.channels.end(),
                                   [&](const ChannelInfo& c) { return c.id == channel_id; });
            if (ch == s.channels.end() || ch->wrapped_key.empty()) return true;
            // The owner's own copy is wrapped for her own identity key.
            const std::vector<uint8_t>* owner_key = ch->owner_id != 0 && ch->owner_id == s.own_user_id
                                                        ? &s.identity_keys.public_key
                                                        : known_public_key(s, ch->owner_id);
            if (owner_key != nullptr && owner_key->empty()) owner_key = nullptr;
            if (owner_key != nullptr) {
                std::vector<uint8_t> key = unwrap_group_key(ch->wrapped_key, s.identity_keys.private_key, *owner_key);
                if (!key.empty()) {
                    s.channel_keys[channel_id] = std::move(key);
                    s.open_messages_held_without_key(channel_id);
                }
                return true;
            }
            if (ch->owner_id == 0) return true;
            if (ch->owner_id == s.own_user_id) return false;  // waits for the own identity key
            auto asked = owner_key_requests_ms.find(ch->owner_id);
            if (asked == owner_key_requests_ms.end() || now - asked->second > KEY_REQUEST_INTERVAL_MS) {
                send_message(net.get(), MessageType::PublicKeyRequest, PublicKeyRequest{ch->owner_id});
                owner_key_requests_ms[ch->owner_id] = now;
            }
            return false;
        });
    }

    // 9. The conversation list into the history, and the own group keys just made, sealed for the own
    // identity key so that only this account can open them again.
    if (s.connection_state == ConnectionState::LoggedIn && s.dm_conversations_changed) {
        s.dm_conversations_changed = false;
        const bool batch = s.dm_conversations.size() > 1 && dm_history.begin();
        for (const DmConversation& c : s.dm_conversations) dm_history.store_conversation(c);
        if (batch) dm_history.commit();
    }
    if (!s.dm_group_keys_created.empty() && have_identity) {
        for (uint64_t id : s.dm_group_keys_created) {
            auto key = s.dm_keys.find(id);
            if (key == s.dm_keys.end()) continue;
            const std::vector<uint8_t> wrapped =
                wrap_group_key(key->second, s.identity_keys.private_key, s.identity_keys.public_key);
            if (wrapped.empty() || !dm_history.store_own_group_key(id, wrapped))
                std::fprintf(stderr, "[App] The key of group conversation %llu could not be kept\n",
                             static_cast<unsigned long long>(id));
        }
        s.dm_group_keys_created.clear();
    }
}

// The messages of this account that never opened, with their boxes kept in the history, back into
// the sealed store (within its bounds), to be tried with the keys of this session.
void restore_sealed_dm_messages(AppState& s, DmHistory& history) {
    for (DmMessageBroadcast& m : history.load_sealed_messages())
        for (uint64_t id : keep_sealed(s.sealed_dm_messages, SealedDmMessage{std::move(m), {}}))
            history.drop_sealed_box(id);
}

// The group keys this account made, kept sealed for its own identity key, back into dm_keys.
void restore_own_group_keys(AppState& s, const DmHistory& history) {
    if (s.identity_keys.private_key.empty()) return;
    for (const auto& [conversation_id, wrapped] : history.load_own_group_keys()) {
        std::vector<uint8_t> key = unwrap_group_key(wrapped, s.identity_keys.private_key, s.identity_keys.public_key);
        if (key.empty()) {
            std::fprintf(stderr, "[App] The kept key of group conversation %llu does not open\n",
                         static_cast<unsigned long long>(conversation_id));
            continue;
        }
        s.dm_keys[conversation_id] = std::move(key);
    }
}

}  // namespace zenth::client
