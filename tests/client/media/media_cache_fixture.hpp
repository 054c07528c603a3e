// A media cache on a temporary root, pointed at one server, on the settable clock, with a network
// client that never connects (what the cache asks for stays in its send queue).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "client/app/network_client.hpp"
#include "client/media/media_cache.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

// Runs update() until the pool and the decoder are idle and nothing waits to be decoded.
inline bool settle(MediaCache& cache, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        cache.update();
        const bool idle = !cache.busy() && cache.decode_queue.empty();
        quiet = idle ? quiet + 1 : 0;
        if (quiet >= 2) return true;
        if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The media ids of the MediaDownloadRequests queued on the client.
inline std::vector<uint64_t> download_requests(const NetworkClient& net) {
    std::vector<uint64_t> ids;
    for (const SentFrame& f : sent_frames(net))
        if (f.type == to_u16(MessageType::MediaDownloadRequest)) ids.push_back(decode_sent<MediaDownloadRequest>(f).media_id);
    return ids;
}

inline MediaDownloadBeginResponse begin_of(uint64_t id, uint32_t size, const std::string& mime,
                                           const std::string& name = "file", bool encrypted = false) {
    MediaDownloadBeginResponse b;
    b.media_id = id;
    b.size = size;
    b.mime_type = mime;
    b.file_name = name;
    b.is_encrypted = encrypted;
    return b;
}

inline MediaDownloadChunkBroadcast chunk_of(uint64_t id, std::vector<uint8_t> data, uint32_t offset = 0) {
    MediaDownloadChunkBroadcast c;
    c.media_id = id;
    c.offset = offset;
    c.data = std::move(data);
    return c;
}

// The whole download of `bytes` in one begin, one chunk and the end.
inline void download(MediaCache& cache, uint64_t id, const std::vector<uint8_t>& bytes, const std::string& mime,
                     const std::string& name = "file", bool encrypted = false) {
    cache.on_download_begin(begin_of(id, static_cast<uint32_t>(bytes.size()), mime, name, encrypted));
    cache.on_download_chunk(chunk_of(id, bytes));
    cache.on_download_end(id);
}

struct CacheFixture {
    zenth::test::TempDir dir;
    ManualClock clock{1'700'000'000'000};
    // Not linked by default: with a store, images and videos would make GL textures. Hash results
    // are taken only with a store linked, which hashing tests do (no texture is made for a hash).
    TextureStore store;
    MediaCache cache;
    NetworkClient net;

    explicit CacheFixture(const std::string& server_key = "server-one") {
        cache.set_cache_root(root());
        cache.set_server(server_key);
        settle(cache);
    }
    std::string root() const { return dir.file("media_cache"); }
    std::string folder() const { return cache.server_dir; }
    std::string bin(uint64_t id) const { return folder() + "/" + std::to_string(id) + ".bin"; }
    std::string meta(uint64_t id) const { return folder() + "/" + std::to_string(id) + ".meta"; }
    int32_t state(uint64_t id) const { return cache.state_of(id); }
};

}  // namespace zenth::client::test
