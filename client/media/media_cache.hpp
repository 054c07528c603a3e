// Every media item the client shows or plays (images, GIFs, video and audio attachments, other files),
// by media id: asked of the server once, received in chunks, opened when it was sealed end to end,
// kept in a per-server folder on disk, decoded into textures, and bounded in memory by dropping raw
// bytes and idle textures. It also owns the one media player that plays inside the window.
//
// The cache lives in AppState and is touched only on the user-interface thread; it takes no locks.
// Slow work (disk reads and writes, decryption, hashing, disk-limit sweeps, video thumbnails) runs on
// a private WorkPool and image decoding on a private AsyncImageDecoder. Every completion looks its
// item up again by id and does nothing unless the item is still in state Loading, so a result that
// arrives after the item was cleared, failed or reloaded is dropped.
//
// Moving a cache (the session reset moves a fresh AppState over the old one) first stops and joins
// the decoder, the player and the pool of both sides: no completion of the old session can run
// against the new one.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/chat/viewer_media.hpp"
#include "client/media/texture_store.hpp"

namespace zenth {
class WorkPool;
struct MediaDownloadBeginResponse;
struct MediaDownloadChunkBroadcast;
}  // namespace zenth

namespace zenth::client {

class AsyncImageDecoder;
class MediaPlayer;
class NetworkClient;

// The numbers stored in CachedMedia::state and compared by the panels. (Xlib defines None as a
// macro; the enumerator keeps its name whatever was included before.)
#pragma push_macro("None")
#undef None
enum class MediaState : int32_t {
    None = 0,         // nothing loaded or loading; also the state of an id without an item
    Cached = 1,       // known (on disk, or its texture was released), not loaded
    Downloading = 2,  // a download is in progress
    Loading = 3,      // a disk read, a decrypt-and-write job or a decode is in flight
    Ready = 4,        // a texture, an animation, a video thumbnail, or the bytes of audio or a file
    Failed = 5,       // `error` says why where it is known
};
#pragma pop_macro("None")

// One media item, value-initialised when its id is first inserted.
struct CachedMedia {
    uint64_t id = 0;
    int32_t state = 0;  // a MediaState number
    std::string mime_type;
    std::string file_name;  // every log line of the cache names the item by it
    uint32_t size = 0;      // declared size in bytes
    uint32_t received = 0;  // bytes received so far (or the size loaded from disk)
    std::string error;
    int64_t download_started_ms = 0;
    // Wall ms of the begin or of the last chunk: the download time-out runs from here, so a large
    // file on a slow link that keeps arriving does not fail.
    int64_t last_chunk_ms = 0;
    bool encrypted = false;       // declared encrypted and not opened yet
    std::vector<uint8_t> bytes;   // the plain file while in memory
    std::vector<uint8_t> sha256;  // of the plain bytes: 32 bytes once computed
    ImTextureID texture = nullptr;  // still image, or the first frame of an animation
    int32_t width = 0, height = 0;
    bool animated = false;
    AnimatedTexture anim;
    uint64_t last_access = 0;     // access counter at the last get (recency of raw bytes)
    uint64_t texture_bytes = 0;   // 4 x width x height x max(frames, 1); 0 without an image texture
    int64_t last_used_ms = 0;     // wall ms of the last get or of the decode (recency of textures)
    bool is_file = false;         // neither image, video nor audio
    bool is_audio = false;
    bool is_video = false;
    ImTextureID thumb_texture = nullptr;  // first frame of a video
    int32_t thumb_width = 0, thumb_height = 0;
};

// One image texture as the idle-texture limit sees it.
struct TextureUse {
    uint64_t id = 0;
    uint64_t bytes = 0;
    int64_t last_used_ms = 0;
    bool releasable = true;
};

struct TextureReleasePolicy {
    uint64_t budget_bytes = 268435456;  // 256 MiB
    int64_t min_idle_ms = 5000;         // never released when used more recently
    int64_t max_idle_ms = 600000;       // always released when idle this long
};

// Ids to release, oldest use first: none used within min_idle_ms; all idle max_idle_ms or more; in
// between the oldest while the total (releasable or not) is over the budget.
std::vector<uint64_t> select_textures_to_release(std::vector<TextureUse> list, int64_t now_ms,
                                                 const TextureReleasePolicy& policy);

class MediaCache : public ViewerMediaSource {
public:
    static constexpr uint64_t MAX_DOWNLOAD_BYTES = 1073741824;      // 1 GiB declared at most
    static constexpr uint64_t RESERVE_LIMIT_BYTES = 8388608;        // reserved at a begin
    static constexpr int64_t DOWNLOAD_TIMEOUT_MS = 30000;           // since the last chunk
    static constexpr uint64_t MEMORY_LIMIT_BYTES = 268435456;       // raw bytes, by capacity
    static constexpr uint64_t LIMIT_CHECK_BYTES = 33554432;         // disk limit after 32 MiB written
    static constexpr uint64_t DISK_LIMIT_BYTES = 1073741824;        // all servers together
    // A download that failed in transit (cut short, overlong, stalled) is asked for again when its
    // row is drawn this long after the failure, at most this many times in a row.
    static constexpr int64_t RETRY_PAUSE_MS = 30000;
    static constexpr int MAX_DOWNLOAD_RETRIES = 3;
    static constexpr size_t POOL_THREADS = 2;
    static constexpr size_t POOL_MAX_PENDING = 512;

