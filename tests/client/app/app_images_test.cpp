// App's image step with real textures (hidden window on a private Xvfb): results a few per frame,
// stale icons, removed avatars, which kinds animate, the preview sweep on the settable clock, role
// icons and the server theme.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/support/client/gl_context.hpp"
#include "tests/support/temp_dir.hpp"

using namespace zenth;
using namespace zenth::client;
using namespace zenth::client::test;
using zenth::test::GlContext;
using zenth::test::read_texture;
using zenth::test::TempDir;
using namespace std::chrono_literals;

namespace {

unsigned int gl(ImTextureID id) { return imgui_compat::gl_name(id); }

// Waits until the decoder holds `n` finished results (decoding runs on its own thread).
bool results_ready(App& app, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!app.image_decoder || app.image_decoder->results_ready() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Holds the decoder's worker in a request that reads a FIFO until release(), so that frames can
// queue pictures before any of them is decoded (a frame that submits also takes results, and a
// fast worker could otherwise hand some back within that same frame). Its own result comes first
// and is taken away by release().
struct WorkerHold {
    App& app;
    std::string path;
    WorkerHold(App& a, const TempDir& dir) : app(a) {
        static int n = 0;
        path = dir.file("hold" + std::to_string(++n) + ".fifo");
        mkfifo(path.c_str(), 0600);
        if (!app.image_decoder) app.image_decoder = std::make_unique<AsyncImageDecoder>();
        ImageDecodeRequest r;
        r.id = 999999;
        r.file_path = path;
        app.image_decoder->push(std::move(r));
    }
    // Lets the worker go and waits until it has finished the hold and `n` pictures.
    bool release(size_t n) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) close(fd);
        if (!results_ready(app, n + 1)) return false;
        return app.image_decoder->take_results(1).size() == 1;
    }
};

// One frame that submits what the state holds, then the decoding of its `n` pictures.
bool submit_and_decode(App& app, const TempDir& dir, size_t n) {
    WorkerHold hold(app, dir);
    app.update_images();
    return hold.release(n);
}

std::vector<uint8_t> pixel_at(unsigned int name, int w, int h) {
    std::vector<uint8_t> px = read_texture(name, w, h);
    if (px.size() < 4) return {};
    return std::vector<uint8_t>(px.begin(), px.begin() + 4);
}

}  // namespace

