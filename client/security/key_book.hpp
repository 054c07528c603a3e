// The signing-key book: per account, every message-signing key seen for each other user, with trust
// on first use, the user's own trust and verification marks, message counts, problem counters and a
// bounded history of key events.
//
// The first key ever seen for a user is trusted automatically; a later, different key is recorded as
// not trusted until the user trusts it. Message views feed the book every frame, so every update is
// idempotent per message: a message counts once per key, a problem is recorded once per message.
//
// File (account base + "_signing_keys.txt"), text, fields separated by one space, numbers decimal
// (times signed), binary fields lower-case hexadecimal ("-" when empty):
//   VYN-KEYBOOK 2
//   U <user> <bad_signatures> <file_mismatches> <far_off_times> <name hex> <last_signed_at>
//   K <user> <trusted> <key hex> <first_seen> <first_message_id> <first_channel> <last_seen>
//     <messages> <last_message_id> <verified>
//   E <user> <time> <kind> <message_id> <channel> <key hex>
// Users follow each other in ascending id order, each with its U line, its keys in order of first
// sight and its events oldest first. Older books ("<user> <key hex> <first_seen> [<first_message_id>]",
// one trusted key per line) are read and rewritten in this form at the next save.
//
// User-interface thread only; no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zenth::client {

inline constexpr size_t KEY_EVENTS_PER_USER = 100;
inline constexpr const char* KEY_BOOK_HEADER = "VYN-KEYBOOK 2";

enum class KeyEventKind : uint8_t {
    FirstKeySeen = 1,
    NewKeySeen = 2,
    Trusted = 3,
    Untrusted = 4,
    BadSignature = 5,
    FileMismatch = 6,
    FarOffTime = 7,
    Verified = 8,
    Unverified = 9,
    UnsignedMessage = 10,
    ManyUnsigned = 11,
};

// The text shown for an event kind; "?" for a value outside the table.
const char* key_event_name(KeyEventKind kind);

struct SigningKeyRecord {
    std::vector<uint8_t> key;  // Ed25519 public key, 32 bytes
    bool trusted = false;
    int64_t first_seen = 0;  // now_ms when the key was first recorded
    uint64_t first_message_id = 0;
    uint32_t first_channel = 0;
    int64_t last_seen = 0;  // now_ms of the last counted message
    uint32_t messages = 0;  // counted messages signed with this key
    uint64_t last_message_id = 0;  // largest counted message id below 2^63
    bool verified = false;
};

struct KeyEvent {
    int64_t time = 0;  // now_ms
    KeyEventKind kind = KeyEventKind::FirstKeySeen;
    uint64_t message_id = 0;  // 0 = none
    uint32_t channel = 0;     // 0 = none
    std::vector<uint8_t> key;  // empty for the unsigned-message kinds
};

struct KeyBookUser {
    std::string name;  // latest non-empty display name seen
    std::vector<SigningKeyRecord> keys;  // in order of first sight
    std::deque<KeyEvent> events;  // oldest first, at most KEY_EVENTS_PER_USER
    uint32_t bad_signatures = 0;
    uint32_t file_mismatches = 0;
    uint32_t far_off_times = 0;
    int64_t last_signed_at = 0;  // message time of the newest signed message seen; 0 = none yet
    // Unsigned messages noticed since the last newer signed message, at most six. Not saved.
    std::vector<uint64_t> pending_unsigned;
};

class KeyBook {
public:
    std::string path;  // empty: nothing is ever written
    bool dirty = false;
    std::unordered_map<uint32_t, KeyBookUser> users;
    // Ids of 2^63 and above already counted (they are not ordered like server ids). Not saved.
    std::unordered_set<uint64_t> counted_message_ids;

    // Replaces the whole content from the file; a missing or unreadable file gives an empty book.
    void load(const std::string& file_path);
    // Writes the file when dirty; true when nothing needed writing or the write succeeded.
    bool save();

    // The user's entry, created empty when missing (which alone does not make the book dirty); a
    // non-empty name different from the stored one replaces it.
    KeyBookUser& user(uint32_t user_id, const std::string& name);
    KeyBookUser* find_user(uint32_t user_id);
    const KeyBookUser* find_user(uint32_t user_id) const;
    bool has_keys(uint32_t user_id) const;
    bool has_verified_key(uint32_t user_id) const;

    // Appends an event, dropping the oldest beyond KEY_EVENTS_PER_USER.
    void add_event(KeyBookUser& entry, KeyEventKind kind, const std::vector<uint8_t>& key, uint64_t message_id,
                   uint32_t channel, int64_t time);

    // One message whose signature verified. `now` is now_ms; `message_time` the message's own time
    // (edit time when edited). Returns the key's record (valid until the user's next new key).
    SigningKeyRecord& observe_signed_message(uint32_t user_id, const std::string& name, const std::vector<uint8_t>& key,
                                             uint64_t message_id, uint32_t channel, int64_t now, int64_t message_time);
    // A problem (bad signature, file mismatch, far-off time, unsigned message) of one message, recorded
    // once per kind and message.
    void record_problem(uint32_t user_id, const std::string& name, KeyEventKind kind, const std::vector<uint8_t>& key,
                        uint64_t message_id, uint32_t channel, int64_t time);
    // An unsigned message from a user who signs: true when it is to be flagged. After the user's
    // newest signed message the first five are flagged and recorded, the sixth records that the user
    // may have stopped signing, and later ones record nothing until a newer signed message arrives.
    bool note_unsigned_message(uint32_t user_id, const std::string& name, uint64_t message_id, uint32_t channel,
                               int64_t message_time, int64_t now);
    // Taking trust away also clears the verified mark. Keys that are not 32 bytes are ignored.
    void set_trusted(uint32_t user_id, const std::vector<uint8_t>& key, bool trusted, int64_t now, uint64_t message_id,
                     uint32_t channel);
    // Verifying also trusts; removing the mark leaves trust as it is.
    void set_verified(uint32_t user_id, const std::vector<uint8_t>& key, bool verified, int64_t now);
};

}  // namespace zenth::client
