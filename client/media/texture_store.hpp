// OpenGL textures made from RGBA pixels, owned by one store and released with it. Textures are
// created and destroyed on the user-interface thread with the GL context current.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zenth::client {

// The frames of an animated image (a GIF) as textures, with the delay of each frame.
struct AnimatedTexture {
    std::vector<ImTextureID> frames;
    std::vector<int> delays_ms;
    int total_ms = 0;
    int frame_count = 0;

    // The frame shown at `ms` (taken modulo total_ms); the first frame when there is only one, null
    // when there are none.
    ImTextureID texture_at(int ms) const {
        if (frames.empty()) return nullptr;
        if (frames.size() == 1 || total_ms <= 0) return frames.front();
        int t = ms % total_ms;
        if (t < 0) t += total_ms;
        for (size_t i = 0; i < frames.size() && i < delays_ms.size(); ++i) {
            if (t < delays_ms[i]) return frames[i];
            t -= delays_ms[i];
        }
        return frames.back();
    }
};

class TextureStore {
public:
    TextureStore() = default;
    ~TextureStore() { clear(); }
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    TextureStore(TextureStore&& other) noexcept : textures_(std::move(other.textures_)) { other.textures_.clear(); }
    // Deletes every texture of this store first, then takes over the other's.
    TextureStore& operator=(TextureStore&& other) noexcept;

    // A texture of width x height RGBA pixels with linear filtering; null when the size is not
    // positive, the pixels are null or GL refuses.
    ImTextureID create(const uint8_t* rgba, int width, int height);
    // Deletes a texture of this store; unknown ids are ignored.
    void destroy(ImTextureID id);
    // Deletes every texture.
    void clear();

    struct Size {
        int width = 0;
        int height = 0;
    };
    size_t size() const { return textures_.size(); }
    bool contains(ImTextureID id) const;

private:
    std::unordered_map<unsigned int, Size> textures_;  // by GL texture name
};

}  // namespace zenth::client
