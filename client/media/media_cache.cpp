// The media cache: items, requests, the per-frame update, the memory limits, the player hook and the
// viewer's view of it. Downloads are in media_cache_download.cpp, the disk cache in
// media_cache_disk.cpp, decoding in media_cache_decode.cpp.
#include "client/media/media_cache.hpp"

#include <algorithm>
#include <cstdio>

#include "client/app/network_client.hpp"
#include "client/media/image_decoder.hpp"
#include "client/media/media_player.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/work_pool.hpp"

namespace zenth::client {

namespace {
constexpr int32_t S_NONE = 0, S_CACHED = 1, S_DOWNLOADING = 2, S_READY = 4;
}  // namespace

std::vector<uint64_t> select_textures_to_release(std::vector<TextureUse> list, int64_t now_ms,
                                                 const TextureReleasePolicy& policy) {
    uint64_t total = 0;
    for (const TextureUse& u : list) total += u.bytes;
    std::sort(list.begin(), list.end(),
              [](const TextureUse& a, const TextureUse& b) { return a.last_used_ms < b.last_used_ms; });
    std::vector<uint64_t> chosen;
    for (const TextureUse& u : list) {
        const int64_t idle = now_ms - u.last_used_ms;
        if (!u.releasable || idle < policy.min_idle_ms) continue;
        if (total <= policy.budget_bytes && idle < policy.max_idle_ms) break;
        chosen.push_back(u.id);
        total -= std::min(u.bytes, total);
    }
    return chosen;
}

MediaCache::MediaCache() = default;

MediaCache::~MediaCache() { stop_workers(); }

MediaCache::MediaCache(MediaCache&& other) noexcept { move_from(other); }

MediaCache& MediaCache::operator=(MediaCache&& other) noexcept {
    if (this != &other) {
        stop_workers();
        move_from(other);
    }
    return *this;
}

void MediaCache::stop_workers() {
    // The decoder first (its thread is joined), then the player, whose decode thread reads an
    // item's bytes, then the pool: running work finishes, queued work and completions are dropped.
    decoder.reset();
    if (player_) {
        player_->close();
        player_.reset();
    }
    video_id = 0;
    pool.reset();
}

void MediaCache::move_from(MediaCache& other) {
    // Completions of the other cache's pool captured the other object: they must never run, so
    // its workers stop before its data moves. Only the data comes across.
    other.stop_workers();
    last_tick_ms = other.last_tick_ms;
    access_counter = other.access_counter;
    textures = std::exchange(other.textures, nullptr);
    hash_received_files = other.hash_received_files;
    root = std::move(other.root);
    server_dir = std::move(other.server_dir);
    bytes_since_limit_check = other.bytes_since_limit_check;
    entries = std::move(other.entries);
    requested = std::move(other.requested);
    decode_queue = std::move(other.decode_queue);
    media_keys = std::move(other.media_keys);
    decrypted_ids = std::move(other.decrypted_ids);
    transfer_retries = std::move(other.transfer_retries);
    disk_limit_bytes = other.disk_limit_bytes;
    server_key_ = std::move(other.server_key_);
    other.entries.clear();
    other.requested.clear();
    other.decode_queue.clear();
    other.media_keys.clear();
    other.decrypted_ids.clear();
    other.transfer_retries.clear();
}

CachedMedia* MediaCache::get(uint64_t id) {
    auto it = entries.find(id);
    if (it == entries.end()) return nullptr;
    it->second.last_access = ++access_counter;
    it->second.last_used_ms = now_ms();
    return &it->second;
}

int32_t MediaCache::state_of(uint64_t id) const {
    auto it = entries.find(id);
    return it == entries.end() ? S_NONE : it->second.state;
}

void MediaCache::request(uint64_t id, NetworkClient& network) {
    if (id == 0 || requested.count(id)) return;
    // With a root but no server folder yet, nothing can be looked up or stored: ask again later.
    if (!root.empty() && server_dir.empty()) return;
    requested.insert(id);
    if (!load_from_disk(id)) network.send(MessageType::MediaDownloadRequest, MediaDownloadRequest{id});
}

void MediaCache::update() {
    if (pool) pool->drain_completions();
    take_decode_results();
    const int64_t now = now_ms();
    if (now - last_tick_ms > 999) {
        last_tick_ms = now;
        evict_memory();
        release_idle_textures(now);
    }
    if (!decode_queue.empty()) {
        const uint64_t id = decode_queue.front();
        decode_queue.erase(decode_queue.begin());
        auto it = entries.find(id);
        if (it != entries.end()) decode_media(it->second);
    }
}

bool MediaCache::busy() const {
    if (pool && pool->pending() != 0) return true;
    if (decoder && decoder->pending() != 0) return true;
    return player_ && player_->state() == MediaPlayer::Playing;
}

void MediaCache::evict_memory() {
    uint64_t sum = 0;
    for (const auto& [id, item] : entries) sum += item.bytes.capacity();
    if (sum <= MEMORY_LIMIT_BYTES) return;

    std::vector<std::pair<uint64_t, uint64_t>> list;  // (last_access, id)
    for (const auto& [id, item] : entries) {
        // Downloading items are still receiving; the played item's bytes are read by the player.
        if (item.bytes.empty() || item.state == S_DOWNLOADING || id == video_id) continue;
        list.emplace_back(item.last_access, id);
    }
    std::sort(list.begin(), list.end());
    for (const auto& [access, id] : list) {
        // Only bytes that can be read back from the disk cache go: otherwise an item would stay
        // Ready with nothing to open, save or play.
        if (cache_path(id).empty()) continue;
        CachedMedia& item = entries[id];
        const uint64_t freed = item.bytes.capacity();
        std::vector<uint8_t>().swap(item.bytes);
        std::printf("[Media] Evicted %u bytes from media %llu (LRU)\n", static_cast<unsigned>(freed),
                    static_cast<unsigned long long>(id));
        sum -= std::min(freed, sum);
        if (sum <= MEMORY_LIMIT_BYTES) break;
    }
}

void MediaCache::release_idle_textures(int64_t now) {
    std::vector<TextureUse> list;
    for (const auto& [id, item] : entries) {
        if (item.state != S_READY || item.texture_bytes == 0) continue;
        list.push_back({id, item.texture_bytes, item.last_used_ms, !(item.is_video || id == video_id)});
    }
    if (list.empty()) return;
    for (uint64_t id : select_textures_to_release(std::move(list), now, TextureReleasePolicy{})) {
        auto it = entries.find(id);
        if (it == entries.end()) continue;
        // An item that cannot be read back from disk keeps its texture.
        if (cache_path(id).empty()) continue;
        std::printf("[Media] Released texture of media %llu (%llu KB, out of view)\n",
                    static_cast<unsigned long long>(id),
                    static_cast<unsigned long long>(it->second.texture_bytes / 1024));
        release_texture(it->second);
    }
}

void MediaCache::release_texture(CachedMedia& item) {
    if (textures) {
        if (item.animated) {
            textures->destroy_animated(item.anim);
            item.anim.delays_ms.clear();
            item.anim.total_ms = 0;
            item.anim.frame_count = 0;
        } else if (item.texture) {
            textures->destroy(item.texture);
        }
    }
    item.texture = nullptr;
    item.animated = false;
    item.texture_bytes = 0;
    item.state = S_CACHED;
    requested.erase(item.id);
}

void MediaCache::clear() {
    if (player_) {
        player_->close();
        player_.reset();
    }
    video_id = 0;
    if (textures) {
        for (auto& [id, item] : entries) {
            if (item.animated) textures->destroy_animated(item.anim);
            else if (item.texture) textures->destroy(item.texture);
            if (item.thumb_texture) textures->destroy(item.thumb_texture);
        }
    }
    entries.clear();
    requested.clear();
    decode_queue.clear();
    transfer_retries.clear();
}

void MediaCache::submit(std::function<void()> work, std::function<void()> done) {
    if (!pool) pool = std::make_unique<WorkPool>(static_cast<int>(POOL_THREADS), POOL_MAX_PENDING);
    if (pool->submit(work, done)) return;
    if (work) work();
    if (done) done();
}

AsyncImageDecoder& MediaCache::image_decoder() {
    if (!decoder) decoder = std::make_unique<AsyncImageDecoder>();
    return *decoder;
}

void MediaCache::stop_player_of(uint64_t id) {
    if (id != 0 && id == video_id) stop_video();
}

void MediaCache::forget_if_empty(CachedMedia& item) {
    // A video's thumbnail alone cannot be played: it does not keep the item.
    if (!item.bytes.empty() || item.texture || item.animated) return;
    if (!cache_path(item.id).empty()) return;
    item.state = S_NONE;
    requested.erase(item.id);
}

void MediaCache::play_video(uint64_t id) {
    stop_video();
    auto it = entries.find(id);
    if (it == entries.end()) return;
    CachedMedia& item = it->second;
    if (!(item.is_video || item.is_audio)) return;
    // Bytes evicted from memory come back from the disk cache; an item with no bytes anywhere is
    // forgotten so the next request downloads it again.
    if (item.bytes.empty() && item.state == S_READY) {
        item.bytes = read_bytes(id);
        if (item.bytes.empty()) forget_if_empty(item);
    }
    if (item.bytes.empty()) return;
    auto p = std::make_unique<MediaPlayer>();
    if (!p->open(item.bytes.data(), item.bytes.size(), textures)) {
        std::fprintf(stderr, "[MediaCache] Failed to open video for playback\n");
        return;
    }
    player_ = std::move(p);
    video_id = id;
    player_->play();
}

void MediaCache::update_video() {
    if (!player_) return;
    player_->update();
    if (player_->state() == MediaPlayer::Stopped) stop_video();
}

void MediaCache::stop_video() {
    if (player_) {
        player_->close();
        player_.reset();
    }
    video_id = 0;
}

std::optional<ViewerEntry> MediaCache::entry(uint64_t media_id) {
    CachedMedia* item = get(media_id);
    if (!item) return std::nullopt;
    ViewerEntry e;
    e.state = item->state;
    e.video = item->is_video;
    e.animated = item->animated;
    e.texture = item->texture;
    e.width = item->width;
    e.height = item->height;
    e.thumbnail = item->thumb_texture;
    e.thumb_width = item->thumb_width;
    e.thumb_height = item->thumb_height;
    return e;
}

ImTextureID MediaCache::animated_frame(uint64_t media_id, int ms) {
    auto it = entries.find(media_id);
    if (it == entries.end() || !it->second.animated) return nullptr;
    return it->second.anim.texture_at(ms);
}

std::optional<ViewerPlayer> MediaCache::player() {
    if (!player_) return std::nullopt;
    ViewerPlayer v;
    v.state = player_->state();
    v.texture = player_->texture();
    v.width = player_->width();
    v.height = player_->height();
    return v;
}

void MediaCache::play() {
    if (player_) player_->play();
}

void MediaCache::pause() {
    if (player_) player_->pause();
}

}  // namespace zenth::client
