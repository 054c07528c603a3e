// The client's media cache seen through AttachmentMedia, for the message views.
//
// The cache of this build knows no media yet (downloads, decoding and the player are not built), so
// every attachment reads as unknown; a request sends the download request once per id. Opening and
// saving files come with the cache's file actions.
#pragma once

#include <unordered_set>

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
    std::vector<uint8_t> read_bytes(uint64_t media_id) override;
    ImTextureID animated_frame(uint64_t media_id, int ms) override;
    uint64_t playing_media_id() override { return 0; }
    const AttachmentPlayer* player() override { return nullptr; }
    void play_video(uint64_t) override {}
    void play() override {}
    void pause() override {}
    void seek(double) override {}
    void set_volume(float) override {}
    bool is_dangerous_file_type(const std::string& file_name) override;
    bool open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes, std::string& error) override;
    bool save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes) override;

private:
    MediaCache* requested_for_ = nullptr;
    std::unordered_set<uint64_t> requested_;
};

// Executables, scripts and installers by their lower-cased extension.
bool is_dangerous_extension(const std::string& file_name);

}  // namespace zenth::client
