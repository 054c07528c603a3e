#include "client/chat/attachment_media_cache.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "client/app/network_client.hpp"
#include "client/media/media_cache.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

bool is_dangerous_extension(const std::string& file_name) {
    const size_t dot = file_name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = file_name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const LIST[] = {"exe", "msi", "bat",  "cmd", "com", "scr", "pif", "vbs", "vbe", "js",
                                       "jse", "wsf", "wsh",  "ps1", "psm1", "sh", "bash", "zsh", "run", "bin",
                                       "appimage", "deb", "rpm", "jar", "apk", "dmg", "pkg", "app", "desktop",
                                       "py", "pl", "rb", "lnk", "reg", "hta", "cpl", "msc", "dll", "so"};
    return std::any_of(std::begin(LIST), std::end(LIST), [&](const char* e) { return ext == e; });
}

int MediaCacheAttachments::state_of(uint64_t) { return MediaUnknown; }

const AttachmentEntry* MediaCacheAttachments::get(uint64_t) { return nullptr; }

void MediaCacheAttachments::request(uint64_t media_id, NetworkClient& net) {
    if (media_id == 0) return;
    // Another session's cache: what was asked there means nothing here.
    if (requested_for_ != cache) {
        requested_for_ = cache;
        requested_.clear();
    }
    if (!requested_.insert(media_id).second) return;
    net.send(MessageType::MediaDownloadRequest, MediaDownloadRequest{media_id});
}

std::vector<uint8_t> MediaCacheAttachments::read_bytes(uint64_t) { return {}; }

ImTextureID MediaCacheAttachments::animated_frame(uint64_t, int) { return nullptr; }

bool MediaCacheAttachments::is_dangerous_file_type(const std::string& file_name) {
    return is_dangerous_extension(file_name);
}

bool MediaCacheAttachments::open_attachment(const std::string&, const std::vector<uint8_t>&, std::string& error) {
    error = "Opening attachments is not available in this version.";
    return false;
}

bool MediaCacheAttachments::save_attachment_as(const std::string&, const std::vector<uint8_t>&) {
    std::fprintf(stderr, "[Media] Saving attachments is not available in this version\n");
    return false;
}

}  // namespace zenth::client
