#include "client/chat/attachment_media_cache.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "client/app/network_client.hpp"
#include "client/media/media_cache.hpp"
#include "client/media/media_player.hpp"
#include "client/media/texture_store.hpp"

namespace zenth::client {

bool is_dangerous_extension(const std::string& file_name) {
    // The name's last path component without trailing and leading dots and spaces, so that neither
    // case nor a trailing dot hides an extension ("run.EXE. ").
    const size_t slash = file_name.find_last_of("/\\");
    std::string name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
    name.erase(0, lead);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const LIST[] = {
        "exe", "com", "scr", "pif", "bat", "cmd", "msi", "msp", "mst", "msix", "msixbundle", "appx", "appxbundle",
        "appinstaller", "application", "appref-ms", "cpl", "dll", "ocx", "sys", "drv", "inf", "reg", "hta", "js",
        "jse", "vbs", "vbe", "wsf", "wsh", "wsc", "ws", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "psd1",
        "psm1", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "scf", "lnk", "url", "website", "chm", "hlp",
        "gadget", "msc", "jar", "jnlp", "settingcontent-ms", "library-ms", "search-ms", "searchconnector-ms",
        "diagcab", "xll", "xlam", "ppam", "docm", "dotm", "xlsm", "xltm", "pptm", "potm", "iso", "img", "vhd",
        "vhdx", "udl", "rdp", "sct", "shb", "shs", "pyw", "pyz", "sh", "bash", "zsh", "csh", "ksh", "run", "bin",
        "out", "appimage", "desktop", "deb", "rpm", "command", "tool", "app", "pkg", "dmg", "py", "pl", "rb", "php"};
    return std::any_of(std::begin(LIST), std::end(LIST), [&](const char* e) { return ext == e; });
}

int MediaCacheAttachments::state_of(uint64_t media_id) { return cache ? cache->state_of(media_id) : MediaUnknown; }

const AttachmentEntry* MediaCacheAttachments::get(uint64_t media_id) {
    const CachedMedia* m = cache ? cache->get(media_id) : nullptr;
    if (m == nullptr) return nullptr;
    entry_.state = m->state;
    entry_.file_name = m->file_name;
    entry_.declared_size = m->size;
    entry_.received = m->received;
    entry_.texture = m->texture;
    entry_.width = m->width;
    entry_.height = m->height;
    entry_.animated = m->animated;
    entry_.first_frame = m->thumb_texture;
    entry_.first_frame_width = m->thumb_width;
    entry_.first_frame_height = m->thumb_height;
    entry_.video = m->is_video;
    entry_.audio = m->is_audio;
    entry_.image = !m->is_video && !m->is_audio && !m->is_file;
    return &entry_;
}

void MediaCacheAttachments::request(uint64_t media_id, NetworkClient& net) {
    if (cache) cache->request(media_id, net);
}

std::vector<uint8_t> MediaCacheAttachments::read_bytes(uint64_t media_id) {
    return cache ? cache->read_bytes(media_id) : std::vector<uint8_t>{};
}

ImTextureID MediaCacheAttachments::animated_frame(uint64_t media_id, int ms) {
    return cache ? cache->animated_frame(media_id, ms) : nullptr;
}

ImTextureID MediaCacheAttachments::create_texture(const uint8_t* rgba, int width, int height) {
    if (cache == nullptr || cache->textures == nullptr) return nullptr;
    return cache->textures->create(rgba, width, height);
}

uint64_t MediaCacheAttachments::playing_media_id() { return cache ? cache->playing_video_media_id() : 0; }

const AttachmentPlayer* MediaCacheAttachments::player() {
    MediaPlayer* p = cache ? cache->video_player() : nullptr;
    if (p == nullptr) return nullptr;
    player_.state = p->state();
    player_.texture = p->texture();
    player_.width = p->width();
    player_.height = p->height();
    player_.duration = p->duration();
    player_.position = p->position();
    player_.has_audio = p->has_audio();
    return &player_;
}

void MediaCacheAttachments::play_video(uint64_t media_id) {
    if (cache) cache->play_video(media_id);
}

void MediaCacheAttachments::play() {
    if (cache) cache->play();
}

void MediaCacheAttachments::pause() {
    if (cache) cache->pause();
}

void MediaCacheAttachments::seek(double seconds) {
    if (MediaPlayer* p = cache ? cache->video_player() : nullptr) p->seek(seconds);
}

void MediaCacheAttachments::set_volume(float volume) {
    if (MediaPlayer* p = cache ? cache->video_player() : nullptr) p->set_volume(volume);
}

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
