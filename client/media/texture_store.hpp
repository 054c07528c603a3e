// OpenGL textures made from RGBA pixels, owned by one store and released with it. Textures are
// created, updated and destroyed on the user-interface thread with the GL context current.
//
// Pixels handed in are tightly packed 8-bit RGBA rows (width x 4 bytes), top row first; the frames
// of an animation follow one another, width x height x 4 bytes each.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zenth::client {

// The frames of an animated image (a GIF) as textures of the store, with the display time of each
// frame. The frame textures are ordinary entries of the store: destroy them through
// TextureStore::destroy_animated.
struct AnimatedTexture {
    std::vector<ImTextureID> frames;  // display order; null where a frame's texture could not be made
    std::vector<int> delays_ms;       // each at least 1
    int total_ms = 0;                 // sum of delays_ms
    int frame_count = 0;              // frames given when it was built

    // The frame shown at `ms` on any millisecond clock: the time is taken modulo the animation's
    // length (so every animation with the same delays drawn from one clock shows the same frame). A
    // time exactly on a boundary belongs to the later frame. Null when there are no frames.
    ImTextureID texture_at(int ms) const;
    // The index of that frame; 0 with at most one frame or no length.
    int frame_index_at(int ms) const;
};

class TextureStore {
public:
    TextureStore() = default;
    ~TextureStore() { clear(); }
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    TextureStore(TextureStore&& other) noexcept : textures_(std::move(other.textures_)) { other.textures_.clear(); }
    // Deletes every texture of this store first (a session's textures go with its state), then takes
    // over the other's; assigning a store to itself does nothing.
    TextureStore& operator=(TextureStore&& other) noexcept;

    // A texture of width x height RGBA pixels with linear filtering and clamped edges; null when the
    // size is not positive, the pixels are null or GL gives no texture.
    ImTextureID create(const uint8_t* rgba, int width, int height);
    // Replaces the pixels of a texture of this store of exactly that size; false, with nothing
    // changed, for an unknown id, null pixels or another size (a caller whose size changed destroys
    // the texture and creates a new one).
    bool update(ImTextureID id, const uint8_t* rgba, int width, int height);
    // Deletes a texture of this store; null and unknown ids make no GL call.
    void destroy(ImTextureID id);
    // The recorded size; false for an unknown id.
    bool size_of(ImTextureID id, int* width, int* height) const;
    // Deletes every texture.
    void clear();

    // One texture per frame; a frame whose texture cannot be made keeps its place (null) and its
    // delay, so the timing stays. Delays below 1 ms become 100 ms. A count below 1 gives no frames.
    AnimatedTexture create_animated(const uint8_t* frames_rgba, int width, int height, const int* delays_ms,
                                    int frame_count);
    // Destroys every frame texture and empties the frames; delays_ms is left as it was.
    void destroy_animated(AnimatedTexture& animation);

    size_t size() const { return textures_.size(); }
    bool contains(ImTextureID id) const;

    struct Size {
        int width = 0;
        int height = 0;
    };
    // Textures made or given new pixels so far by every store of the process. New pixels under an id
    // drawn before (an update, or a GL name recycled by create) leave the draw data as it was: the
    // main loop watches this count to know the picture changed all the same.
    static uint64_t textures_changed() { return changed_count_; }

private:
    static inline uint64_t changed_count_ = 0;  // user-interface thread only
    std::unordered_map<unsigned int, Size> textures_;  // by GL texture name
};

}  // namespace zenth::client
