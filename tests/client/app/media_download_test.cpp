// Attachments against the in-process test server, through App's per-frame steps: plain and sealed
// files download, open (sealed by python3-cryptography's AESGCM), land in the server's folder, are
// decoded, acknowledged with one receipt each, come back from disk after a restart without a
// download, and the server's download faults end in the right failure.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/app/app.hpp"
#include "client/chat/attachment_media_cache.hpp"
#include "client/chat/message_list.hpp"
#include "client/media/media_player.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/media_session.hpp"
#include "tests/client/app/server_login.hpp"
#include "tests/client/media/media_clips.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/gl_context.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using namespace zenth::client::test;
namespace fs = std::filesystem;

constexpr uint16_t T(MessageType t) { return to_u16(t); }
constexpr int32_t READY = 4, FAILED = 5;

std::string hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Seals a file as the uploader does, with python3-cryptography: nonce, ciphertext, tag; empty AAD.
std::vector<uint8_t> python_seal(const std::vector<uint8_t>& key, const std::string& in, const std::string& out) {
    const std::string cmd =
        "python3 -c \"import sys,os; from cryptography.hazmat.primitives.ciphers.aead import AESGCM; "
        "k=bytes.fromhex(sys.argv[1]); n=os.urandom(12); d=open(sys.argv[2],'rb').read(); "
        "open(sys.argv[3],'wb').write(n+AESGCM(k).encrypt(n,d,b''))\" " +
        hex(key) + " '" + in + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return bytes_of(out);
}

size_t download_requests_seen(peer::TestServer& server) {
    size_t n = 0;
    for (const auto& f : server.log().frames())
        if (f.type == T(MessageType::MediaDownloadRequest)) ++n;
    return n;
}

class MediaDownloadTest : public MediaSessionTest {};

