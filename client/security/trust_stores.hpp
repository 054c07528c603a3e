// The key-trust stores an account keeps on disk: the signing-key book, the direct-message key pins,
// the encrypted-channel member lists and the server keys.
//
// Minimal form: each store has its path and dirty flag and nothing else yet. No file is attached
// before the post-login set-up loads one, and with no file attached save() writes nothing and
// succeeds, which is all start-up and shutdown rely on.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zenth::client {

class TrustStoreFile {
public:
    // Remembers the file for later saves; the records themselves arrive with the security code.
    void attach(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    bool dirty() const { return dirty_; }
    // Writes nothing when no file is attached or nothing changed; true then.
    bool save() { return path_.empty() || !dirty_; }

protected:
    std::string path_;
    bool dirty_ = false;
};

class KeyBook : public TrustStoreFile {};
// A peer's direct-message key as first seen (trust on first use), and a different key the server
// offered since, held back until the user accepts it.
struct DmKeyPin {
    std::vector<uint8_t> key;      // the pinned X25519 public key, 32 bytes
    int64_t pinned_at = 0;         // now_ms
    bool verified = false;
    std::vector<uint8_t> new_key;  // the offered replacement, or empty
    int64_t changed_at = 0;        // now_ms of the offer, 0 without one
};

class DmKeyPinStore : public TrustStoreFile {
public:
    // The key to use for the user: an unknown user's 32-byte key is pinned and returned; the pinned
    // key clears a pending change and is returned; a different key is kept as the pending change and
    // the pinned key is returned. Keys of another size are returned as they came, unpinned.
    std::vector<uint8_t> check_and_pin(uint32_t user_id, const std::vector<uint8_t>& key, int64_t now) {
        if (key.size() != 32) return key;
        auto it = pins_.find(user_id);
        if (it == pins_.end()) {
            pins_.emplace(user_id, DmKeyPin{key, now, false, {}, 0});
            dirty_ = true;
            return key;
        }
        DmKeyPin& pin = it->second;
        if (pin.key == key) {
            if (!pin.new_key.empty()) {
                pin.new_key.clear();
                pin.changed_at = 0;
                dirty_ = true;
            }
            return key;
        }
        if (pin.new_key != key) {
            pin.new_key = key;
            pin.changed_at = now;
            dirty_ = true;
        }
        return pin.key;
    }
    // Makes the pending key the pinned one (unverified); false when there is none.
    bool accept_new_key(uint32_t user_id, int64_t now) {
        auto it = pins_.find(user_id);
        if (it == pins_.end() || it->second.new_key.empty()) return false;
        DmKeyPin& pin = it->second;
        pin.key = std::move(pin.new_key);
        pin.new_key.clear();
        pin.pinned_at = now;
        pin.verified = false;
        pin.changed_at = 0;
        dirty_ = true;
        return true;
    }
    DmKeyPin* find(uint32_t user_id) {
        auto it = pins_.find(user_id);
        return it == pins_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<uint32_t, DmKeyPin> pins_;
};
class ChannelMemberStore : public TrustStoreFile {};
class ServerKeyStore : public TrustStoreFile {};

}  // namespace zenth::client
