// The media cache with real textures (hidden window on a private Xvfb): images, GIFs and video
// thumbnails from downloads and from disk, hashes, late completions, and the player that borrows
// an item's bytes while the memory sweep and a new download run.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/media/media_player.hpp"
#include "shared/crypto/hashes.hpp"
#include "tests/client/media/media_cache_fixture.hpp"
#include "tests/client/media/media_clips.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/gl_context.hpp"

using namespace zenth;
using namespace zenth::client;
using namespace zenth::client::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace media_cache_gl_test {

namespace {
constexpr int32_t NONE = 0, LOADING = 3, READY = 4, FAILED = 5;

std::string hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
}  // namespace

TEST(MediaCacheGl, ImagesGifsAndVideosBecomeTextures) {
    zenth::test::GlContext context;
    ASSERT_TRUE(context.ok());
    CacheFixture f;
    MediaCache& c = f.cache;
    c.set_texture_store(&f.store);
    c.hash_received_files = true;

    const auto png = magick(f.dir, "-size 30x20 gradient:red-blue", "a.png");
    const auto gif3 = magick(f.dir, "-size 100x50 -delay 10 xc:red xc:lime xc:blue", "three.gif");
    const auto gif1 = magick(f.dir, "-size 40x30 xc:red", "one.gif");
    const auto video = make_clip(f.dir, picture(64, 48, 0.3) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", "v.mp4");
    ASSERT_FALSE(png.empty() || gif3.empty() || gif1.empty() || video.empty());
    ASSERT_EQ(identify_frames(f.dir.file("three.gif")), 3);

    struct Case {
        uint64_t id;
        const std::vector<uint8_t>* bytes;
        std::string mime;
        int32_t state;
        bool animated;
        int w, h;
        uint64_t texture_bytes;
    } cases[] = {
        {1, &png, "image/png", READY, false, 30, 20, 2400},
        {2, &gif3, "image/gif", READY, true, 100, 50, 60000},
        {3, &gif3, "image/GIF", READY, false, 100, 50, 20000},  // not exactly image/gif: still
        {4, &gif3, "image/gif; x=1", READY, false, 100, 50, 20000},
        {5, &gif1, "image/gif", READY, false, 40, 30, 4800},  // one frame: still
    };
    for (const Case& k : cases) download(c, k.id, *k.bytes, k.mime, "img" + std::to_string(k.id));
    download(c, 6, video, "video/mp4", "clip.mp4");
    const std::vector<uint8_t> junk(3000, 0x11);
    download(c, 7, junk, "video/mp4", "broken.mp4");
    ASSERT_TRUE(settle(c));

    for (const Case& k : cases) {
        const CachedMedia& m = c.entries[k.id];
        EXPECT_EQ(m.state, k.state) << k.mime << " " << k.id;
        EXPECT_EQ(m.animated, k.animated) << k.id;
        EXPECT_EQ(m.width, k.w) << k.id;
        EXPECT_EQ(m.height, k.h) << k.id;
        EXPECT_EQ(m.texture_bytes, k.texture_bytes) << k.id;
        EXPECT_NE(m.texture, nullptr) << k.id;
        EXPECT_TRUE(m.bytes.empty()) << "image bytes went to the decoder";
        EXPECT_EQ(hex(m.sha256), run_text("sha256sum '" + f.bin(k.id) + "' | cut -d' ' -f1")) << k.id;
    }
    EXPECT_EQ(c.entries[2].anim.frame_count, 3);
    EXPECT_NE(c.animated_frame(2, 150), c.animated_frame(2, 50));

    const CachedMedia& v = c.entries[6];
    EXPECT_EQ(v.state, READY);
    EXPECT_TRUE(v.is_video);
    EXPECT_EQ(v.thumb_width, 64);
    EXPECT_EQ(v.thumb_height, 48);
    EXPECT_EQ(v.bytes, video) << "the video keeps its bytes for playback";
    EXPECT_EQ(v.texture_bytes, 0u);
    // A video whose first frame cannot be decoded fails but keeps its bytes.
    EXPECT_EQ(c.entries[7].state, FAILED);
    EXPECT_EQ(c.entries[7].bytes, junk);

    // The viewer's view.
    const auto e = c.entry(6);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->video);
    EXPECT_EQ(e->thumbnail, v.thumb_texture);
    EXPECT_FALSE(c.entry(999).has_value());

    // play_video on an image only stops the current player.
    c.play_video(6);
    ASSERT_NE(c.video_player(), nullptr);
    EXPECT_EQ(c.playing_video_media_id(), 6u);
    c.play_video(1);
    EXPECT_EQ(c.video_player(), nullptr);
    EXPECT_EQ(c.video_id, 0u);

    // A thumbnail completion after clear changes nothing.
    download(c, 8, video, "video/mp4", "late.mp4");
    ASSERT_TRUE(zenth::test::wait_until([&] {
        c.update();
        return c.entries[8].is_video;  // dispatched: the thumbnail job runs
    }, 10s));
    ASSERT_EQ(c.state_of(8), LOADING);
    const size_t textures_before = f.store.size();
    c.clear();
    EXPECT_LT(f.store.size(), textures_before);
    ASSERT_TRUE(settle(c));
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(f.store.size(), 0u);
}

TEST(MediaCacheGl, ImagesComeBackFromDiskThroughTheDecoder) {
    zenth::test::GlContext context;
    ASSERT_TRUE(context.ok());
    CacheFixture f;
    f.cache.set_texture_store(&f.store);
    const auto png = magick(f.dir, "-size 16x16 xc:green", "g.png");
    download(f.cache, 41, png, "image/png", "g.png");
    ASSERT_TRUE(settle(f.cache));
    ASSERT_EQ(f.state(41), READY);

    // After a restart: indexed, then loaded from its file with no download request.
    TextureStore store;
    MediaCache again;
    again.set_texture_store(&store);
    again.hash_received_files = true;
    again.set_cache_root(f.root());
    again.set_server("server-one");
    ASSERT_TRUE(settle(again));
    NetworkClient net;
    again.request(41, net);
    EXPECT_EQ(again.state_of(41), LOADING);
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.state_of(41), READY);
    EXPECT_TRUE(download_requests(net).empty());
    EXPECT_EQ(again.entries[41].width, 16);
    EXPECT_EQ(*again.content_hash(41), sha256(png.data(), png.size()));

    // Its texture released (out of view for 11 minutes), the next request loads it again.
    f.clock.advance_ms(660000);
    again.release_idle_textures(now_ms());
    EXPECT_EQ(again.state_of(41), 1);
    again.request(41, net);
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.state_of(41), READY);

    // A cache file that reads empty: back to None, forgotten, its pair removed; then downloaded.
    again.release_texture(again.entries[41]);
    zenth::test::write_file(f.bin(41), "");
    again.request(41, net);
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.state_of(41), NONE);
    EXPECT_FALSE(fs::exists(f.meta(41)));
    again.request(41, net);
    EXPECT_EQ(download_requests(net), (std::vector<uint64_t>{41}));
}

