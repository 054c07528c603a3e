// Media cache: downloads, keys of sealed attachments, the decrypt-and-store job, injected uploads,
// reading an item's bytes back and the content hash.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/media/image_decoder.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_cache_files.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

constexpr int32_t S_DOWNLOADING = 2, S_LOADING = 3, S_FAILED = 5;

// One decrypt-and-store job, shared by its work function (pool thread) and its completion.
struct StoreJob {
    std::vector<uint8_t> bytes;  // sealed when key is set; plain after the work
    std::vector<uint8_t> key;
    std::string bin_path, meta_path, meta_text;
    bool decrypt_failed = false;
    bool written = false;
};

}  // namespace

void MediaCache::on_download_begin(const MediaDownloadBeginResponse& msg) {
    if (msg.size > MAX_DOWNLOAD_BYTES) {
        fail(msg.media_id, "File too large");
        return;
    }
    // The bytes are about to be replaced: a player reading them stops first.
    stop_player_of(msg.media_id);
    CachedMedia& item = entries[msg.media_id];
    item.id = msg.media_id;
    item.state = S_DOWNLOADING;
    item.mime_type = msg.mime_type;
    item.file_name = msg.file_name;
    item.received = 0;
    item.size = msg.size;
    item.download_started_ms = now_ms();
    item.last_chunk_ms = item.download_started_ms;
    item.encrypted = msg.is_encrypted;
    std::vector<uint8_t>().swap(item.bytes);
    item.bytes.reserve(std::min<uint64_t>(msg.size, RESERVE_LIMIT_BYTES));
}

void MediaCache::on_download_chunk(const MediaDownloadChunkBroadcast& msg) {
    auto it = entries.find(msg.media_id);
    if (it == entries.end() || it->second.state != S_DOWNLOADING) return;
    CachedMedia& item = it->second;
    if (msg.data.size() > item.size - std::min(item.received, item.size)) {
        fail_transfer(msg.media_id, "Server sent more data than declared");
        return;
    }
    item.bytes.insert(item.bytes.end(), msg.data.begin(), msg.data.end());
    item.received += static_cast<uint32_t>(msg.data.size());
    item.last_chunk_ms = now_ms();
}

void MediaCache::on_download_end(uint64_t id) {
    auto it = entries.find(id);
    if (it == entries.end() || it->second.state != S_DOWNLOADING) return;
    CachedMedia& item = it->second;
    // A cut-off transfer would otherwise be stored, cached and shown as a damaged file.
    if (item.received < item.size) {
        fail_transfer(id, "Incomplete download");
        return;
    }
    // The whole file arrived: later transfer faults start a new count of retries.
    transfer_retries.erase(id);
    if (item.encrypted) {
        auto key = media_keys.find(id);
        if (key == media_keys.end()) {
            fail(id, "No decryption key available");
            return;
        }
        // A copy: the key stays registered for a later download of the same id (after a failed
        // opening, or once the disk limit removed the file).
        store_and_decode(id, std::move(item.bytes), key->second);
        return;
    }
    store_and_decode(id, std::move(item.bytes), {});
}

void MediaCache::mark_failed(uint64_t id, const std::string& error) {
    CachedMedia& item = entries[id];
    item.id = id;
    item.state = S_FAILED;
    item.error = error;
    requested.erase(id);
    std::fprintf(stderr, "[MediaCache] Media %llu failed: %s\n", static_cast<unsigned long long>(id), error.c_str());
}

void MediaCache::fail(uint64_t id, const std::string& error) {
    mark_failed(id, error);
    // A refusal (too large, not found, a server error) is final, also after a retried transfer
    // fault: the fault's old time would otherwise let the next frames ask again at once.
    transfer_retries.erase(id);
}

void MediaCache::fail_transfer(uint64_t id, const std::string& error) {
    mark_failed(id, error);
    transfer_retries[id].failed_ms = now_ms();
}

bool MediaCache::retry_failed(uint64_t id, NetworkClient& network) {
    auto it = transfer_retries.find(id);
    if (it == transfer_retries.end() || state_of(id) != S_FAILED || requested.count(id)) return false;
    TransferRetry& retry = it->second;
    if (retry.retries >= MAX_DOWNLOAD_RETRIES || now_ms() - retry.failed_ms < RETRY_PAUSE_MS) return false;
    request(id, network);
    if (!requested.count(id)) return false;  // no server folder yet: a later frame asks
    ++retry.retries;
    std::printf("[MediaCache] Asking again for media %llu (retry %d of %d)\n", static_cast<unsigned long long>(id),
                retry.retries, MAX_DOWNLOAD_RETRIES);
    return true;
}

