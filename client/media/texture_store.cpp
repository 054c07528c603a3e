/*
 * Owns GL textures through a table from texture name to size. Updating, destroying and measuring
 * look the id up there first, so an id the table does not hold is left alone. An animation is a
 * list of such textures with a delay for each, and the frame to show is found from a running time.
 * The GL calls act on the current context, so they need the thread on which it is current.
 */
#include "client/media/texture_store.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

#include "client/ui/imgui_compat.hpp"

namespace zenth::client {

int AnimatedTexture::frame_index_at(int ms) const {
    // Also keeps the remainder below from dividing by zero.
    if (frame_count <= 1 || total_ms <= 0) return 0;
    // Truncating remainder: a negative time gives a negative r, which every frame's running sum
    // exceeds, so it shows the first frame.
    const int r = ms % total_ms;
    int sum = 0;
    const int n = static_cast<int>(std::min(frames.size(), delays_ms.size()));
    for (int i = 0; i < n && i < frame_count; ++i) {
        sum += delays_ms[static_cast<size_t>(i)];
        // With delays 100, 50 and 100 the total is 250: at 370 ms r is 120, which is not below 100
        // but is below 150, so frame 1 shows.
        if (r < sum) return i;
    }
    // Reached when the delays walked add up to no more than r, for example when the lists are
    // shorter than frame_count.
    return frame_count - 1;
}

ImTextureID AnimatedTexture::texture_at(int ms) const {
    if (frames.empty()) return nullptr;
    const size_t i = static_cast<size_t>(frame_index_at(ms));
    // The index is bounded by frame_count, not by the list's length, so it is checked against the
    // list here.
    return i < frames.size() ? frames[i] : frames.back();
}

TextureStore& TextureStore::operator=(TextureStore&& other) noexcept {
    if (this != &other) {
        // The textures held so far must be deleted before the table is replaced, or their names
        // would be lost and their memory never freed.
        clear();
        textures_ = std::move(other.textures_);
        // A moved-from container has unspecified contents; emptying it makes sure the other store
        // cannot delete names this one now owns.
        other.textures_.clear();
    }
    return *this;
}

ImTextureID TextureStore::create(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return nullptr;
    // An error left by earlier, unrelated GL calls must not be taken for this upload's. Bounded: a
    // lost context may report its loss on every call.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack alignment is context state that other code may have changed; 1 means rows follow each
    // other without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, 0);
    if (error != GL_NO_ERROR) {
        // The name exists but has no storage (an image too large for the driver, out of memory): a
        // texture that draws nothing is no texture.
        glDeleteTextures(1, &name);
        return nullptr;
    }
    textures_[name] = Size{width, height};
    ++changed_count_;
    return imgui_compat::texture_id(name);
}

bool TextureStore::update(ImTextureID id, const uint8_t* rgba, int width, int height) {
    auto it = textures_.find(imgui_compat::gl_name(id));
    // glTexSubImage2D writes into existing storage and cannot resize it, so a frame of another
    // size is refused and the caller needs a new texture.
    if (it == textures_.end() || !rgba || it->second.width != width || it->second.height != height) return false;
    glBindTexture(GL_TEXTURE_2D, it->first);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++changed_count_;
    return true;
}

void TextureStore::destroy(ImTextureID id) {
    const unsigned int name = imgui_compat::gl_name(id);
    if (name == 0) return;
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    GLuint gl = name;
    glDeleteTextures(1, &gl);
    textures_.erase(it);
}

bool TextureStore::size_of(ImTextureID id, int* width, int* height) const {
    auto it = textures_.find(imgui_compat::gl_name(id));
    if (it == textures_.end()) return false;
    if (width) *width = it->second.width;
    if (height) *height = it->second.height;
    return true;
}

void TextureStore::clear() {
    for (const auto& entry : textures_) {
        GLuint gl = entry.first;
        glDeleteTextures(1, &gl);
    }
    // Emptied only after the loop, since erasing entries during it would disturb the iteration.
    textures_.clear();
}

AnimatedTexture TextureStore::create_animated(const uint8_t* frames_rgba, int width, int height,
                                              const int* delays_ms, int frame_count) {
    AnimatedTexture animation;
    animation.frame_count = frame_count;
    if (frame_count < 1) return animation;
    animation.frames.reserve(static_cast<size_t>(frame_count));
    animation.delays_ms.reserve(static_cast<size_t>(frame_count));
    // Widened before multiplying, so large dimensions do not overflow int. Frames lie back to
    // back: at 10 x 10 each takes 400 bytes and frame 2 starts at byte 800.
    const size_t frame_bytes =
        width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) * 4 : 0;
    for (int i = 0; i < frame_count; ++i) {
        const uint8_t* pixels = frames_rgba ? frames_rgba + frame_bytes * static_cast<size_t>(i) : nullptr;
        // A failed frame is stored as null rather than skipped, so frames and delays keep matching
        // indices.
        animation.frames.push_back(create(pixels, width, height));
        int delay = delays_ms ? delays_ms[i] : 0;
        // Every frame thus lasts at least 1 ms: delays 0 and 40 become 100 and 40, total 140.
        if (delay < 1) delay = 100;
        animation.delays_ms.push_back(delay);
        animation.total_ms += delay;
    }
    return animation;
}

void TextureStore::destroy_animated(AnimatedTexture& animation) {
    for (ImTextureID frame : animation.frames) destroy(frame);
    animation.frames.clear();
    // With the total and count at zero, frame_index_at() takes its early return.
    animation.total_ms = 0;
    animation.frame_count = 0;
}

bool TextureStore::contains(ImTextureID id) const { return textures_.count(imgui_compat::gl_name(id)) != 0; }

}  // namespace zenth::client
