// Downloaded media on disk and in memory, with its decode worker and texture budget.
//
// Minimal form: the cache knows its root folder and creates it; nothing is downloaded or decoded yet,
// so it is never busy and its per-frame steps have nothing to do.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zenth::client {

class MediaCache {
public:
    // Stores dir as the cache root ("media_cache" by default) and creates the folder.
    void set_cache_root(const std::string& dir);
    const std::string& cache_root() const { return root_; }
    // Work pending in the cache's pool or decoder.
    bool busy() const { return false; }
    void update() {}
    void update_video() {}
    void check_download_timeouts() {}

    // Remembers the 32-byte key that decrypts the encrypted attachment media_id once it is
    // downloaded; a later call for the same id replaces it.
    void set_media_key(uint64_t media_id, const std::vector<uint8_t>& key) { media_keys_[media_id] = key; }
    // The key set for media_id; null when none.
    const std::vector<uint8_t>* media_key(uint64_t media_id) const {
        auto it = media_keys_.find(media_id);
        return it == media_keys_.end() ? nullptr : &it->second;
    }

    // Chooses the folder of the connected server's media (the key is the server's fingerprint text,
    // else "host:port"). Least form: only remembered.
    void set_server(const std::string& server_key) { server_key_ = server_key; }
    const std::string& server_key() const { return server_key_; }
    // Moves out the ids of the encrypted media opened since the last call (nothing is opened yet).
    std::vector<uint64_t> take_decrypted_ids() { return std::exchange(decrypted_ids_, {}); }

    // SHA-256 of a downloaded item's content; null while it is not known (not downloaded, or hashing
    // was off when it arrived).
    const std::vector<uint8_t>* content_hash(uint64_t media_id) const {
        auto it = content_hashes_.find(media_id);
        return it == content_hashes_.end() || it->second.empty() ? nullptr : &it->second;
    }
    void set_content_hash(uint64_t media_id, std::vector<uint8_t> hash) { content_hashes_[media_id] = std::move(hash); }

    bool hash_received_files = false;

private:
    std::string root_ = "media_cache";
    std::unordered_map<uint64_t, std::vector<uint8_t>> media_keys_;
    std::string server_key_;
    std::vector<uint64_t> decrypted_ids_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> content_hashes_;
};

}  // namespace zenth::client
