// Direct-message key pins and safety numbers.
//
// Direct messages are encrypted to the peers' X25519 identity keys as the server hands them out. A
// server that swapped a key could read the conversation, so the first key received for a user is
// pinned (trust on first use); a later, different key is not used but held as a pending change until
// the user accepts it. The safety number lets two users compare, outside the chat, a short number
// derived from both identity keys.
//
// File (account base + "_dm_keys.txt"), one pin per line, no header, ascending user id:
//   P <user> <verified 0|1> <pinned_at> <pinned key hex> <new key hex or -> <changed_at>
//
// User-interface thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zenth::client {

struct DmKeyPin {
    std::vector<uint8_t> pinned_key;  // the key in use for this user's direct messages, 32 bytes
    int64_t pinned_at = 0;            // now_ms when pinned or accepted
    bool verified = false;            // safety numbers compared and confirmed for this pin
    std::vector<uint8_t> new_key;     // a different key the server sent, awaiting acceptance; or empty
    int64_t changed_at = 0;           // now_ms of that key's first arrival; 0 without one
};

class DmKeyPinStore {
public:
    std::string path;  // empty: nothing is written
    bool dirty = false;
    std::unordered_map<uint32_t, DmKeyPin> pins;

    // Replaces all pins from the file; a later line for the same user wins.
    void load(const std::string& file_path);
    // Writes the file when dirty; true when nothing needed writing or the write succeeded.
    bool save();
    DmKeyPin* find(uint32_t user_id);
    const DmKeyPin* find(uint32_t user_id) const;

    // The key to use for the user. An unknown user's 32-byte key is pinned and returned; the pinned
    // key drops any pending change and is returned; a different key becomes the pending change (its
    // first arrival time kept while the same key keeps coming) and the pinned key is returned. Keys
    // of another size are returned unchanged and pin nothing.
    std::vector<uint8_t> check_and_pin(uint32_t user_id, const std::vector<uint8_t>& key, int64_t now);
    // Makes the pending key the pinned one (not verified, pinned now); false when nothing is pending.
    bool accept_new_key(uint32_t user_id, int64_t now);
    void set_verified(uint32_t user_id, bool verified);
};

// Twelve groups of five decimal digits separated by single spaces (71 characters), the same for
// (a, b) and (b, a); empty when a key is not 32 bytes. SHA-256 of the label, the lower and the higher
// key (compared as unsigned bytes), then SHA-256 of that digest; the first 60 of the 64 bytes read as
// twelve big-endian 40-bit numbers, each modulo 100000.
std::string safety_number(const std::vector<uint8_t>& key_a, const std::vector<uint8_t>& key_b);

}  // namespace zenth::client
