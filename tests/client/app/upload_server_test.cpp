// Uploads against the in-process test server, through App's per-frame steps: a JPEG posted to a plain
// channel arrives without its Exif and IPTC with the same pixels, a video carries a 320-wide
// thumbnail, a file posted to an encrypted channel is stored sealed (opened by python3-cryptography
// with the channel key) under a sealed message that a second client opens, and a file sent into a
// conversation is stored sealed with the key the peer derives on its side. A refused announcement and
// a failed store leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "client/app/app.hpp"
#include "client/media/uploads.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/app/media_session.hpp"
#include "tests/client/media/image_fixtures.hpp"
#include "tests/client/media/media_clips.hpp"
#include "tests/support/hex.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;
// The value state_of must reach before bob's copy of a file is read back; his wait loop compares
// against it.
constexpr int32_t READY = 4;

// Keys travel to the Python script as hex on its command line, so raw bytes never have to pass
// through the shell.
std::string hex(const std::vector<uint8_t>& b) { return hex_encode(b.data(), b.size()); }

// Because stderr is folded into the returned text, a Python traceback shows up in the caller's
// comparison instead of getting lost. The arguments go into a shell command unquoted, so callers
// put their own quotes around paths.
std::string reference(const std::string& args) {
    return run_text("python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py " + args + " 2>&1");
}

// The file as the server stored it, written to `path`.
std::vector<uint8_t> stored(peer::TestServer& server, uint64_t id, const std::string& path) {
    // An id the server does not hold gives an empty vector and writes no file, so callers check
    // the size or content before relying on `path`.
    auto f = server.media_file(id);
    if (!f) return {};
    zenth::test::write_file(path, std::string(f->bytes.begin(), f->bytes.end()));
    return f->bytes;
}

// The file opened by python3-cryptography with `key` (empty AAD).
std::vector<uint8_t> python_open(const std::vector<uint8_t>& key, const std::string& in, const std::string& out) {
    // The plaintext goes to `out`, not to the output stream, so anything the script prints counts
    // as a failure and is shown by the check below.
    const std::string said = reference("open-file " + hex(key) + " '" + in + "' '" + out + "'");
    EXPECT_EQ(said, "");
    return bytes_of(out);
}

// Adds a lookup of posted files to the media session. An upload is found by the file name on the
// attachment of a message in the client's state, so a match means the message came back from the
// server and was handled.
class UploadServerTest : public MediaSessionTest {
protected:
    // The channel message that carries `name`'s file, once it is back from the server; null until then.
    const TextMessageBroadcast* posted(uint32_t channel, const std::string& file_name) {
        // Uses find rather than operator[], so asking about a channel without messages does not
        // create an entry in the state under test.
        auto list = t->app.state.channel_messages.find(channel);
        if (list == t->app.state.channel_messages.end()) return nullptr;
        // The result points into the client's own message list. Use it before running more frames,
        // or copy what must outlive them, since new messages may move the elements.
        for (const TextMessageBroadcast& m : list->second)
            for (const MessageAttachment& a : m.attachments)
                if (a.file_name == file_name) return &m;
        return nullptr;
    }
    // Runs client frames until the message shows up, for at most 60 seconds. On a timeout the
    // result is null, so callers assert on it before dereferencing.
    const TextMessageBroadcast* wait_posted(uint32_t channel, const std::string& file_name) {
        const TextMessageBroadcast* m = nullptr;
        frames_until([&] { return (m = posted(channel, file_name)) != nullptr; }, 60s);
        return m;
    }
};

