// The texture store against a real GL context (hidden window, private Xvfb): what it refuses, what
// it uploads (read back with glGetTexImage), what it deletes, and the frame choice of animations.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "client/media/texture_store.hpp"
#include "client/ui/imgui_compat.hpp"
#include "tests/support/client/gl_context.hpp"

using namespace zenth::client;
using zenth::test::GlContext;
using zenth::test::read_texture;

namespace {

unsigned int gl(ImTextureID id) { return imgui_compat::gl_name(id); }

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

AnimatedTexture fake_animation(std::vector<int> delays) {
    AnimatedTexture a;
    a.frame_count = static_cast<int>(delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        a.frames.push_back(imgui_compat::texture_id(static_cast<unsigned>(i + 1)));
        a.total_ms += delays[i];
    }
    a.delays_ms = std::move(delays);
    return a;
}

}  // namespace

TEST(TextureStoreGl, CreateUpdateSizeAndDestroy) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TextureStore store;
    const std::vector<uint8_t> px = solid(3, 2, 10, 20, 30, 40);

    struct Refused {
        const char* what;
        const uint8_t* pixels;
        int w, h;
    } refused[] = {{"width 0", px.data(), 0, 2}, {"negative height", px.data(), 3, -1}, {"null pixels", nullptr, 3, 2}};
    for (const Refused& r : refused) {
        EXPECT_EQ(store.create(r.pixels, r.w, r.h), nullptr) << r.what;
        EXPECT_EQ(store.size(), 0u) << r.what;
    }

    // Rows top first, tightly packed: a pattern that differs per pixel survives the round trip.
    std::vector<uint8_t> pattern(3 * 2 * 4);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    const ImTextureID id = store.create(pattern.data(), 3, 2);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(read_texture(gl(id), 3, 2), pattern);
    int w = 0, h = 0;
    ASSERT_TRUE(store.size_of(id, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);

    // Updates of another size, of null pixels or of an unknown id change nothing.
    const std::vector<uint8_t> other = solid(3, 3, 1, 2, 3);
    struct BadUpdate {
        const char* what;
        ImTextureID id;
        const uint8_t* pixels;
        int w, h;
    } bad[] = {{"width differs", id, other.data(), 2, 2},
               {"height differs", id, other.data(), 3, 3},
               {"null pixels", id, nullptr, 3, 2},
               {"unknown id", imgui_compat::texture_id(gl(id) + 1000), other.data(), 3, 2}};
    for (const BadUpdate& b : bad) {
        EXPECT_FALSE(store.update(b.id, b.pixels, b.w, b.h)) << b.what;
        EXPECT_EQ(read_texture(gl(id), 3, 2), pattern) << b.what;
    }
    ASSERT_TRUE(store.update(id, px.data(), 3, 2));
    EXPECT_EQ(read_texture(gl(id), 3, 2), px);

    store.destroy(id);
    EXPECT_FALSE(glIsTexture(gl(id)));
    EXPECT_FALSE(store.size_of(id, &w, &h));
    EXPECT_EQ(store.size(), 0u);
    // Destroying it again or destroying 0 is a no-op that leaves other textures alone.
    const ImTextureID kept = store.create(px.data(), 3, 2);
    store.destroy(nullptr);
    if (kept != id) store.destroy(id);
    EXPECT_TRUE(store.contains(kept));
    EXPECT_TRUE(glIsTexture(gl(kept)));
}

TEST(TextureStoreGl, AnimationsAndSessionMoves) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TextureStore store;

    // Three 2x2 frames, red, green, blue, one after the other; delays 0 and -5 become 100, 1 stays.
    std::vector<uint8_t> frames;
    for (auto c : {solid(2, 2, 255, 0, 0), solid(2, 2, 0, 255, 0), solid(2, 2, 0, 0, 255)})
        frames.insert(frames.end(), c.begin(), c.end());
    const int delays[] = {0, -5, 1};
    AnimatedTexture a = store.create_animated(frames.data(), 2, 2, delays, 3);
    ASSERT_EQ(a.frames.size(), 3u);
    EXPECT_EQ(a.delays_ms, (std::vector<int>{100, 100, 1}));
    EXPECT_EQ(a.total_ms, 201);
    EXPECT_EQ(a.frame_count, 3);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> want(frames.begin() + i * 16, frames.begin() + (i + 1) * 16);
        EXPECT_EQ(read_texture(gl(a.frames[static_cast<size_t>(i)]), 2, 2), want) << "frame " << i;
    }
    const std::vector<ImTextureID> made = a.frames;
    store.destroy_animated(a);
    for (ImTextureID t : made) EXPECT_FALSE(glIsTexture(gl(t)));
    EXPECT_TRUE(a.frames.empty());
    EXPECT_EQ(a.total_ms, 0);
    EXPECT_EQ(a.frame_count, 0);
    EXPECT_EQ(a.delays_ms.size(), 3u);  // left as they were
    for (int ms : {-1, 0, 50, 100000}) EXPECT_EQ(a.texture_at(ms), nullptr);

    // A frame whose texture cannot be made keeps its place and its delay.
    const int one[] = {40, 60};
    AnimatedTexture broken = store.create_animated(nullptr, 2, 2, one, 2);
    EXPECT_EQ(broken.frames, (std::vector<ImTextureID>{nullptr, nullptr}));
    EXPECT_EQ(broken.total_ms, 100);
    EXPECT_EQ(store.create_animated(frames.data(), 2, 2, one, 0).frames.size(), 0u);

    // A new session's empty store moved in deletes every texture of the old one first; the moved-from
    // store is left empty, and a move construction takes the textures over.
    const ImTextureID t1 = store.create(frames.data(), 2, 2);
    const ImTextureID t2 = store.create(frames.data(), 2, 2);
    TextureStore taken(std::move(store));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(taken.contains(t1));
    TextureStore& alias = taken;
    taken = std::move(alias);  // self-assignment keeps them
    EXPECT_TRUE(glIsTexture(gl(t1)));
    taken = TextureStore();
    EXPECT_FALSE(glIsTexture(gl(t1)));
    EXPECT_FALSE(glIsTexture(gl(t2)));
    EXPECT_EQ(taken.size(), 0u);
}

TEST(AnimatedTexture, FrameByTime) {
    const AnimatedTexture a = fake_animation({100, 50, 100});  // 250 ms in all
    struct Case {
        int ms;
        int frame;
    } cases[] = {{-1, 0},  {0, 0},    {99, 0},   {100, 1},  {149, 1},  {150, 2},
                 {249, 2}, {250, 0},  {349, 0},  {350, 1},  {-250, 0}, {2500 + 120, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(a.frame_index_at(c.ms), c.frame) << c.ms;
        EXPECT_EQ(a.texture_at(c.ms), a.frames[static_cast<size_t>(c.frame)]) << c.ms;
    }
    const AnimatedTexture single = fake_animation({70});
    for (int ms : {-5, 0, 69, 70, 1000}) EXPECT_EQ(single.texture_at(ms), single.frames[0]);
    const AnimatedTexture none;
    EXPECT_EQ(none.texture_at(0), nullptr);
    EXPECT_EQ(none.frame_index_at(10), 0);
}