TEST_F(MediaDownloadTest, AttachmentsDownloadOpenCacheAndComeBackFromDisk) {
    zenth::test::GlContext gl;
    ASSERT_TRUE(gl.ok());
    zenth::test::TempDir files;
    const auto png = magick(files, "-size 48x32 gradient:red-blue", "pic.png");
    const auto gif = magick(files, "-size 20x10 -delay 10 xc:red xc:lime xc:blue", "anim.gif");
    const auto webm = make_clip(files, picture(96, 64, 0.5) + " " + sine(0.5) +
                                           " -c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus",
                                "clip.webm");
    const auto ogg = make_clip(files, sine(0.5) + " -c:a libopus", "tone.ogg");
    zenth::test::write_file(files.file("doc.pdf"), "%PDF-1.4\n" + std::string(200000, 'p') + "\n%%EOF\n");
    const auto pdf = bytes_of(files.file("doc.pdf"));
    ASSERT_FALSE(png.empty() || gif.empty() || webm.empty() || ogg.empty());

    std::vector<uint8_t> key(32), other(32);
    random_bytes(key.data(), 32);
    random_bytes(other.data(), 32);
    const auto sealed_png = python_seal(key, files.file("pic.png"), files.file("pic.sealed"));
    const auto wrong_pdf = python_seal(other, files.file("doc.pdf"), files.file("doc.sealed"));
    ASSERT_EQ(sealed_png.size(), png.size() + 28);

    peer::ServerOptions options;
    options.users = {{"alice", "secret"}};
    options.encrypted_channels = {2};
    options.media = {{1001, "image/png", "pic.png", png, false, {}},     {1002, "image/gif", "anim.gif", gif, false, {}},
                     {1003, "video/webm", "clip.webm", webm, false, {}}, {1004, "audio/ogg", "tone.ogg", ogg, false, {}},
                     {1005, "application/pdf", "doc.pdf", pdf, false, {}}, {1006, "image/png", "secret.png", sealed_png, true, {}},
                     {1007, "application/pdf", "wrong.pdf", wrong_pdf, true, {}}};
    options.attachment_posts = {{1, "", "files", {}, {1001, 1002, 1003, 1004, 1005}}};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    AppState& s = t->app.state;
    frame();  // the post-login step names the server's folder
    ASSERT_FALSE(cache().server_dir.empty());
    EXPECT_EQ(fs::path(cache().server_dir).filename().string(),
              "s_" + run_text("printf %s '" + server.fingerprint() + "' | sha256sum | cut -c1-16"));

    // The sealed message arrives live in the encrypted channel; its handler registers the channel's
    // key for both attachments.
    ASSERT_TRUE(frames_until([&] { return s.channels.size() == 2; }));
    s.channel_keys[2] = key;
    const std::string sealed_text = "two files";
    peer::SeededAttachmentPost post;
    post.channel = 2;
    post.encrypted_text =
        aead_seal(key, std::vector<uint8_t>(sealed_text.begin(), sealed_text.end()), channel_message_aad(2, 1));
    post.media_ids = {1006, 1007};
    ASSERT_NE(server.post_attachments(post), 0u);
    ASSERT_TRUE(frames_until([&] { return cache().media_key(1006) && cache().media_key(1007); }));

    const std::vector<uint64_t> ids = {1001, 1002, 1003, 1004, 1005, 1006, 1007};
    ASSERT_TRUE(frames_until([&] {
        // As a panel asks every frame; a failed item would be asked again, which this test leaves out.
        for (uint64_t id : ids)
            if (cache().state_of(id) != FAILED) cache().request(id, *t->app.net);
        for (uint64_t id : ids)
            if (cache().state_of(id) != READY && cache().state_of(id) != FAILED) return false;
        return !cache().busy();
    })) << "states: " << cache().state_of(1001) << cache().state_of(1002) << cache().state_of(1003)
        << cache().state_of(1004) << cache().state_of(1005) << cache().state_of(1006) << cache().state_of(1007);

    const std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> plain = {
        {1001, &png}, {1002, &gif}, {1003, &webm}, {1004, &ogg}, {1005, &pdf}, {1006, &png}};
    for (const auto& [id, bytes] : plain) {
        EXPECT_EQ(cache().state_of(id), READY) << id;
        const std::string bin = cache().server_dir + "/" + std::to_string(id) + ".bin";
        const std::string on_disk = run_text("sha256sum '" + bin + "' | cut -d' ' -f1");
        EXPECT_EQ(on_disk, hex(sha256(bytes->data(), bytes->size()))) << id;
        ASSERT_NE(cache().content_hash(id), nullptr) << id;
        EXPECT_EQ(hex(*cache().content_hash(id)), on_disk) << id;
    }
    EXPECT_TRUE(cache().entries[1002].animated);
    EXPECT_NE(cache().entries[1003].thumb_texture, nullptr);
    EXPECT_TRUE(cache().entries[1004].is_audio);
    EXPECT_TRUE(cache().entries[1005].is_file);
    EXPECT_EQ(cache().state_of(1007), FAILED);
    EXPECT_EQ(cache().entries[1007].error, "Decryption failed");

    // One receipt for the opened item, sent by App's per-frame step.
    ASSERT_TRUE(frames_until([&] { return !server.media_receipts().empty(); }, 5s));
    frame();
    const auto receipts = server.media_receipts();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].media_id, 1006u);

    // The video plays to its end from the cache and the cache lets the player go.
    // The App's clock is frozen: each turn moves it as much as real time passes between turns.
    cache().play_video(1003);
    ASSERT_NE(cache().video_player(), nullptr);
    EXPECT_TRUE(frames_until([&] {
        t->advance(50);
        return cache().video_player() == nullptr;
    }, 20s)) << cache().video_player()->state() << " at " << cache().video_player()->position() << " wall "
             << cache().video_player()->wall_clock_paced();

    // After a restart the items come from disk: nothing more is asked of the server.
    t->app.net->disconnect();
    ASSERT_TRUE(server.wait_for_logged_in_count(0, 10s));  // everything the old client sent is logged
    const size_t asked = download_requests_seen(server);
    start_app();
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    frame();
    ASSERT_TRUE(frames_until([&] {
        for (uint64_t id : {1001, 1002, 1003, 1004, 1005, 1006}) cache().request(id, *t->app.net);
        for (uint64_t id : {1001, 1002, 1003, 1004, 1005, 1006})
            if (cache().state_of(id) != READY) return false;
        return true;
    }));
    frame();
    EXPECT_EQ(download_requests_seen(server), asked);
}

TEST_F(MediaDownloadTest, ServerFaultsEndInTheirFailures) {
    std::vector<uint8_t> file(200000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 31);
    peer::ServerOptions options;
    options.users = {{"alice", "secret"}};
    options.media = {{2001, "application/zip", "a.zip", file, false, {}}};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    frame();
    NetworkClient& net = *t->app.net;

    struct Case {
        peer::MediaFault fault;
        std::string error;
    } cases[] = {
        {peer::MediaFault::FewerBytes, "Incomplete download"},
        {peer::MediaFault::MoreBytes, "Server sent more data than declared"},
    };
    for (const Case& k : cases) {
        server.set_media_fault(k.fault);
        cache().entries.erase(2001);
        cache().request(2001, net);
        ASSERT_TRUE(frames_until([&] { return cache().state_of(2001) == FAILED; })) << k.error;
        EXPECT_EQ(cache().entries[2001].error, k.error);
    }
    cache().request(2999, net);
    ASSERT_TRUE(frames_until([&] { return cache().state_of(2999) == FAILED; }));
    EXPECT_EQ(cache().entries[2999].error, "Media not found");

    // A stall: nothing for 30 s after the first chunk fails the download.
    server.set_media_fault(peer::MediaFault::Stall);
    cache().entries.erase(2001);
    cache().request(2001, net);
    ASSERT_TRUE(frames_until([&] { return cache().entries[2001].received == 65536; }));
    t->advance(30001);
    frame();
    EXPECT_EQ(cache().entries[2001].error, "Download timed out");

    // A trickle: 20 s pass between chunks (80 s in all), yet each chunk keeps the download alive.
    server.set_media_fault(peer::MediaFault::Trickle, 50);
    cache().entries.erase(2001);
    cache().request(2001, net);
    uint32_t seen = 0;
    ASSERT_TRUE(frames_until([&] {
        const uint32_t now = cache().entries[2001].received;
        if (now != seen && cache().state_of(2001) == 2) {
            seen = now;
            t->advance(20000);
        }
        return cache().state_of(2001) == READY || cache().state_of(2001) == FAILED;
    }));
    EXPECT_EQ(cache().state_of(2001), READY) << cache().entries[2001].error;
    EXPECT_EQ(cache().read_bytes(2001), file);
}

