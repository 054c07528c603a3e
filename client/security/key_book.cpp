/*
 * Records which signing keys each user has used, which of them are trusted or verified, and what
 * went wrong with their messages, all in one map from user id to entry. Messages with a good
 * signature enter through observe_signed_message, failures through record_problem and unsigned
 * ones through note_unsigned_message, whose answer depends on the counts and times the first has
 * stored. set_trusted and set_verified carry the user's own decisions. These methods change only
 * memory and the dirty flag; save() writes the text that load() parses back. load() comes first,
 * since it sets the path and empties the book.
 */
#include "client/security/key_book.hpp"

#include <algorithm>
#include <cstdio>

#include "client/security/trust_file.hpp"

namespace zenth::client {

namespace {

using trust_file::parse_u64;

constexpr size_t KEY_SIZE = 32;
// One more than FLAGGED_UNSIGNED: the extra slot is the message that raises ManyUnsigned, and a
// full list then silences everything after it.
constexpr size_t MAX_PENDING_UNSIGNED = 6;
constexpr size_t FLAGGED_UNSIGNED = 5;
// Ids from here up have no usable order, so observe_signed_message remembers them one by one
// instead of comparing them with the largest id counted.
constexpr uint64_t LOCAL_ID_FLOOR = uint64_t{1} << 63;

// The pointer leads into entry.keys, so adding a key to the same user may invalidate it.
SigningKeyRecord* find_key(KeyBookUser& entry, const std::vector<uint8_t>& key) {
    for (SigningKeyRecord& r : entry.keys)
        if (r.key == key) return &r;
    return nullptr;
}

// Leaves dirty alone, which lets load() restore events without marking the book as changed;
// add_event is the variant for new events.
void push_event(KeyBookUser& entry, KeyEvent event) {
    entry.events.push_back(std::move(event));
    while (entry.events.size() > KEY_EVENTS_PER_USER) entry.events.pop_front();
}

// Numbers of a line from position `from`, all required.
bool numbers(const std::vector<std::string_view>& words, size_t from, size_t count, uint64_t* out) {
    // On failure some of `out` may already be filled, so callers must drop the line and not use
    // the numbers.
    if (words.size() < from + count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!parse_u64(words[from + i], out[i])) return false;
    return true;
}

}  // namespace

// These texts are for display only. The file stores the number of the kind, so wording can change
// without affecting saved books, while the enum values cannot.
const char* key_event_name(KeyEventKind kind) {
    switch (kind) {
    case KeyEventKind::FirstKeySeen: return "First key seen (trusted on first use)";
    case KeyEventKind::NewKeySeen: return "New key seen (not trusted)";
    case KeyEventKind::Trusted: return "You trusted this key";
    case KeyEventKind::Untrusted: return "You stopped trusting this key";
    case KeyEventKind::BadSignature: return "Signature did not match the message";
    case KeyEventKind::FileMismatch: return "A file did not match its signature";
    case KeyEventKind::FarOffTime: return "Signed far from the server's time";
    case KeyEventKind::Verified: return "You marked this key as verified";
    case KeyEventKind::Unverified: return "You removed the verified mark";
    case KeyEventKind::UnsignedMessage: return "Unsigned message from a user who signs";
    case KeyEventKind::ManyUnsigned: return "Several unsigned messages: the user may have stopped signing";
    }
    return "?";
}

void KeyBook::load(const std::string& file_path) {
    path = file_path;
    dirty = false;
    users.clear();
    counted_message_ids.clear();
    if (path.empty()) return;
    trust_file::for_each_line(path, [&](std::string_view line) {
        const std::vector<std::string_view> w = trust_file::split_words(line);
        // Only the first word of the header is looked at; the version after it is not compared.
        if (w.empty() || w[0] == "VYN-KEYBOOK") return;
        // A K line fills the most slots, eight: two numbers before the key and six after it.
        uint64_t n[9];
        if (w[0] == "U") {
            if (!numbers(w, 1, 4, n) || w.size() < 6) return;
            KeyBookUser& u = users[static_cast<uint32_t>(n[0])];
            u.bad_signatures = static_cast<uint32_t>(n[1]);
            u.file_mismatches = static_cast<uint32_t>(n[2]);
            u.far_off_times = static_cast<uint32_t>(n[3]);
            if (w[5] != "-") {
                const std::vector<uint8_t> name = decode_hex_field(w[5]);
                u.name.assign(name.begin(), name.end());
            }
            uint64_t last = 0;
            // The time is optional: a U line of six words still loads and leaves last_signed_at at
            // 0.
            if (w.size() > 6 && parse_u64(w[6], last)) u.last_signed_at = static_cast<int64_t>(last);
        } else if (w[0] == "K") {
            // The key in word 3 splits the numbers: words 1 and 2 go to n[0] and n[1], words 4 to
            // 9 to n[2] through n[7].
            if (w.size() < 10 || !numbers(w, 1, 2, n) || !numbers(w, 4, 6, n + 2)) return;
            SigningKeyRecord r;
            r.key = decode_hex_field(w[3]);
            if (r.key.size() != KEY_SIZE) return;
            r.trusted = n[1] != 0;
            r.first_seen = static_cast<int64_t>(n[2]);
            r.first_message_id = n[3];
            r.first_channel = static_cast<uint32_t>(n[4]);
            r.last_seen = static_cast<int64_t>(n[5]);
            r.messages = static_cast<uint32_t>(n[6]);
            r.last_message_id = n[7];
            uint64_t verified = 0;
            // A K line without the eleventh word loads as not verified.
            r.verified = w.size() > 10 && parse_u64(w[10], verified) && verified != 0;
            // Indexing creates the user when no U line came before, so a key is kept even if its U
            // line was unreadable.
            users[static_cast<uint32_t>(n[0])].keys.push_back(std::move(r));
        } else if (w[0] == "E") {
            if (!numbers(w, 1, 5, n) || w.size() < 7) return;
            // The bounds are the first and last KeyEventKind. A new kind has to raise the upper
            // one, or its events are written by save() and dropped at the next load.
            if (n[2] < 1 || n[2] > 11) return;
            KeyEvent e;
            e.time = static_cast<int64_t>(n[1]);
            e.kind = static_cast<KeyEventKind>(n[2]);
            e.message_id = n[3];
            e.channel = static_cast<uint32_t>(n[4]);
            if (w[6] != "-") e.key = decode_hex_field(w[6]);
            push_event(users[static_cast<uint32_t>(n[0])], std::move(e));
        } else {
            // The first version: "<user> <key hex> <first_seen> [<first_message_id>]", a trusted key.
            if (w.size() < 3 || !parse_u64(w[0], n[0]) || !parse_u64(w[2], n[1])) return;
            // Fields this form lacks keep their defaults, so the message count starts at 0 and the
            // key is not verified.
            SigningKeyRecord r;
            r.key = decode_hex_field(w[1]);
            if (r.key.size() != KEY_SIZE) return;
            r.trusted = true;
            r.first_seen = static_cast<int64_t>(n[1]);
            if (w.size() > 3 && parse_u64(w[3], n[2])) r.first_message_id = n[2];
            users[static_cast<uint32_t>(n[0])].keys.push_back(std::move(r));
            dirty = true;  // rewritten in the current form at the next save
        }
    });
}

bool KeyBook::save() {
    if (!dirty || path.empty()) return true;
    // Sorted ids make the output independent of the map's iteration order.
    std::vector<uint32_t> ids;
    ids.reserve(users.size());
    for (const auto& [id, u] : users) ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    using namespace trust_file;
    std::string out;
    out.reserve(64 + users.size() * 256);
    out += KEY_BOOK_HEADER;
    out += '\n';
    for (uint32_t id : ids) {
        const KeyBookUser& u = users.at(id);
        out += "U ";
        append_u64(out, id);
        out += ' ';
        append_u64(out, u.bad_signatures);
        out += ' ';
        append_u64(out, u.file_mismatches);
        out += ' ';
        append_u64(out, u.far_off_times);
        out += ' ';
        // Names are written as hexadecimal because a space or line break inside one would split
        // the fields when the line is read back.
        append_hex_field(out, reinterpret_cast<const uint8_t*>(u.name.data()), u.name.size());
        out += ' ';
        append_i64(out, u.last_signed_at);
        out += '\n';
        for (const SigningKeyRecord& r : u.keys) {
            out += "K ";
            append_u64(out, id);
            out += r.trusted ? " 1 " : " 0 ";
            append_hex_field(out, r.key);
            out += ' ';
            append_i64(out, r.first_seen);
            out += ' ';
            append_u64(out, r.first_message_id);
            out += ' ';
            append_u64(out, r.first_channel);
            out += ' ';
            append_i64(out, r.last_seen);
            out += ' ';
            append_u64(out, r.messages);
            out += ' ';
            append_u64(out, r.last_message_id);
            out += r.verified ? " 1\n" : " 0\n";
        }
        for (const KeyEvent& e : u.events) {
            out += "E ";
            append_u64(out, id);
            out += ' ';
            append_i64(out, e.time);
            out += ' ';
            append_u64(out, static_cast<uint8_t>(e.kind));
            out += ' ';
            append_u64(out, e.message_id);
            out += ' ';
            append_u64(out, e.channel);
            out += ' ';
            append_hex_field(out, e.key);
            out += '\n';
        }
    }
    // Dirty is cleared only after the file was replaced, so a failed write is tried again by the
    // next save().
    if (!replace_file(path, out, "KeyBook")) return false;
    dirty = false;
    return true;
}

// The reference stays valid while other users are added, since an unordered_map does not move its
// elements. An empty name means the caller knows none and keeps the stored one.
KeyBookUser& KeyBook::user(uint32_t user_id, const std::string& name) {
    KeyBookUser& u = users[user_id];
    if (!name.empty() && name != u.name) {
        u.name = name;
        dirty = true;
    }
    return u;
}

KeyBookUser* KeyBook::find_user(uint32_t user_id) {
    auto it = users.find(user_id);
    return it == users.end() ? nullptr : &it->second;
}

const KeyBookUser* KeyBook::find_user(uint32_t user_id) const {
    auto it = users.find(user_id);
    return it == users.end() ? nullptr : &it->second;
}

// Counts untrusted keys as well; it tells that the user has a recorded key, not that any is
// accepted.
bool KeyBook::has_keys(uint32_t user_id) const {
    const KeyBookUser* u = find_user(user_id);
    return u && !u->keys.empty();
}

bool KeyBook::has_verified_key(uint32_t user_id) const {
    const KeyBookUser* u = find_user(user_id);
    if (!u) return false;
    return std::any_of(u->keys.begin(), u->keys.end(), [](const SigningKeyRecord& r) { return r.verified; });
}

void KeyBook::add_event(KeyBookUser& entry, KeyEventKind kind, const std::vector<uint8_t>& key, uint64_t message_id,
                        uint32_t channel, int64_t time) {
    push_event(entry, KeyEvent{time, kind, message_id, channel, key});
    dirty = true;
}

SigningKeyRecord& KeyBook::observe_signed_message(uint32_t user_id, const std::string& name,
                                                  const std::vector<uint8_t>& key, uint64_t message_id,
                                                  uint32_t channel, int64_t now, int64_t message_time) {
    KeyBookUser& u = user(user_id, name);
    // Only a strictly newer message moves the time forward. Redrawing older signed messages
    // therefore does not clear the unsigned ones noticed since, while a newer one starts the count
    // of five afresh.
    if (message_time > u.last_signed_at) {
        u.last_signed_at = message_time;
        u.pending_unsigned.clear();
        dirty = true;
    }
    SigningKeyRecord* record = find_key(u, key);
    if (!record) {
        SigningKeyRecord r;
        r.key = key;
        // Decided before the key is added: trust goes to a key only while the user has none at
        // all, and a key recorded by set_trusted counts as one.
        r.trusted = u.keys.empty();
        r.first_seen = now;
        r.first_message_id = message_id;
        r.first_channel = channel;
        u.keys.push_back(std::move(r));
        // Taken after push_back, which may have moved the whole list.
        record = &u.keys.back();
        add_event(u, record->trusted ? KeyEventKind::FirstKeySeen : KeyEventKind::NewKeySeen, key, message_id, channel,
                  now);
    }
    if (message_id >= LOCAL_ID_FLOOR) {
        // The set covers the whole book, so such an id counts once whatever key it came with.
        if (!counted_message_ids.insert(message_id).second) return *record;
    } else {
        // With 50 as the largest counted id, 50 and 49 return here uncounted and 51 counts. This
        // keeps views that report the same messages every frame from inflating the total, without
        // storing each id.
        if (message_id <= record->last_message_id) return *record;
        record->last_message_id = message_id;
    }
    record->messages += 1;
    record->last_seen = now;
    dirty = true;
    return *record;
}

void KeyBook::record_problem(uint32_t user_id, const std::string& name, KeyEventKind kind,
                             const std::vector<uint8_t>& key, uint64_t message_id, uint32_t channel, int64_t time) {
    KeyBookUser& u = user(user_id, name);
    // The kept history itself serves as the memory of what was reported. The check comes before
    // the counters, so a repeated report raises neither the counter nor the list; another kind for
    // the same message still gets its own event.
    for (const KeyEvent& e : u.events)
        if (e.kind == kind && e.message_id == message_id) return;
    // Only these three kinds have a counter; others leave just the event.
    if (kind == KeyEventKind::BadSignature) u.bad_signatures += 1;
    if (kind == KeyEventKind::FileMismatch) u.file_mismatches += 1;
    if (kind == KeyEventKind::FarOffTime) u.far_off_times += 1;
    add_event(u, kind, key, message_id, channel, time);
}

bool KeyBook::note_unsigned_message(uint32_t user_id, const std::string& name, uint64_t message_id, uint32_t channel,
                                    int64_t message_time, int64_t now) {
    KeyBookUser* u = find_user(user_id);
    // Uses find_user instead of user(), so people who never signed get no entry from their
    // unsigned messages.
    if (!u || u->keys.empty()) return false;
    uint64_t signed_messages = 0;
    for (const SigningKeyRecord& r : u->keys) signed_messages += r.messages;
    // At least three counted signed messages, added up over all the user's keys, are needed before
    // a missing signature is worth reporting.
    if (signed_messages <= 2) return false;
    // A message no newer than the latest signed one is not held against the user; it may date from
    // before they began to sign.
    if (u->last_signed_at >= message_time) return false;
    auto& pending = u->pending_unsigned;
    auto it = std::find(pending.begin(), pending.end(), message_id);
    // Repeated calls must give the same answer as the first, or the flag would vanish on redraw.
    // For messages 11 to 17, the first five return true each time, 16 returns false and raises
    // ManyUnsigned, and 17 finds the list full. Asking again for 13 finds position 2 and returns
    // true.
    if (it != pending.end()) return static_cast<size_t>(it - pending.begin()) < FLAGGED_UNSIGNED;
    if (pending.size() >= MAX_PENDING_UNSIGNED) return false;
    pending.push_back(message_id);
    user(user_id, name);  // a newer name replaces the stored one
    if (pending.size() <= FLAGGED_UNSIGNED) {
        record_problem(user_id, name, KeyEventKind::UnsignedMessage, {}, message_id, channel, now);
        return true;
    }
    // Reached only when the list has just grown to six, so this event is added once per run of
    // unsigned messages.
    add_event(*u, KeyEventKind::ManyUnsigned, {}, message_id, channel, now);
    return false;
}

void KeyBook::set_trusted(uint32_t user_id, const std::vector<uint8_t>& key, bool trusted, int64_t now,
                          uint64_t message_id, uint32_t channel) {
    if (key.size() != KEY_SIZE) return;
    KeyBookUser& u = user(user_id, "");
    SigningKeyRecord* record = find_key(u, key);
    // A decision may concern a key no message has brought yet; it gets a record with no counted
    // messages.
    if (!record) {
        SigningKeyRecord r;
        r.key = key;
        r.first_seen = now;
        r.first_message_id = message_id;
        r.first_channel = channel;
        u.keys.push_back(std::move(r));
        record = &u.keys.back();
        // Needed here because a new record starts untrusted: a call with trusted false returns
        // just below, before add_event could set the flag.
        dirty = true;
    }
    if (record->trusted == trusted) return;
    record->trusted = trusted;
    // Keeps the rule that a verified key is also trusted.
    if (!trusted) record->verified = false;
    add_event(u, trusted ? KeyEventKind::Trusted : KeyEventKind::Untrusted, key, message_id, channel, now);
}

void KeyBook::set_verified(uint32_t user_id, const std::vector<uint8_t>& key, bool verified, int64_t now) {
    if (key.size() != KEY_SIZE) return;
    // Runs first because it also creates a missing record, which the lookup below then finds.
    // Nothing is created when a mark is removed, so an unknown user or key simply ends the call.
    if (verified) set_trusted(user_id, key, true, now, 0, 0);
    KeyBookUser* u = find_user(user_id);
    if (!u) return;
    SigningKeyRecord* record = find_key(*u, key);
    if (!record || record->verified == verified) return;
    record->verified = verified;
    // The zeros stand for no message and no channel: the decision is about the key itself.
    add_event(*u, verified ? KeyEventKind::Verified : KeyEventKind::Unverified, key, 0, 0, now);
}

}  // namespace zenth::client