TEST_F(UploadServerTest, ChannelFilesArriveStrippedSealedAndOpenForOthers) {
    zenth::test::TempDir files;
    // A JPEG made by ImageMagick with an IPTC caption, and an Exif segment spliced in after its start.
    ASSERT_FALSE(magick(files, "-size 64x48 gradient:red-blue", "base.jpg").empty());
    // The octal escapes are for the shell's printf, hence the doubled backslashes. The last two,
    // \000\016, are the caption's length: 14 bytes for "secret caption", so a different text needs
    // a different length. The && chain prints "ok" only if each step succeeded.
    ASSERT_EQ(run_text("cd '" + files.path().string() +
                       "' && printf '\\034\\002\\170\\000\\016secret caption' > iptc.bin && "
                       "convert base.jpg -profile IPTC:iptc.bin iptc.jpg && echo ok"),
              "ok");
    std::vector<uint8_t> jpeg = bytes_of(files.file("iptc.jpg"));
    // The explicit length of 39 is needed because the text contains NUL bytes; without it the
    // string would end after "Exif". It must be recounted when the body changes.
    const std::string exif_body = std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\x07\0\0\0\x1a\0\0\0\0\0\0\0VynCam\0", 39);
    // A JPEG segment's length includes its own two bytes: 39 + 2 = 41. The high byte is fixed at
    // 0, so the body may not grow beyond 253 bytes.
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, static_cast<uint8_t>(exif_body.size() + 2)};
    app1.insert(app1.end(), exif_body.begin(), exif_body.end());
    // Offset 2 is just behind the two-byte start-of-image marker, which must remain first in the
    // file.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    const std::string photo = files.file("photo.jpg");
    zenth::test::write_file(photo, std::string(jpeg.begin(), jpeg.end()));
    // grep counts matching lines, one for the Exif maker and one for the caption. Without this
    // check, the count of 0 on the stored file could merely mean that the metadata was never
    // there.
    const std::string before = run_text("identify -verbose '" + photo + "' | grep -c -E 'exif:Make|Caption'");
    ASSERT_EQ(before, "2") << "the original carries both";
    const auto video = make_clip(files, picture(640, 360, 1.0) + " -c:v libvpx -deadline realtime -cpu-used 8", "clip.webm");
    ASSERT_FALSE(video.empty());
    const std::string secret_text(150000, 's');
    zenth::test::write_file(files.file("plan.txt"), secret_text);

    peer::ServerOptions options;
    options.users = {{"alice", "secret"}, {"bob", "hunter2"}};
    // Channel 2 is the encrypted one and channel 1 stays plain; the channel ids used below depend
    // on this.
    options.encrypted_channels = {2};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    // An ASSERT inside a helper only leaves the helper, so this wrapper is what stops the test
    // when the login fails.
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    AppState& s = t->app.state;
    ASSERT_TRUE(frames_until([&] { return s.channels.size() == 2; }));

    // Plain channel: the photo and the video.
    s.current_channel_id = 1;
    // An empty result only means that the upload was started. What the server makes of it arrives
    // in later frames, so the test waits for the message.
    ASSERT_EQ(upload_file_to_channel(photo, s, *t->app.net, false), "");
    const TextMessageBroadcast* m = wait_posted(1, "photo.jpg");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text, "photo.jpg");
    // Copied, because `m` is pointed at other messages later and the list behind it changes as
    // frames run.
    const MessageAttachment photo_file = m->attachments[0];
    EXPECT_FALSE(photo_file.is_encrypted);
    EXPECT_EQ(photo_file.mime_type, "image/jpeg");
    const auto photo_stored = stored(server, photo_file.media_id, files.file("stored.jpg"));
    ASSERT_FALSE(photo_stored.empty());
    EXPECT_EQ(run_text("identify -verbose '" + files.file("stored.jpg") + "' | grep -c -E 'exif:|Profile-exif|Profile-iptc|Caption'"),
              "0");
    // The AE metric is the number of differing pixels, so "0" means the picture was not re-encoded
    // with loss. compare reports it on stderr, hence the redirection.
    EXPECT_EQ(run_text("compare -metric AE '" + photo + "' '" + files.file("stored.jpg") + "' null: 2>&1"), "0");
    EXPECT_EQ(cache().read_bytes(photo_file.media_id), photo_stored) << "the sender keeps its copy";
    EXPECT_TRUE(s.pending_uploads.empty());

    // The last argument marks the file as a spoiler, which shows in the posted name: clip.webm
    // comes back as SPOILER_clip.webm.
    ASSERT_EQ(upload_file_to_channel(files.file("clip.webm"), s, *t->app.net, true), "");
    m = wait_posted(1, "SPOILER_clip.webm");
    ASSERT_NE(m, nullptr);
    const auto& thumb = m->attachments[0].thumbnail;
    ASSERT_FALSE(thumb.empty());
    zenth::test::write_file(files.file("thumb.jpg"), std::string(thumb.begin(), thumb.end()));
    // The clip is 640 wide, so a width of 320 shows that the thumbnail was scaled down and not
    // just taken from the frame.
    EXPECT_EQ(run_text("identify -format '%m %w' '" + files.file("thumb.jpg") + "'"), "JPEG 320");

    // Encrypted channel: sealed file, sealed message.
    std::vector<uint8_t> channel_key(32);
    random_bytes(channel_key.data(), 32);
    // The key is placed straight into the state, so no key exchange is involved; bob is given the
    // same bytes below.
    s.channel_keys[2] = channel_key;
    s.current_channel_id = 2;
    ASSERT_EQ(upload_file_to_channel(files.file("plan.txt"), s, *t->app.net, false), "");
    m = wait_posted(2, "plan.txt");
    ASSERT_NE(m, nullptr);
    // What went over the wire: no name in clear, in the one message the upload posted there.
    int sent_to_channel = 0;
    // The log covers the whole session, including the two posts to channel 1, so requests for
    // other channels are skipped before counting.
    for (const auto& f : server.log().frames())
        if (f.type == to_u16(MessageType::SendMessageRequest)) {
            SendMessageRequest sent;
            ByteReader r(f.payload);
            ASSERT_TRUE(sent.decode(r));
            if (sent.channel_id != 2) continue;
            ++sent_to_channel;
            EXPECT_TRUE(sent.text.empty());
            EXPECT_FALSE(sent.encrypted_text.empty());
        }
    EXPECT_EQ(sent_to_channel, 1);
    // The additional data ties the text to channel 2 and its sender's id; opening it with any
    // other pair fails.
    const auto text = aead_open(channel_key, m->encrypted_text, channel_message_aad(2, s.own_user_id));
    EXPECT_EQ(std::string(text.begin(), text.end()), "plan.txt");
    const uint64_t plan_id = m->attachments[0].media_id;
    EXPECT_TRUE(m->attachments[0].is_encrypted);
    const auto sealed = stored(server, plan_id, files.file("plan.sealed"));
    // Sealing adds 28 bytes, so 150000 bytes are stored as 150028.
    EXPECT_EQ(sealed.size(), secret_text.size() + 28);
    EXPECT_EQ(python_open(channel_key, files.file("plan.sealed"), files.file("plan.opened")),
              std::vector<uint8_t>(secret_text.begin(), secret_text.end()));

    // Bob, holding the channel key, opens it from the message he receives.
    TestApp bob;
    // Bob gets his own settings file and cache directory, so the bytes he ends up with cannot come
    // from the sender's cached copy.
    bob.app.config.settings_path = dir_.file("bob_settings.ini");
    bob.app.config.server_host = "127.0.0.1";
    bob.app.config.server_port = server.port();
    bob.app.config.media_cache_dir = dir_.file("bob_cache");
    bob.app.state.media_cache.set_cache_root(bob.app.config.media_cache_dir);
    ASSERT_NO_FATAL_FAILURE(log_in(bob, server, "bob", "hunter2"));
    bob.app.state.channel_keys[2] = channel_key;
    bob.app.state.media_cache.set_texture_store(&bob.app.state.textures);
    // One step of bob's client: queued messages are handled first, then the per-frame updates act
    // on the state they left.
    auto bob_frame = [&] {
        while (auto msg = bob.app.net->poll()) bob.app.state.handle_message(msg->type, msg->payload.data(), msg->payload.size());
        bob.app.update_account();
        bob.app.update_server_data();
        bob.app.update_media_and_uploads();
    };
    peer::SeededAttachmentPost again;  // the same file posted again, now that bob listens
    again.channel = 2;
    // The author has to remain alice, since the reused ciphertext was sealed with her id in its
    // additional data.
    again.author = "alice";
    again.encrypted_text = m->encrypted_text;
    again.media_ids = {plan_id};
    ASSERT_NE(server.post_attachments(again), 0u);
    MediaCache& bob_cache = bob.app.state.media_cache;
    ASSERT_TRUE(zenth::test::wait_until([&] {
        bob_frame();
        // The file's key is known only once bob's client has opened the message, so the download
        // is not requested before that. Frames keep running between attempts because the data
        // arrives through them.
        if (bob_cache.media_key(plan_id)) bob_cache.request(plan_id, *bob.app.net);
        return bob_cache.state_of(plan_id) == READY;
    }, 30s)) << bob_cache.state_of(plan_id);
    EXPECT_EQ(bob_cache.read_bytes(plan_id), std::vector<uint8_t>(secret_text.begin(), secret_text.end()));
}

