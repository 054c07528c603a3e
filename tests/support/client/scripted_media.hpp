// A media cache whose answers a test writes: entry states and fields set by hand, pictures whose
// size comes from decoding real PNG bytes (the texture handle is a tag, there is no GL), a recording
// request, a scripted player, and recorded open/save calls. Header-only: bench/ includes it too.
#pragma once

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/chat/attachment_media.hpp"

namespace zenth::client::test {

// A PNG of w x h pixels of one colour, encoded by stb_image_write.
inline std::vector<uint8_t> solid_png(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0x80);
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

class ScriptedMedia : public AttachmentMedia {
public:
    std::map<uint64_t, AttachmentEntry> entries;
    std::map<uint64_t, std::vector<uint8_t>> bytes;
    std::vector<uint64_t> requests;
    std::vector<uint64_t> retries;  // retry_failed calls, one per drawn failed entry and frame
    uint64_t playing = 0;
    AttachmentPlayer player_state;
    bool has_player = false;
    std::vector<std::string> calls;  // "play_video 7", "pause", "play", "seek 1.5", "volume 0.5"
    std::vector<std::string> opened, saved;
    std::string open_error;  // non-empty: open_attachment fails with it

    // An entry in `state` for a picture decoded from PNG bytes.
    AttachmentEntry& set_picture(uint64_t id, int state, const std::vector<uint8_t>& png) {
        AttachmentEntry& e = entries[id];
        e.state = state;
        e.image = true;
        int w = 0, h = 0, n = 0;
        if (stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n)) {
            e.width = w;
            e.height = h;
            e.texture = tag(id);
        }
        return e;
    }
    AttachmentEntry& set_file(uint64_t id, int state, const std::string& name, uint32_t size) {
        AttachmentEntry& e = entries[id];
        e.state = state;
        e.file_name = name;
        e.declared_size = size;
        return e;
    }
    static ImTextureID tag(uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x1000 + id)); }

    int state_of(uint64_t id) override {
        auto it = entries.find(id);
        return it == entries.end() ? MediaUnknown : it->second.state;
    }
    const AttachmentEntry* get(uint64_t id) override {
        auto it = entries.find(id);
        return it == entries.end() ? nullptr : &it->second;
    }
    void request(uint64_t id, NetworkClient&) override { requests.push_back(id); }
    void retry_failed(uint64_t id, NetworkClient&) override { retries.push_back(id); }
    std::vector<uint8_t> read_bytes(uint64_t id) override {
        auto it = bytes.find(id);
        return it == bytes.end() ? std::vector<uint8_t>{} : it->second;
    }
    ImTextureID animated_frame(uint64_t id, int) override { return tag(id); }
    // Textures made so far, with their sizes; null (no store) while `no_texture_store` is set.
    std::vector<std::pair<int, int>> textures_created;
    bool no_texture_store = false;
    ImTextureID create_texture(const uint8_t*, int w, int h) override {
        if (no_texture_store) return nullptr;
        textures_created.emplace_back(w, h);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x900000 + textures_created.size()));
    }
    uint64_t playing_media_id() override { return playing; }
    const AttachmentPlayer* player() override { return has_player ? &player_state : nullptr; }
    void play_video(uint64_t id) override {
        calls.push_back("play_video " + std::to_string(id));
        // One player for the whole client: the previous one is gone.
        playing = id;
        has_player = true;
        player_state = AttachmentPlayer{};
        player_state.state = 1;
        player_state.duration = 125;
    }
    void play() override {
        calls.push_back("play");
        player_state.state = 1;
    }
    void pause() override {
        calls.push_back("pause");
        if (player_state.state == 1) player_state.state = 2;
    }
    void seek(double s) override { calls.push_back("seek " + std::to_string(s)); }
    void set_volume(float v) override { calls.push_back("volume " + std::to_string(v)); }
    bool is_dangerous_file_type(const std::string& name) override {
        return name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".sh"));
    }
    bool open_attachment(const std::string& name, const std::vector<uint8_t>&, std::string& error) override {
        opened.push_back(name);
        error = open_error;
        return open_error.empty();
    }
    bool save_attachment_as(const std::string& name, const std::vector<uint8_t>&) override {
        saved.push_back(name);
        return true;
    }
};

}  // namespace zenth::client::test
