#include "client/media/media_cache.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zenth::client {

void MediaCache::set_cache_root(const std::string& dir) {
    root_ = dir;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    if (ec) std::fprintf(stderr, "[Media] Cannot create cache folder %s: %s\n", root_.c_str(), ec.message().c_str());
}

}  // namespace zenth::client