    MediaCache();
    ~MediaCache() override;
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;
    MediaCache(MediaCache&& other) noexcept;
    MediaCache& operator=(MediaCache&& other) noexcept;

    // ---- lookups and requests ----
    // The item (a use of it: access counter and last-used time advance); null without one.
    CachedMedia* get(uint64_t id);
    int32_t state_of(uint64_t id) const;
    bool is_ready(uint64_t id) const { return state_of(id) == static_cast<int32_t>(MediaState::Ready); }
    // Asks for an item once: from disk when its files are there, else MediaDownloadRequest. Repeated
    // calls cost nothing until the id is forgotten (failure, time-out, released texture, lost file).
    void request(uint64_t id, NetworkClient& network);

    // ---- per frame (App: update, update_video, check_download_timeouts, in this order) ----
    void update();
    void update_video();
    void check_download_timeouts();
    // Work pending in the pool or the decoder, or a player playing: the window keeps drawing.
    bool busy() const;

    // ---- memory limits ----
    void evict_memory();
    void release_idle_textures(int64_t now_ms);
    void release_texture(CachedMedia& item);

    // ---- downloads ----
    void on_download_begin(const MediaDownloadBeginResponse& msg);
    void on_download_chunk(const MediaDownloadChunkBroadcast& msg);
    void on_download_end(uint64_t id);
    // A download refused or not usable (too large, not found, a server error, not openable): failed,
    // and not asked for again by retry_failed, whatever transfer faults came before.
    void fail(uint64_t id, const std::string& error);
    // For a failed item whose transfer went wrong (not one the size or decoding rules refused):
    // asks again once RETRY_PAUSE_MS has passed since the failure, at most MAX_DOWNLOAD_RETRIES
    // times until a transfer arrives whole. True when it asked. Panels call it for every failed
    // item they draw; otherwise it costs a lookup.
    bool retry_failed(uint64_t id, NetworkClient& network);
    // Remembers the 32-byte key that opens the sealed attachment media_id; a later call replaces it.
    // Keys stay until the session ends, so a new download after a failure still opens.
    void set_media_key(uint64_t media_id, const std::vector<uint8_t>& key) { media_keys[media_id] = key; }
    // The key set for media_id; null when none.
    const std::vector<uint8_t>* media_key(uint64_t media_id) const;
    void store_and_decode(uint64_t id, std::vector<uint8_t> bytes, std::vector<uint8_t> key);
    void inject_upload(uint64_t id, const std::string& mime_type, const std::string& file_name,
                       std::vector<uint8_t> bytes);
    // The item's plain bytes: from memory, else its ".bin" file of the current server; empty when
    // neither has them.
    std::vector<uint8_t> read_bytes(uint64_t id);
    // SHA-256 of the item's plain bytes; null until computed (only while hash_received_files is on).
    const std::vector<uint8_t>* content_hash(uint64_t media_id) const;
    // Sets an item's hash, creating the item (state None) when absent: for the uploader, who knows
    // the plain bytes, and for tests.
    void set_content_hash(uint64_t media_id, std::vector<uint8_t> hash);
    void compute_content_hash(CachedMedia& item);
    // Moves out the ids opened since the last call; App sends one MediaReceiptRequest per id.
    std::vector<uint64_t> take_decrypted_ids() { return std::exchange(decrypted_ids, {}); }

