// The key-trust stores an account keeps on disk: the signing-key book, the direct-message key pins,
// the encrypted-channel member lists and the server keys.
//
// Least form: each store has its path and dirty flag; the server key store also keeps the keys it
// was told about while the program runs. No file is read or written yet: load() only remembers the
// path, and save() writes nothing. With no file attached, or nothing changed, save() succeeds, which
// is all start-up and shutdown rely on; a store with unsaved changes reports false.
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
    // Opens the store's file: the path is remembered for later saves (the file is not read yet).
    void load(const std::string& path) { attach(path); }
    const std::string& path() const { return path_; }
    bool dirty() const { return dirty_; }
    // Writes nothing; true when nothing is waiting to be written.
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

// One server key seen on TLS logins.
struct ServerKeyRecord {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    int64_t first_seen = 0;  // now_ms
    int64_t last_seen = 0;   // now_ms
    uint32_t count = 0;      // logins that saw it
};

class ServerKeyStore : public TrustStoreFile {
public:
    // Notes one login that saw `fingerprint` for host:port: one more sighting of a known triple, or a
    // new record. Texts with white space are refused (they could not be written as one line).
    bool record(const std::string& host, uint16_t port, const std::string& fingerprint, int64_t now_ms) {
        for (const std::string* text : {&host, &fingerprint})
            if (text->empty() || text->find_first_of(" \t\r\n\v\f") != std::string::npos) return false;
        dirty_ = true;
        for (ServerKeyRecord& r : records) {
            if (r.host == host && r.port == port && r.fingerprint == fingerprint) {
                r.last_seen = now_ms;
                r.count += 1;
                return true;
            }
        }
        records.push_back(ServerKeyRecord{host, port, fingerprint, now_ms, now_ms, 1});
        return true;
    }

    std::vector<ServerKeyRecord> records;
};

}  // namespace zenth::client