TEST(MediaCacheGl, ThePlayedItemKeepsItsBytes) {
    zenth::test::GlContext context;
    ASSERT_TRUE(context.ok());
    CacheFixture f;
    MediaCache& c = f.cache;
    c.set_texture_store(&f.store);
    const auto clip = make_clip(
        f.dir, picture(64, 48, 3) + " " + sine(3) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "p.mp4");
    ASSERT_FALSE(clip.empty());
    download(c, 9, clip, "video/mp4", "p.mp4");
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(f.state(9), READY);
    c.play_video(9);
    ASSERT_NE(c.video_player(), nullptr);
    ASSERT_EQ(c.video_player()->state(), MediaPlayer::Playing);

    // Over the memory limit while it plays: the sweep passes the played item by, so the decode
    // thread never reads freed bytes.
    CachedMedia& big = c.entries[10];
    big.id = 10;
    big.state = READY;
    big.is_file = true;
    big.bytes.reserve(300u << 20);
    big.bytes.push_back(1);
    big.last_access = c.entries[9].last_access + 1;  // newer than the video
    zenth::test::write_file(f.bin(10), "x");
    c.evict_memory();
    EXPECT_EQ(c.entries[9].bytes, clip);
    EXPECT_TRUE(c.entries[10].bytes.empty());
    for (int i = 0; i < 10; ++i) {
        c.update_video();
        std::this_thread::sleep_for(10ms);
    }

    // A new download of the played item replaces its bytes: the player stops first.
    c.on_download_begin(begin_of(9, static_cast<uint32_t>(clip.size()), "video/mp4", "p.mp4"));
    EXPECT_EQ(c.video_player(), nullptr);
    EXPECT_EQ(c.video_id, 0u);
    c.on_download_chunk(chunk_of(9, clip));
    c.on_download_end(9);
    ASSERT_TRUE(settle(c));

    // Evicted bytes of a video come back from disk for playback.
    std::vector<uint8_t>().swap(c.entries[9].bytes);
    c.play_video(9);
    ASSERT_NE(c.video_player(), nullptr);
    EXPECT_TRUE(zenth::test::wait_until([&] {
        c.update_video();
        return c.video_player() == nullptr;
    }, 20s)) << "plays to its end and the cache deletes the player";
}

}  // namespace media_cache_gl_test