// A picture whose first transfer the server cuts short shows "[Failed to load media]"; drawn again
// once the pause has passed, it is asked for again and shows, in the same session.
TEST_F(MediaDownloadTest, ACutShortPictureIsAskedAgainAndShowsWithoutARestart) {
    zenth::test::GlContext gl;
    ASSERT_TRUE(gl.ok());
    zenth::test::TempDir files;
    const auto png = magick(files, "-size 48x32 gradient:red-blue", "pic.png");
    ASSERT_FALSE(png.empty());
    peer::ServerOptions options;
    options.users = {{"alice", "secret"}};
    options.media = {{2101, "image/png", "pic.png", png, false, {}}};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    frame();
    ASSERT_FALSE(cache().server_dir.empty());
    server.set_media_fault_for(peer::MediaFault::FewerBytes, 1);

    // The message's row as the channel view draws it, over the session's cache.
    zenth::test::HeadlessImGui ui{1280, 720};
    MediaCacheAttachments media;
    media.cache = &cache();
    MessagePanel panel;
    panel.media = &media;
    panel.ticks = [] { return 1000u; };
    TextMessageBroadcast message;
    message.message_id = 1;
    message.channel_id = 1;
    message.author_id = t->app.state.own_user_id;  // the own pictures always load
    MessageAttachment picture;
    picture.media_id = 2101;
    picture.mime_type = "image/png";
    picture.file_name = "pic.png";
    message.attachments = {picture};
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
        MessageRowContext ctx;
        panel.render_attachments(t->app.state, *t->app.net, t->app.config, message, ctx);
        ImGui::End();
    };
    const auto draw = [&] {
        frame();
        ui.frame(body);
        return zenth::test::drawn_text("W");
    };
    const auto picture_drawn = [&] {
        const ImTextureID texture = cache().entries[2101].texture;
        const ImGuiWindow* w = ImGui::FindWindowByName("W");
        if (texture == nullptr || w == nullptr) return false;
        for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer)
            if (cmd.TextureId == texture && cmd.ElemCount > 0) return true;
        return false;
    };

    ASSERT_TRUE(zenth::test::wait_until([&] { return draw().find("[Failed to load media]") != std::string::npos; }))
        << cache().entries[2101].error;
    EXPECT_EQ(cache().entries[2101].error, "Incomplete download");
    EXPECT_EQ(download_requests_seen(server), 1u);

    // Before the pause the row keeps its failure and asks nothing.
    t->advance(MediaCache::RETRY_PAUSE_MS - 1000);
    for (int i = 0; i < 10; ++i) draw();
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(draw().find("[Failed to load media]"), std::string::npos);
    EXPECT_EQ(download_requests_seen(server), 1u);

    // After it, drawing the row asks once more, and the whole file arrives and shows.
    t->advance(1000);
    ASSERT_TRUE(zenth::test::wait_until([&] {
        draw();
        return picture_drawn();
    })) << cache().entries[2101].error;
    EXPECT_EQ(download_requests_seen(server), 2u);
    EXPECT_EQ(draw().find("[Failed to load media]"), std::string::npos);
    EXPECT_EQ(cache().entries[2101].width, 48);
}

}  // namespace
}  // namespace zenth::client

namespace zenth::client {
namespace {

// A session reset moves a fresh state over the old one: the old cache's decoder, player and pool
// stop first, and nothing the old pool still held runs against the new cache.
TEST_F(MediaDownloadTest, SessionResetStopsTheOldCacheFirst) {
    zenth::test::TempDir files;
    const auto tone = make_clip(files, sine(3) + " -c:a libopus", "tone.ogg");
    ASSERT_FALSE(tone.empty());
    MediaCache& c = cache();
    c.set_server("some-server");
    c.inject_upload(77, "audio/ogg", "tone.ogg", tone);
    ASSERT_TRUE(frames_until([&] { return c.state_of(77) == READY; }, 10s));
    c.play_video(77);
    ASSERT_NE(c.video_player(), nullptr);
    c.image_decoder();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    c.submit([] { std::this_thread::sleep_for(50ms); }, [ran] { *ran = true; });

    t->app.reset_session();
    EXPECT_EQ(c.video_player(), nullptr);
    EXPECT_EQ(c.pool, nullptr);
    EXPECT_EQ(c.decoder, nullptr);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(c.cache_root(), t->app.config.media_cache_dir);
    EXPECT_TRUE(c.server_dir.empty());
    for (int i = 0; i < 5; ++i) {
        frame();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(*ran);
}

}  // namespace
}  // namespace zenth::client
