// The client's media cache seen through AttachmentMedia, for the message views: its items and
// their states, requests, bytes, animations and its one media player.
//
// Opening and saving files are not part of the cache yet: "Open" reports that it is not available
// and "Save As" does nothing.
#pragma once

#include "client/chat/attachment_media.hpp"

namespace zenth::client {

class MediaCache;

class MediaCacheAttachments : public AttachmentMedia {
public:
    // The cache of the current session; set by the main window every frame (a session reset replaces it).
    MediaCache* cache = nullptr;

    int state_of(uint64_t media_id) override;
    const AttachmentEntry* get(uint64_t media_id) override;
    void request(uint64_t media_id, NetworkClient& net) override;
    void retry_failed(uint64_t media_id, NetworkClient& net) override;
    std::vector<uint8_t> read_bytes(uint64_t media_id) override;
    ImTextureID animated_frame(uint64_t media_id, int ms) override;
    ImTextureID create_texture(const uint8_t* rgba, int width, int height) override;
    uint64_t playing_media_id() override;
    const AttachmentPlayer* player() override;
    void play_video(uint64_t media_id) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void set_volume(float volume) override;
    bool is_dangerous_file_type(const std::string& file_name) override;
    bool open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes, std::string& error) override;
    bool save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes) override;

private:
    AttachmentEntry entry_;
    AttachmentPlayer player_;
};


}  // namespace zenth::client