TEST(AppImages, SixteenResultsPerFrameAndStaleIcons) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TempDir dir;
    TestApp t;
    App& app = t.app;
    const std::vector<uint8_t> png = magick(dir, "-size 8x8 xc:red", "a.png");
    for (uint32_t u = 1; u <= 40; ++u) app.state.pending_avatars.push_back(AvatarData{u, png});
    ASSERT_TRUE(submit_and_decode(app, dir, 40));
    EXPECT_TRUE(app.state.pending_avatars.empty());
    for (size_t want : {16u, 32u, 40u}) {
        app.update_images();
        EXPECT_EQ(app.state.avatars.size(), want);
    }
    EXPECT_EQ(app.image_decoder->pending(), 0u);
    EXPECT_TRUE(app.image_requests.empty());

    // Two icons sent before the first is decoded: only the second is kept.
    WorkerHold hold(app, dir);
    app.state.server_icon.image = magick(dir, "-size 4x4 xc:magenta", "m.png");
    app.update_images();
    app.state.server_icon.image = magick(dir, "-size 6x6 xc:lime", "g.png");
    app.update_images();
    EXPECT_TRUE(app.state.server_icon.image.empty());
    ASSERT_TRUE(hold.release(2));
    app.update_images();
    ASSERT_NE(app.state.server_icon.texture, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(app.state.textures.size_of(app.state.server_icon.texture, &w, &h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(pixel_at(gl(app.state.server_icon.texture), 6, 6), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(app.state.textures.size(), 41u);  // 40 avatars and one icon: the stale result made none

    // A new icon replaces and deletes the old texture.
    const ImTextureID old_icon = app.state.server_icon.texture;
    app.state.server_icon.image = png;
    ASSERT_TRUE(submit_and_decode(app, dir, 1));
    app.update_images();
    EXPECT_NE(app.state.server_icon.texture, old_icon);
    EXPECT_FALSE(app.state.textures.contains(old_icon));
}

TEST(AppImages, WhichKindsAnimateAndRemovals) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TempDir dir;
    TestApp t;
    App& app = t.app;
    AppState& s = app.state;
    s.own_user_id = 1;
    const std::vector<uint8_t> gif =
        magick(dir, "-size 4x4 -delay 5 xc:red xc:lime xc:blue", "three.gif");
    ASSERT_EQ(identify_frames(dir.file("three.gif")), 3);

    s.pending_avatars.push_back(AvatarData{2, gif});
    s.link_preview_decode_queue.push_back(LinkPreviewDecodeJob{"https://x/", gif});
    s.link_preview_queued.insert("https://x/");
    s.custom_emojis.push_back(CustomEmoji{"custom:party", "", 0, gif});
    s.custom_emojis_changed = true;
    s.server_banner.image = gif;
    RoleInfo role;
    role.role_id = 9;
    role.icon = gif;
    s.roles = {role};
    s.role_icons_dirty = true;
    ASSERT_TRUE(submit_and_decode(app, dir, 5));
    app.update_images();

    // Avatar, banner and role icon animate; the preview and the emoji show their first frame.
    ASSERT_EQ(s.avatar_images.count(2), 1u);
    const AvatarImage& avatar = s.avatar_images[2];
    EXPECT_EQ(avatar.animation.frame_count, 3);
    EXPECT_EQ(avatar.animation.delays_ms, (std::vector<int>{50, 50, 50}));
    EXPECT_EQ(s.avatars[2], gl(avatar.animation.frames[0]));
    EXPECT_EQ(pixel_at(gl(avatar.animation.frames[1]), 4, 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_TRUE(s.server_banner.animated);
    EXPECT_EQ(s.server_banner.width, 4);
    EXPECT_TRUE(s.role_icons[9].animated);
    const ImTextureID emoji = s.emoji_atlas.find("custom:party");
    ASSERT_NE(emoji, nullptr);
    EXPECT_EQ(pixel_at(gl(emoji), 4, 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    ASSERT_EQ(s.link_preview_textures.count("https://x/"), 1u);
    EXPECT_NE(s.link_preview_textures["https://x/"].texture, nullptr);
    EXPECT_EQ(s.link_preview_queued.count("https://x/"), 0u);
    EXPECT_EQ(s.textures.size(), 3u + 3u + 3u + 1u + 1u);

    // Empty avatar bytes drop every frame at once, without a decode; a role without its icon loses
    // it; an emoji no longer listed leaves the atlas.
    const std::vector<ImTextureID> frames = avatar.animation.frames;
    s.pending_avatars.push_back(AvatarData{2, {}});
    s.roles[0].icon.clear();
    s.role_icons_dirty = true;
    s.custom_emojis.clear();
    s.custom_emojis_changed = true;
    app.update_images();
    EXPECT_EQ(s.avatars.count(2), 0u);
    EXPECT_EQ(s.avatar_images.count(2), 0u);
    for (ImTextureID f : frames) EXPECT_FALSE(glIsTexture(gl(f)));
    EXPECT_TRUE(s.role_icons.empty());
    EXPECT_EQ(s.emoji_atlas.find("custom:party"), nullptr);
    EXPECT_EQ(s.textures.size(), 3u + 1u);  // banner and preview
    EXPECT_EQ(app.image_decoder->pending(), 0u);

    // Undecodable pictures: the own avatar says so, an emoji logs its name, another user's avatar
    // changes nothing.
    s.pending_avatars = {AvatarData{1, {1, 2, 3}}, AvatarData{5, {1, 2, 3}}};
    s.custom_emojis = {CustomEmoji{"custom:bad", "", 0, {}}};
    s.custom_emojis_changed = true;
    ASSERT_TRUE(submit_and_decode(app, dir, 3));
    testing::internal::CaptureStderr();
    app.update_images();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[EmojiAtlas] Failed to decode custom emoji: custom:bad\n"),
              std::string::npos);
    EXPECT_EQ(s.avatar_status_text, "Failed to decode avatar image");
    EXPECT_EQ(s.avatars.count(5), 0u);
}

TEST(AppImages, ResultsOfTheOldSessionAreDroppedAtAReset) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TempDir dir;
    TestApp t;
    App& app = t.app;
    app.state.pending_avatars.push_back(AvatarData{5, magick(dir, "-size 4x4 xc:red", "a.png")});
    app.state.server_icon.image = magick(dir, "-size 4x4 xc:blue", "i.png");
    WorkerHold hold(app, dir);
    app.update_images();
    app.reset_session();
    ASSERT_TRUE(hold.release(2));
    app.update_images();
    EXPECT_TRUE(app.state.avatars.empty());
    EXPECT_EQ(app.state.server_icon.texture, nullptr);
    EXPECT_EQ(app.state.textures.size(), 0u);
}

TEST(AppImages, PreviewSweepAndServerTheme) {
    GlContext context;
    ASSERT_TRUE(context.ok());
    TempDir dir;
    TestApp t;
    App& app = t.app;
    AppState& s = app.state;
    ManualClock clock(1'700'000'000'000);
    const std::vector<uint8_t> png = magick(dir, "-size 4x4 xc:red", "p.png");
    for (const char* url : {"https://kept/", "https://orphan/"}) {
        s.link_preview_decode_queue.push_back(LinkPreviewDecodeJob{url, png});
    }
    s.link_previews["https://kept/"] = LinkPreview{};
    ASSERT_TRUE(submit_and_decode(app, dir, 2));  // the first frame also sweeps (nothing yet)
    app.update_images();
    ASSERT_EQ(s.link_preview_textures.size(), 2u);
    const ImTextureID kept = s.link_preview_textures["https://kept/"].texture;

    struct Step {
        int64_t advance_ms;
        bool present;  // the texture of the URL with a preview record
    } steps[] = {
        {59999, true},   // no sweep yet
        {1, true},       // a sweep, but the texture is only a minute old
        {540000, true},  // 10 minutes old, but the last sweep was 9 minutes ago... and this is one
        {59999, true},   // too soon for the next sweep
    };
    // Drawn again just now: the view refreshes the time, which keeps it.
    for (const Step& st : steps) {
        clock.advance_ms(st.advance_ms);
        s.link_preview_last_drawn["https://kept/"] = now_ms() - 1000;
        app.update_images();
        EXPECT_EQ(s.link_preview_textures.count("https://kept/") == 1, st.present);
    }
    // Not drawn for 10 minutes: the next sweep deletes it; the URL without a record keeps its texture.
    s.link_preview_last_drawn["https://kept/"] = now_ms();
    clock.advance_ms(600000);
    app.update_images();
    EXPECT_EQ(s.link_preview_textures.count("https://kept/"), 0u);
    EXPECT_FALSE(s.textures.contains(kept));
    EXPECT_EQ(s.link_preview_textures.count("https://orphan/"), 1u);

    // A server theme arriving while the setting is off is discarded and not applied later.
    s.server_theme.name = "Server's";
    s.server_theme_pending = true;
    app.config.use_server_theme = false;
    app.update_images();
    EXPECT_FALSE(s.server_theme_pending);
    app.config.use_server_theme = true;
    app.update_images();
    EXPECT_NE(app.theme.name, "Server's");
    s.server_theme_pending = true;
    app.update_images();
    EXPECT_EQ(app.theme.name, "Server's");
}