TEST_F(UploadServerTest, ConversationFilesAreSealedForThePeer) {
    peer::ServerOptions options;
    options.users = {{"alice", "secret"}, {"bob", "hunter2"}};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    AppState& s = t->app.state;
    const uint32_t bob_id = server.user("bob")->id;
    const KeyPair bob_keys = generate_x25519_key_pair();
    s.identity_keys = generate_x25519_key_pair();
    // Bob never logs in here. His public key is put into the sender's state by hand, and his
    // private key is used only by the Python script.
    s.user_keys[bob_id] = bob_keys.public_key;
    s.open_dm_requested = true;
    t->app.net->send(MessageType::OpenDmRequest, OpenDmRequest{{bob_id}, {}});
    ASSERT_TRUE(frames_until([&] {
        // Waits for the id and for the matching conversation in the list, so that the upload
        // starts with both in place.
        return s.open_dm_id != 0 && std::any_of(s.dm_conversations.begin(), s.dm_conversations.end(),
                                                [&](const DmConversation& c) { return c.conversation_id == s.open_dm_id; });
    }));

    zenth::test::TempDir files;
    const std::string content(70000, 'd');
    zenth::test::write_file(files.file("letter.txt"), content);
    ASSERT_EQ(upload_file_to_dm(files.file("letter.txt"), s, *t->app.net, false), "");
    const PendingUpload* done = nullptr;
    ASSERT_TRUE(frames_until([&] {
        for (const auto& [k, u] : s.pending_uploads)
            if (u.complete) done = &u;
        return done != nullptr;
    }));
    EXPECT_EQ(done->conversation_id, s.open_dm_id) << "kept for the conversation's composer";
    // Another frame must leave the finished entry alone: a channel upload empties pending_uploads
    // by posting its message, while this one stays until the user sends it.
    frame();
    EXPECT_EQ(s.pending_uploads.size(), 1u);
    const auto sealed = stored(server, done->media_id, files.file("letter.sealed"));
    ASSERT_EQ(sealed.size(), content.size() + 28);
    // Derived from the opposite halves: the script gets bob's private key and the sender's public
    // key, while the client holds bob's public key and its own private one. The file opens only if
    // both arrive at the same key.
    const std::string key_hex = reference("dm-key " + hex(bob_keys.private_key) + " " +
                                          hex(s.identity_keys.public_key));
    EXPECT_EQ(python_open(zenth::test::from_hex(key_hex), files.file("letter.sealed"), files.file("letter.opened")),
              std::vector<uint8_t>(content.begin(), content.end()));
}