    // ---- disk cache ----
    // Stores the root folder, creates it, and removes the "<digits>.bin/.meta" files left from before
    // per-server folders. Forgets the server folder.
    void set_cache_root(const std::string& dir);
    const std::string& cache_root() const { return root; }
    // Points the cache at the folder of this server (the fingerprint text, else "host:port"):
    // a change of server clears the cache; then the folder is indexed and the disk limit runs.
    void set_server(const std::string& server_key);
    const std::string& server_key() const { return server_key_; }
    void index_disk_cache();
    bool load_from_disk(uint64_t id);
    // The ".bin" path of the item in the current server folder when that file exists, else "".
    std::string cache_path(uint64_t id) const;
    void enforce_disk_cache_limit();
    // "s_" + the first 8 bytes of SHA-256(key) as 16 lower-case hex digits.
    static std::string server_folder_name(const std::string& key);

    // ---- decoding ----
    void decode_media(CachedMedia& item);
    void take_decode_results();
    AsyncImageDecoder& image_decoder();
    // Runs work on a pool thread and done later inside update(); both at once, in order, when the
    // pool is full. Work is never dropped.
    void submit(std::function<void()> work, std::function<void()> done);

    // ---- player ----
    void play_video(uint64_t id) override;
    void stop_video();
    MediaPlayer* video_player() { return player_.get(); }
    // Forgets every item (a change of server): textures deleted, the player closed. Keys and the
    // opened ids stay.
    void clear();

    void set_texture_store(TextureStore* store) { textures = store; }

    // ---- ViewerMediaSource ----
    std::optional<ViewerEntry> entry(uint64_t media_id) override;
    ImTextureID animated_frame(uint64_t media_id, int ms) override;
    uint64_t playing_video_media_id() override { return video_id; }
    std::optional<ViewerPlayer> player() override;
    void play() override;
    void pause() override;

    // ---- the cache's state (user-interface thread) ----
    std::unique_ptr<WorkPool> pool;
    int64_t last_tick_ms = 0;
    uint64_t access_counter = 0;
    TextureStore* textures = nullptr;  // AppState's store once a login succeeded
    // Hash the plain bytes of each decoded item (signature badges need them); copied by App from
    // the show_signature_badges setting every frame.
    bool hash_received_files = false;
    std::string root;
    std::string server_dir;  // "" until set_server
    uint64_t bytes_since_limit_check = 0;
    std::unordered_map<uint64_t, CachedMedia> entries;
    std::unordered_set<uint64_t> requested;
    std::vector<uint64_t> decode_queue;
    std::unordered_map<uint64_t, std::vector<uint8_t>> media_keys;
    std::vector<uint64_t> decrypted_ids;
    // Items whose last transfer failed on the way: when it failed (wall ms) and how often they were
    // asked for again since the last whole transfer.
    struct TransferRetry {
        int64_t failed_ms = 0;
        int retries = 0;
    };
    std::unordered_map<uint64_t, TransferRetry> transfer_retries;
    uint64_t video_id = 0;
    std::unique_ptr<MediaPlayer> player_;
    std::unique_ptr<AsyncImageDecoder> decoder;
    // The disk limit; a member so that a test can measure the sweep without writing a gigabyte.
    uint64_t disk_limit_bytes = DISK_LIMIT_BYTES;

private:
    // Stops the decoder, the player and the pool, in that order, dropping their queued work.
    void stop_workers();
    // A transfer that went wrong on the way: failed now, and worth asking for again later.
    void fail_transfer(uint64_t id, const std::string& error);
    // What every failure does: the item failed with its error, no longer asked for.
    void mark_failed(uint64_t id, const std::string& error);
    void move_from(MediaCache& other);
    // Stops the player when it plays this item: its bytes are about to be emptied or replaced.
    void stop_player_of(uint64_t id);
    // An item that has neither bytes, texture nor cache file goes back to None and is forgotten.
    void forget_if_empty(CachedMedia& item);
    // Removes an item's ".bin" and ".meta" (a file that read empty or vanished) on the pool.
    void remove_cache_files(uint64_t id);
    std::string server_key_;
};

}  // namespace zenth::client
