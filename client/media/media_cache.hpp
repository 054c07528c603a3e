// Downloaded media on disk and in memory, with its decode worker and texture budget.
//
// Minimal form: the cache knows its root folder and creates it; nothing is downloaded or decoded yet,
// so it is never busy and its per-frame steps have nothing to do.
#pragma once

#include <string>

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

    bool hash_received_files = false;

private:
    std::string root_ = "media_cache";
};

}  // namespace zenth::client