TEST_F(UploadServerTest, RefusedAndFailedUploadsLeaveNothingBehind) {
    peer::ServerOptions options;
    options.users = {{"alice", "secret"}};
    // Only .png is allowed, so notes.txt is refused by its type while pic.png gets as far as the
    // store.
    options.images.file_rules = {static_cast<uint8_t>(FileUploadMode::Custom), {".png"}, 100, 256};
    peer::TestServer server(options);
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(log_in_to(server));
    AppState& s = t->app.state;
    ASSERT_TRUE(frames_until([&] { return !s.channels.empty(); }));
    s.current_channel_id = 1;
    zenth::test::TempDir files;
    zenth::test::write_file(files.file("notes.txt"), "not allowed here");
    // The call itself succeeds even for a forbidden type; the refusal comes from the server and
    // surfaces as a toast.
    ASSERT_EQ(upload_file_to_channel(files.file("notes.txt"), s, *t->app.net, false), "");
    ASSERT_TRUE(frames_until([&] { return s.pending_uploads.empty() && !uploads_in_flight(s) && !s.toasts.empty(); }));
    EXPECT_EQ(s.toasts.back().text, "Upload failed: File type not allowed");

    server.set_upload_failure("Storage full");
    zenth::test::write_file(files.file("pic.png"), std::string(100000, 'p'));
    ASSERT_EQ(upload_file_to_channel(files.file("pic.png"), s, *t->app.net, false), "");
    // The toast of the first refusal may still be listed, so the wait looks for the new text
    // instead of for any toast.
    ASSERT_TRUE(frames_until([&] { return !uploads_in_flight(s) && s.toasts.back().text == "Upload failed: Storage full"; }));
    EXPECT_TRUE(s.pending_uploads.empty()) << "a failed store does not block the next upload";
    server.set_upload_failure("");
    // The same file goes to the same channel again with only the failure setting changed, so its
    // arrival shows that the failed attempt left nothing in the way.
    ASSERT_EQ(upload_file_to_channel(files.file("pic.png"), s, *t->app.net, false), "");
    EXPECT_NE(wait_posted(1, "pic.png"), nullptr);
}

}  // namespace
}  // namespace zenth::client::test