void MediaCache::check_download_timeouts() {
    const int64_t now = now_ms();
    for (auto& [id, item] : entries) {
        if (item.state != S_DOWNLOADING) continue;
        // Runs from the last chunk: a download that keeps arriving never times out.
        const int64_t since = item.last_chunk_ms > 0 ? item.last_chunk_ms : item.download_started_ms;
        if (since <= 0 || now - since <= DOWNLOAD_TIMEOUT_MS) continue;
        item.state = S_FAILED;
        item.error = "Download timed out";
        requested.erase(id);
        transfer_retries[id].failed_ms = now;
        std::fprintf(stderr, "[MediaCache] Media %llu download timed out\n", static_cast<unsigned long long>(id));
    }
}

const std::vector<uint8_t>* MediaCache::media_key(uint64_t media_id) const {
    auto it = media_keys.find(media_id);
    return it == media_keys.end() ? nullptr : &it->second;
}

void MediaCache::store_and_decode(uint64_t id, std::vector<uint8_t> bytes, std::vector<uint8_t> key) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    CachedMedia& item = it->second;
    stop_player_of(id);
    item.state = S_LOADING;
    std::vector<uint8_t>().swap(item.bytes);

    auto job = std::make_shared<StoreJob>();
    job->bytes = std::move(bytes);
    job->key = std::move(key);
    if (!server_dir.empty()) {
        job->bin_path = media_files::bin_path(server_dir, id);
        job->meta_path = media_files::meta_path(server_dir, id);
        job->meta_text = media_files::meta_text(item.mime_type, item.file_name, item.size);
    }
    submit(
        [job] {
            if (!job->key.empty()) {
                std::vector<uint8_t> plain = aead_open(job->key, job->bytes, "");
                if (plain.empty()) {
                    job->decrypt_failed = true;
                    return;
                }
                job->bytes = std::move(plain);
            }
            if (!job->bin_path.empty() && !job->bytes.empty())
                job->written = media_files::write_item(job->bin_path, job->meta_path, job->bytes, job->meta_text);
        },
        [this, id, job] {
            auto found = entries.find(id);
            if (found == entries.end() || found->second.state != S_LOADING) return;
            CachedMedia& it = found->second;
            if (job->decrypt_failed) {
                fail(id, "Decryption failed");
                return;
            }
            if (!job->key.empty()) {
                it.encrypted = false;
                std::printf("[Media] Decrypted: %s\n", it.file_name.c_str());
                decrypted_ids.push_back(id);
            }
            if (job->written) {
                std::printf("[Media] Cached to disk: %s (%zu bytes)\n", it.file_name.c_str(), job->bytes.size());
                bytes_since_limit_check += job->bytes.size();
                if (bytes_since_limit_check >= LIMIT_CHECK_BYTES) enforce_disk_cache_limit();
            }
            it.bytes = std::move(job->bytes);
            decode_queue.push_back(id);
        });
}

void MediaCache::inject_upload(uint64_t id, const std::string& mime_type, const std::string& file_name,
                               std::vector<uint8_t> bytes) {
    if (id == 0 || bytes.empty() || entries.count(id)) return;
    CachedMedia& item = entries[id];
    item.id = id;
    item.mime_type = mime_type;
    item.file_name = file_name;
    item.size = item.received = static_cast<uint32_t>(bytes.size());
    requested.insert(id);
    store_and_decode(id, std::move(bytes), {});
    std::printf("[Media] Injected upload into cache: %s (id=%llu)\n", file_name.c_str(),
                static_cast<unsigned long long>(id));
}

std::vector<uint8_t> MediaCache::read_bytes(uint64_t id) {
    auto it = entries.find(id);
    if (it != entries.end() && !it->second.bytes.empty()) return it->second.bytes;
    std::vector<uint8_t> out;
    if (!server_dir.empty()) out = media_files::read_whole(media_files::bin_path(server_dir, id));
    // A ready file, audio or video item whose bytes are in neither place cannot be opened, saved or
    // played any more: it goes back to None so that the next request downloads it.
    if (out.empty() && it != entries.end() && it->second.state == 4 &&
        (it->second.is_file || it->second.is_audio || it->second.is_video))
        forget_if_empty(it->second);
    return out;
}

const std::vector<uint8_t>* MediaCache::content_hash(uint64_t media_id) const {
    auto it = entries.find(media_id);
    return it == entries.end() || it->second.sha256.empty() ? nullptr : &it->second.sha256;
}

void MediaCache::set_content_hash(uint64_t media_id, std::vector<uint8_t> hash) {
    CachedMedia& item = entries[media_id];
    item.id = media_id;
    item.sha256 = std::move(hash);
}

void MediaCache::compute_content_hash(CachedMedia& item) {
    const std::string path = cache_path(item.id);
    if (!path.empty()) {
        ImageDecodeRequest r;
        r.id = item.id;
        r.file_path = path;
        r.animate = false;
        r.decode = false;
        r.hash = true;
        r.max_side = 4096;
        image_decoder().push(std::move(r));
        return;
    }
    item.sha256 = zenth::sha256(item.bytes.data(), item.bytes.size());
}

}  // namespace zenth::client
