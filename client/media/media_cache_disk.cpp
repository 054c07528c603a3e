// Media cache: the disk cache. One folder per server under the root, two files per item, the index
// of a folder, loading an item back, and the size limit over all servers together.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/media/image_decoder.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_cache_files.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/util/control_bytes.hpp"

namespace fs = std::filesystem;

namespace zenth::client {

namespace media_files {

// The id is the whole stem, as in "42.bin", and index_disk_cache parses it back out of the
// matching ".meta" name.
std::string bin_path(const std::string& folder, uint64_t id) { return folder + "/" + std::to_string(id) + ".bin"; }

std::string meta_path(const std::string& folder, uint64_t id) { return folder + "/" + std::to_string(id) + ".meta"; }

// Three lines in the order read_meta expects: for example "image/png", "cat.png", "2048".
std::string meta_text(const std::string& mime_type, const std::string& file_name, uint32_t size) {
    // Both come from the server: a line break in either would move the fields read back at the next
    // start (a name's second half taken for the size, the name for the MIME type).
    return without_line_breaks(mime_type) + "\n" + without_line_breaks(file_name) + "\n" + std::to_string(size) + "\n";
}

// `out` is written only on success. An empty first line rejects the file, while a size that is
// unreadable or above 4294967295 is just left at its default.
bool read_meta(const std::string& path, Meta& out) {
    std::ifstream in(path);
    if (!in) return false;
    Meta m;
    std::getline(in, m.mime_type);
    std::getline(in, m.file_name);
    unsigned long long n = 0;
    if (in >> n && n <= 0xFFFFFFFFull) m.size = static_cast<uint32_t>(n);
    if (m.mime_type.empty()) return false;
    out = std::move(m);
    return true;
}

namespace {

// Writes data to a fresh temporary file beside `path` and renames it over `path`.
bool write_replacing(const std::string& path, const void* data, size_t size) {
    // Process id and counter keep names apart between pool threads and between running clients, as
    // in "42.bin.tmp1234_0". That extension is neither ".bin" nor ".meta", so the index and the
    // size sweep pass over such a file.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "_" +
                            std::to_string(counter.fetch_add(1));
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Flush and close come first in each expression so that they run even after a short write.
    // Buffered data may fail to reach a full disk only at this point, so their results count as
    // well.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    // Renaming within one folder swaps the file in a single step: a reader finds the old content
    // or the new, not a half-written file.
    if (ok) fs::rename(tmp, path, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

// The ".bin" goes first. If the second write does not happen for a new item, a lone ".bin"
// remains, which the index and load_from_disk both ignore because they want the pair.
bool write_item(const std::string& bin, const std::string& meta, const std::vector<uint8_t>& bytes,
                const std::string& text) {
    if (!write_replacing(bin, bytes.data(), bytes.size())) return false;
    return write_replacing(meta, text.data(), text.size());
}

// Opened at the end so that tellg gives the length. A missing file, an empty one and a short read
// all return an empty vector, which callers treat as a lost file.
std::vector<uint8_t> read_whole(const std::string& path) {
    std::vector<uint8_t> out;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return out;
    const std::streamoff length = in.tellg();
    if (length <= 0) return out;
    out.resize(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out.data()), length)) out.clear();
    return out;
}

// The error_code overload reports instead of throwing; a directory or a path that cannot be
// examined counts as absent.
bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace media_files

namespace {

constexpr int32_t S_CACHED = 1, S_LOADING = 3;

// Keeps the cleanup in set_cache_root to names the cache itself would make: "123.bin" matches,
// "notes.bin" and ".bin" do not.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Kind flags of an item known only by its MIME type.
void set_kind(CachedMedia& item) {
    const std::string& m = item.mime_type;
    // An image or a video leaves all three flags false here; is_video is set later, when
    // decode_media handles the bytes.
    item.is_file = item.is_audio = item.is_video = false;
    if (m.size() < 6) item.is_file = true;
    else if (m.compare(0, 6, "audio/") == 0) item.is_audio = true;
    else if (m.compare(0, 6, "image/") != 0 && m.compare(0, 6, "video/") != 0) item.is_file = true;
}

// One usable pair found by the pool thread, held until the completion can insert it on the
// user-interface thread.
struct IndexEntry {
    uint64_t id = 0;
    media_files::Meta meta;
};

}  // namespace

// Hashing turns a key of whatever length or characters, such as the colon in "host:port", into a
// fixed 18-character folder name.
std::string MediaCache::server_folder_name(const std::string& key) {
    const std::vector<uint8_t> digest = zenth::sha256(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    static const char* hex = "0123456789abcdef";
    std::string name = "s_";
    for (size_t i = 0; i < 8 && i < digest.size(); ++i) {
        // High half first: a digest byte of 0xa3 becomes "a3".
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

// Runs directly on the calling thread, not on the pool. An empty dir turns the disk cache off,
// since the other disk methods return early without a folder.
void MediaCache::set_cache_root(const std::string& dir) {
    root = dir;
    server_dir.clear();
    if (root.empty()) return;
    std::error_code ec;
    fs::create_directories(root, ec);
    // Files of the single shared folder used before per-server folders existed.
    int removed = 0;
    fs::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code per file: a failure on one entry must not end the loop, which
        // stops on ec. Server folders are not regular files and are skipped, and the iterator does
        // not descend into them.
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        const fs::path p = it->path();
        const std::string ext = p.extension().string();
        if ((ext != ".bin" && ext != ".meta") || !all_digits(p.stem().string())) continue;
        if (fs::remove(p, e)) ++removed;
    }
    if (removed != 0) std::printf("[Media] Removed %d cache files from before per-server folders\n", removed);
}

// The key is recorded even when there is no root to store under. Calling again with the same
// server changes nothing, so loaded items survive it.
void MediaCache::set_server(const std::string& server_key) {
    server_key_ = server_key;
    if (root.empty() || server_key.empty()) return;
    const std::string folder = root + "/" + server_folder_name(server_key);
    if (folder == server_dir) return;
    // Ids belong to one server, so the old items go before the folder changes. Clearing must also
    // precede the indexing, whose completion skips ids that are still present.
    if (!server_dir.empty()) clear();
    server_dir = folder;
    std::error_code ec;
    fs::create_directories(server_dir, ec);
    index_disk_cache();
    enforce_disk_cache_limit();
}

// The folder is read on the pool using only copies; the completion alone touches `entries`, on the
// user-interface thread.
void MediaCache::index_disk_cache() {
    if (server_dir.empty()) return;
    auto list = std::make_shared<std::vector<IndexEntry>>();
    const std::string folder = server_dir;
    submit(
        [list, folder] {
            std::error_code ec;
            fs::directory_iterator it(folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code e;
                if (!it->is_regular_file(e) || it->path().extension() != ".meta") continue;
                const std::string stem = it->path().stem().string();
                // strtoull reports overflow only through errno and does not reset it, so an old
                // ERANGE would reject a good name. "abc.meta" is refused because no digit was
                // consumed.
                errno = 0;
                char* stop = nullptr;
                const unsigned long long id = std::strtoull(stem.c_str(), &stop, 10);
                if (stop == stem.c_str() || errno == ERANGE || id == 0) continue;
                if (!media_files::file_exists(media_files::bin_path(folder, id))) continue;
                IndexEntry entry;
                entry.id = id;
                if (!media_files::read_meta(it->path().string(), entry.meta)) continue;
                list->push_back(std::move(entry));
            }
        },
        [this, list, folder] {
            if (folder != server_dir) return;  // the server changed meanwhile
            int count = 0;
            for (IndexEntry& e : *list) {
                // An item requested or received while the scan ran is newer than what the scan
                // saw; overwriting it would throw its state back to Cached.
                if (entries.count(e.id)) continue;
                CachedMedia& item = entries[e.id];
                item.id = e.id;
                item.mime_type = std::move(e.meta.mime_type);
                item.file_name = std::move(e.meta.file_name);
                item.size = e.meta.size;
                // Only the description is in memory now; the bytes stay on disk until
                // load_from_disk is called.
                item.state = S_CACHED;
                set_kind(item);
                ++count;
            }
            if (count != 0) std::printf("[Media] Indexed %d cached items from disk\n", count);
        });
}

// True means that loading has started, not that the item is ready. Each false return comes before
// the item is created or changed, so the caller can still download it.
bool MediaCache::load_from_disk(uint64_t id) {
    if (server_dir.empty()) return false;
    const std::string bin = media_files::bin_path(server_dir, id);
    const std::string meta = media_files::meta_path(server_dir, id);
    if (!media_files::file_exists(bin) || !media_files::file_exists(meta)) return false;
    media_files::Meta m;
    if (!media_files::read_meta(meta, m)) return false;

    // The bytes are about to be replaced: a player reading them stops first.
    stop_player_of(id);
    CachedMedia& item = entries[id];
    item.id = id;
    item.mime_type = m.mime_type;
    item.file_name = m.file_name;
    item.size = m.size;
    std::vector<uint8_t>().swap(item.bytes);
    // Set before the work is handed over, because both completion paths drop results for an item
    // that is not Loading.
    item.state = S_LOADING;

    if (item.mime_type.compare(0, 6, "image/") == 0) {
        item.received = m.size;
        ImageDecodeRequest r;
        r.id = id;
        // The decoder gets a path instead of bytes, so the raw file does not pass through the
        // item. A vanished file comes back as file_missing and is dealt with in
        // take_decode_results.
        r.file_path = bin;
        r.animate = item.mime_type == "image/gif";
        r.decode = true;
        r.hash = hash_received_files && item.sha256.empty();
        r.max_side = 4096;
        image_decoder().push(std::move(r));
        return true;
    }

    // Shared by both lambdas: the pool thread fills it, and the completion moves it into the item.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    submit(
        [bytes, bin, meta] {
            *bytes = media_files::read_whole(bin);
            // A file that reads empty or vanished is removed with its description, so the next
            // request downloads the item instead of loading nothing again.
            if (bytes->empty()) {
                std::error_code ec;
                fs::remove(bin, ec);
                fs::remove(meta, ec);
            }
        },
        [this, id, bytes] {
            auto it = entries.find(id);
            if (it == entries.end() || it->second.state != S_LOADING) return;
            CachedMedia& item = it->second;
            if (bytes->empty()) {
                item.state = 0;
                // Without this the id would still count as requested, and request would not ask
                // for it again.
                requested.erase(id);
                return;
            }
            item.bytes = std::move(*bytes);
            item.received = static_cast<uint32_t>(item.bytes.size());
            // Queued instead of decoded here, to keep to one dispatch per frame; the item stays
            // Loading until its turn.
            decode_queue.push_back(id);
            std::printf("[Media] Loaded from disk cache: %s\n", item.file_name.c_str());
        });
    return true;
}

std::string MediaCache::cache_path(uint64_t id) const {
    if (server_dir.empty()) return {};
    std::string path = media_files::bin_path(server_dir, id);
    return media_files::file_exists(path) ? path : std::string();
}

// Both paths are built now, so a later change of server cannot redirect the removal to another
// folder.
void MediaCache::remove_cache_files(uint64_t id) {
    if (server_dir.empty()) return;
    const std::string bin = media_files::bin_path(server_dir, id);
    const std::string meta = media_files::meta_path(server_dir, id);
    submit(
        [bin, meta] {
            std::error_code ec;
            fs::remove(bin, ec);
            fs::remove(meta, ec);
        },
        {});
}

void MediaCache::enforce_disk_cache_limit() {
    if (root.empty()) return;
    bytes_since_limit_check = 0;
    // Starts at the root, not at server_dir, because the limit covers all servers together.
    const std::string folder = root;
    const uint64_t limit = disk_limit_bytes;
    submit(
        [folder, limit] {
            struct Record {
                fs::path bin;
                fs::file_time_type time;
                uint64_t total;
            };
            std::vector<Record> records;
            uint64_t sum = 0;
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code e;
                if (!it->is_regular_file(e) || it->path().extension() != ".bin") continue;
                const uint64_t size = it->file_size(e);
                if (e) continue;
                const fs::file_time_type time = it->last_write_time(e);
                if (e) continue;
                fs::path meta = it->path();
                meta.replace_extension(".meta");
                uint64_t total = size;
                // On failure file_size returns the largest possible value, so it is added only
                // after checking the error; a missing ".meta" counts as nothing.
                const uint64_t meta_size = fs::file_size(meta, e);
                if (!e) total += meta_size;
                records.push_back({it->path(), time, total});
                sum += total;
            }
            if (sum <= limit) return;
            // Oldest write time first. Reading an item does not renew its place, as the order goes
            // by when the ".bin" was last written.
            std::sort(records.begin(), records.end(),
                      [](const Record& a, const Record& b) { return a.time < b.time; });
            int count = 0;
            uint64_t freed = 0;
            for (const Record& r : records) {
                if (sum <= limit) break;
                std::error_code e;
                fs::remove(r.bin, e);
                fs::path meta = r.bin;
                meta.replace_extension(".meta");
                fs::remove(meta, e);
                ++count;
                // With a limit of 1000 and files of 400, 300 and 500 from oldest to newest, the
                // sum of 1200 drops to 800 after the first and the loop stops. The min keeps the
                // unsigned sum from wrapping below zero.
                sum -= std::min(r.total, sum);
                freed += r.total;
            }
            std::printf("[Media] Disk cache over limit; evicted %d files (%llu bytes)\n", count,
                        static_cast<unsigned long long>(freed));
        },
        {});
}

}  // namespace zenth::client
