// Uploads: the checks, names, MIME types, targets and keys of the entry points; the preparation on the
// upload pool (reading, JPEG metadata removal, digest, sealing) and a full pool; App's upload step
// (announcement, one chunk a frame under the send-queue bound, the finish after the thumbnail, the
// message, the sound registration, the direct-message upload kept for the composer); the answers'
// handlers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>

#include "client/app/app.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/jpeg_strip.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/frame.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

namespace fs = std::filesystem;
// The ids of channels, users and conversations share no value, so an id written to or read from
// the wrong field fails an expectation instead of matching by chance.
constexpr uint64_t CONV = 5, GROUP = 6, SELF_ONLY = 7;
constexpr uint32_t ME = 9, PEER = 2, OWNER = 3, PLAIN = 11, SECRET = 12;
// The local key a fresh AppState gives its first announced upload. Local keys and the upload ids
// from the server are both keys of pending_uploads, so local ones start near the top of the 64-bit
// range, far from ids such as 41 or 500.
constexpr uint64_t FIRST_KEY = 0xFFFFFFFFFFFF0000ull;

std::vector<uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A JPEG start, an APP1 (Exif) segment, an APP0, and the rest: strip_jpeg_metadata drops the APP1.
std::vector<uint8_t> jpeg_with_exif() {
    // The APP1 length of 8 counts its own two bytes and the six of "Exif" with two zeros, so the
    // segment takes 10 bytes with its marker. Dropping it leaves 17 of the 27 bytes. The scan
    // segment has a length of 2, an empty header, and the bytes after it are image data up to the
    // end marker.
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0,
                              0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xDA, 0x00, 0x02, 1, 2, 3, 0xFF, 0xD9};
    return j;
}

// Holds one client whose state has a target for each kind of upload. Tests call an entry point,
// then either take the records with prepared() to look at the preparation alone, or call frame()
// to let the upload step announce and send them.
class Uploads : public ::testing::Test {
protected:
    // TargetsAndKeys calls this again before each case, so it assigns whole lists instead of
    // appending to them. It does not touch channel_keys or dm_keys; a test that reruns it must
    // clear those itself.
    void SetUp() override {
        AppState& s = state();
        s.own_user_id = ME;
        s.identity_keys = own;
        ChannelInfo plain;
        plain.id = PLAIN;
        plain.name = "general";
        ChannelInfo secret;
        secret.id = SECRET;
        secret.name = "secret";
        secret.is_encrypted = true;
        s.channels = {plain, secret};
        s.current_channel_id = PLAIN;
        DmConversation c;
        c.conversation_id = CONV;
        c.member_ids = {ME, PEER};
        DmConversation g;
        g.conversation_id = GROUP;
        g.is_group = true;
        g.owner_id = OWNER;
        g.member_ids = {PEER, ME, OWNER};
        DmConversation alone;
        alone.conversation_id = SELF_ONLY;
        alone.member_ids = {ME};
        // The order matters: TargetsAndKeys reaches the group as dm_conversations[1].
        s.dm_conversations = {c, g, alone};
        s.user_keys[PEER] = peer.public_key;
        s.user_keys[OWNER] = owner.public_key;
        s.open_dm_id = CONV;
    }
    AppState& state() { return t.app.state; }
    std::string file(const std::string& name, const std::vector<uint8_t>& content) {
        const std::string path = dir.file(name);
        zenth::test::write_file(path, std::string(content.begin(), content.end()));
        return path;
    }
    std::string file(const std::string& name, size_t size) { return file(name, std::vector<uint8_t>(size, 'x')); }
    // Waits for the pool and takes the finished records.
    std::vector<PreparedUpload> prepared() {
        // The order matters: wait_idle lets the jobs finish, then drain_completions files their
        // records in prepared_uploads on this thread. Draining first could miss a job that is
        // still running.
        state().upload_pool().wait_idle();
        state().upload_pool().drain_completions();
        // Leaves the list empty, so a later call returns just the newer records and a later
        // frame() does not announce these.
        return std::exchange(state().prepared_uploads, {});
    }
    // Decodes the frames of one type from everything frame() has collected since the test began.
    // Counts are therefore cumulative: a second finish sent in a later frame would make the size
    // 2.
    template <class M>
    std::vector<M> sent(MessageType type) {
        std::vector<M> out;
        for (const TestApp::Sent& f : frames)
            if (f.type == to_u16(type)) out.push_back(TestApp::decode<M>(f));
        return out;
    }
    // One frame of the upload step; what it sent is added to `frames`.
    std::vector<TestApp::Sent> frame() {
        // The upload step picks up finished pool jobs itself, so a test needs no more than
        // wait_idle before this call. What it returns covers this one step, while `frames` keeps
        // the whole history for sent().
        t.app.update_media_and_uploads();
        auto now = t.take_sent();
        frames.insert(frames.end(), now.begin(), now.end());
        return now;
    }

    // Declared before `t`, so it is destroyed after it and the files outlive the client that reads
    // them.
    zenth::test::TempDir dir;
    TestApp t;
    std::vector<TestApp::Sent> frames;
    // Both halves of all three pairs are kept, so a test can act as the other side: derive the
    // conversation key from the peer's private key, or wrap a group key as the owner would.
    KeyPair own = generate_x25519_key_pair();
    KeyPair peer = generate_x25519_key_pair();
    KeyPair owner = generate_x25519_key_pair();
};

TEST_F(Uploads, SizeChecks) {
    // Sizes come from the file system: sparse files of any size cost nothing.
    auto sparse = [&](const std::string& name, uint64_t size) {
        const std::string path = file(name, 0);
        fs::resize_file(path, size);
        return path;
    };
    // A limit of 0 stands for 100 MB, with a MB of 1048576 bytes: 104857600 passes and one byte
    // more fails. Sealing adds 28 bytes and the sealed size has to fit in 1 GiB, so 2^30 - 28
    // seals to exactly 2^30 and passes, while 2^30 - 27 ends one byte over. An empty `error` means
    // the file is accepted.
    struct Case {
        uint32_t limit_mb;
        uint64_t size;
        bool sealed;
        std::string error;
    } cases[] = {
        {0, 104857600, false, ""},
        {0, 104857601, false, "File too large (max 100MB)"},
        {25, 26214400, false, ""},
        {25, 26214401, true, "File too large (max 25MB)"},
        {0, 0, false, "File is empty"},
        // The announced size is 32 bits and receivers take at most 1 GiB, whatever the server allows.
        {4000, 1ull << 30, false, ""},
        {4000, (1ull << 30) + 1, false, "File too large (max 1024MB)"},
        {4000, (1ull << 30) - 28, true, ""},
        {4000, (1ull << 30) - 27, true, "File too large (max 1024MB)"},
        {4000, 5ull << 30, false, "File too large (max 1024MB)"},
    };
    // The 5 GiB row guards the width of the comparison: cut to 32 bits, 5 GiB would become exactly
    // 1 GiB and pass the cap. The sizes in the table all differ, so naming the file after its size
    // gives each row its own file.
    for (const Case& c : cases) {
        state().file_whitelist.max_file_size_mb = c.limit_mb;
        const std::string path = sparse("f" + std::to_string(c.size), c.size);
        EXPECT_EQ(check_upload_file(state(), path, c.sealed), c.error) << c.limit_mb << " MB, " << c.size;
    }
    // Bytes already in memory obey the same limit as files: 25 * 1048576 = 26214400 is the last
    // size accepted.
    state().file_whitelist.max_file_size_mb = 25;
    EXPECT_EQ(check_upload_bytes(state(), std::vector<uint8_t>(26214400)), "");
    EXPECT_EQ(check_upload_bytes(state(), std::vector<uint8_t>(26214401)), "File too large (max 25MB)");
    EXPECT_EQ(check_upload_file(state(), dir.file("missing.bin")), "Failed to open file");
    // A directory exists but is no readable file, so it gets the same answer as a missing path.
    EXPECT_EQ(check_upload_file(state(), dir.path().string()), "Failed to open file");

    // Refusals of the entry points queue nothing.
    EXPECT_EQ(upload_file_to_channel(file("empty.txt", 0), state(), *t.app.net, false), "File is empty");
    EXPECT_EQ(upload_bytes_to_channel("x.bin", "application/octet-stream", {}, state()), "File is empty");
    EXPECT_EQ(upload_bytes_to_dm("x.bin", "application/octet-stream", {}, state()), "File is empty");
    EXPECT_EQ(upload_file_to_dm(dir.path().string() + "/", state(), *t.app.net, false), "Failed to open file");
    EXPECT_EQ(state().uploads_preparing, 0);
    // Reads the member directly, because upload_pool() creates the pool on first use. A null
    // pointer here shows that the refusals above never got as far as asking for it. Calling
    // prepared() earlier in this test would break the check.
    EXPECT_EQ(state().upload_pool_, nullptr);
}

TEST_F(Uploads, NamesAndMimeTypes) {
    // The name is what follows the last slash, so "/a/b/" gives an empty one. The spoiler prefix
    // is added unless the name already starts with it, and that comparison is case-sensitive:
    // "spoiler_x" still gets it.
    struct Case {
        std::string path;
        bool spoiler;
        std::string name;
    } names[] = {
        {"/a/b/cat.png", true, "SPOILER_cat.png"},  {"/a/SPOILER_cat.png", true, "SPOILER_cat.png"},
        {"SPOILER_", true, "SPOILER_"},             {"a.b", true, "SPOILER_a.b"},
        {"spoiler_x", true, "SPOILER_spoiler_x"},  {"/a/b/", false, ""},
        {"/a/b/cat.png", false, "cat.png"},
    };
    for (const Case& c : names) EXPECT_EQ(upload_file_name(c.path, c.spoiler), c.name) << c.path;
    // The type depends on the text after the last dot of the file name, in either case.
    // "archive.tar.gz" is looked up as "gz", and the dot in "dir.png/file" belongs to the
    // directory and does not count. Unknown or absent extensions fall back to
    // application/octet-stream.
    const std::pair<const char*, const char*> types[] = {
        {"Clip.MP4", "video/mp4"},   {"song.opus", "audio/opus"},       {"a.JPEG", "image/jpeg"},
        {"a.jpg", "image/jpeg"},     {"x.m4v", "video/mp4"},            {"x.ts", "video/mp2t"},
        {"x.m4a", "audio/mp4"},      {"x.3gp", "video/3gpp"},           {"x.wma", "audio/x-ms-wma"},
        {"x.mkv", "video/x-matroska"}, {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"}, {"x.jpe", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"}, {"x.", "application/octet-stream"},
    };
    for (const auto& [name, type] : types) EXPECT_EQ(mime_type_for_name(name), type) << name;

    // A spoiler file keeps the MIME type of its own name.
    ASSERT_EQ(upload_file_to_channel(file("cat.png", 10), state(), *t.app.net, true), "");
    const auto ready = prepared();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].file_name, "SPOILER_cat.png");
    EXPECT_EQ(ready[0].mime_type, "image/png");
}

TEST_F(Uploads, TargetsAndKeys) {
    const std::vector<uint8_t> channel_key(32, 7);
    const std::vector<uint8_t> group_key(32, 9);
    const std::vector<uint8_t> content = as_bytes("hello there");
    // `setup` changes the state after the common reset, and `key` is the key that must open the
    // result. The expected conversation key is derived from the peer's private and the own public
    // key; X25519 gives both sides the same secret, so it must match what the client derives from
    // its own private key.
    struct Case {
        const char* what;
        bool dm;
        uint32_t channel;
        uint64_t conversation;
        std::function<void(AppState&)> setup;
        std::string error;
        std::vector<uint8_t> key;  // empty: plain
    } cases[] = {
        {"plain channel", false, PLAIN, 0, nullptr, "", {}},
        {"unknown channel id goes plain", false, 999, 0, nullptr, "", {}},
        {"encrypted channel without key", false, SECRET, 0, nullptr, "Cannot encrypt: missing channel key", {}},
        {"encrypted channel", false, SECRET, 0, [&](AppState& s) { s.channel_keys[SECRET] = channel_key; }, "",
         channel_key},
        {"conversation", true, 0, CONV, nullptr, "", derive_direct_message_key(peer.private_key, own.public_key)},
        {"conversation without peer key", true, 0, CONV, [](AppState& s) { s.user_keys.erase(PEER); },
         "Cannot encrypt: missing key", {}},
        {"conversation with only the own user", true, 0, SELF_ONLY, nullptr, "Cannot encrypt: missing key", {}},
        {"group without wrapped key", true, 0, GROUP, nullptr, "Cannot encrypt: missing key", {}},
        {"group with wrapped key", true, 0, GROUP,
         [&](AppState& s) { s.dm_conversations[1].wrapped_key = wrap_group_key(group_key, owner.private_key, own.public_key); },
         "", group_key},
        {"group with cached key", true, 0, GROUP, [&](AppState& s) { s.dm_keys[GROUP] = group_key; }, "", group_key},
        {"unknown conversation", true, 0, 77, nullptr, "Cannot encrypt: missing key", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful direct-message case leaves its key in dm_keys. Without this, the case that
        // erases the peer's key could still encrypt with the key cached by the case before it.
        t.app.state.dm_keys.clear();
        AppState& s = state();
        // Puts back what a case's setup has changed, such as the erased peer key or the group's
        // wrapped key.
        SetUp();
        s.channel_keys.clear();
        s.dm_conversations[1].wrapped_key.clear();
        // The entry points take no target argument: the channel one reads current_channel_id and
        // the direct-message one open_dm_id. The target a case does not use is 0 in the table.
        s.current_channel_id = c.channel;
        s.open_dm_id = c.conversation;
        if (c.setup) c.setup(s);
        const std::string error = c.dm ? upload_bytes_to_dm("note.txt", "text/plain", content, s)
                                       : upload_bytes_to_channel("note.txt", "text/plain", content, s);
        EXPECT_EQ(error, c.error);
        // Called for refused cases too, so that a job queued in spite of the error would show up
        // as a record.
        auto ready = prepared();
        if (!c.error.empty()) {
            EXPECT_TRUE(ready.empty());
            continue;
        }
        ASSERT_EQ(ready.size(), 1u);
        const PreparedUpload& u = ready[0];
        EXPECT_EQ(u.error, "");
        EXPECT_EQ(u.channel_id, c.dm ? 0u : c.channel);
        EXPECT_EQ(u.conversation_id, c.conversation);
        EXPECT_EQ(u.plain_bytes, content);
        EXPECT_EQ(u.is_encrypted, !c.key.empty());
        if (c.key.empty()) {
            EXPECT_EQ(u.send_bytes, content);
        } else {
            // The 11 bytes of "hello there" become 39. The file is opened with empty associated
            // data, unlike the text of a channel message, which is bound to its channel and
            // sender.
            EXPECT_EQ(u.send_bytes.size(), content.size() + 28);
            EXPECT_EQ(aead_open(c.key, u.send_bytes, ""), content);
        }
        if (c.dm) {
            EXPECT_EQ(s.dm_keys[c.conversation], c.key) << "the key is kept for the next upload";
        }
    }
}

TEST_F(Uploads, PreparationStripsHashesAndReportsUnreadableFiles) {
    const std::vector<uint8_t> jpeg = jpeg_with_exif();
    const std::vector<uint8_t> stripped = strip_jpeg_metadata(jpeg);
    // Makes sure the sample really loses bytes. If stripping did nothing, the comparisons with
    // `stripped` below would hold for untouched content as well.
    ASSERT_LT(stripped.size(), jpeg.size());
    state().sign_messages = true;
    ASSERT_EQ(upload_file_to_channel(file("photo.png", jpeg), state(), *t.app.net, false), "")
        << "every upload is stripped, whatever its name";
    state().channel_keys[SECRET] = std::vector<uint8_t>(32, 1);
    state().current_channel_id = SECRET;
    ASSERT_EQ(upload_file_to_channel(file("photo.jpg", jpeg), state(), *t.app.net, false), "");
    ASSERT_EQ(upload_file_to_dm(file("photo2.jpg", jpeg), state(), *t.app.net, false), "");
    auto ready = prepared();
    ASSERT_EQ(ready.size(), 3u);
    // The expected digest covers the stripped bytes before sealing, so the plain and the encrypted
    // channel give the same value for the same picture.
    const std::vector<uint8_t> digest = sha256(stripped.data(), stripped.size());
    for (const PreparedUpload& u : ready) {
        EXPECT_EQ(u.plain_bytes, stripped) << u.file_name;
        EXPECT_EQ(u.digest, u.channel_id != 0 ? digest : std::vector<uint8_t>{}) << "a direct message has none";
    }
    state().sign_messages = false;
    state().current_channel_id = PLAIN;
    ASSERT_EQ(upload_file_to_channel(file("plain.txt", 5), state(), *t.app.net, false), "");
    ready = prepared();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].digest.empty()) << "signing off";

    // A file that vanishes or empties after the check reaches the list as a failure.
    const std::string gone = file("gone.txt", 5);
    const std::string emptied = file("emptied.txt", 5);
    {
        // Hold the pool's workers so the files change between the check and the job.
        std::promise<void> release;
        // Each blocking job copies the shared future, and one set_value frees them all. If an
        // assertion leaves the scope early, destroying the promise also ends the waits, so the
        // workers do not hang.
        std::shared_future<void> wait = release.get_future().share();
        ASSERT_TRUE(state().upload_pool().submit([wait] { wait.wait(); }, nullptr));
        ASSERT_TRUE(state().upload_pool().submit([wait] { wait.wait(); }, nullptr));
        // The size check runs at once, while the file still has its 5 bytes, and passes. The
        // reading waits in the queue behind the blocked jobs.
        ASSERT_EQ(upload_file_to_channel(gone, state(), *t.app.net, false), "");
        ASSERT_EQ(upload_file_to_channel(emptied, state(), *t.app.net, false), "");
        EXPECT_EQ(state().uploads_preparing, 2);
        fs::remove(gone);
        zenth::test::write_file(emptied, "");
        // Has to come after both file changes; released earlier, the jobs could still read the old
        // content.
        release.set_value();
    }
    ready = prepared();
    ASSERT_EQ(ready.size(), 2u);
    for (const PreparedUpload& u : ready) {
        // Both cases give the same error: a file found empty at this point counts as a failed
        // read, not as the "File is empty" of the first check.
        EXPECT_EQ(u.error, "Failed to read file");
        EXPECT_TRUE(u.send_bytes.empty());
    }
    // The count goes up when a job is queued and comes down when its record is drained, for
    // failures as well. A failure that skipped this would leave the client preparing forever.
    EXPECT_EQ(state().uploads_preparing, 0);
    // The upload step turns a failure into a toast and announces nothing.
    PreparedUpload unreadable;
    unreadable.error = "Failed to read file";
    state().prepared_uploads.push_back(unreadable);
    frame();
    EXPECT_TRUE(sent<UploadBeginRequest>(MessageType::UploadBeginRequest).empty());
    ASSERT_FALSE(state().toasts.empty());
    EXPECT_EQ(state().toasts.back().text, "Upload failed: Failed to read file");
    EXPECT_TRUE(state().pending_uploads.empty());
}

TEST_F(Uploads, AFullPoolPreparesOnTheCallingThread) {
    std::promise<void> release;
    std::shared_future<void> wait = release.get_future().share();
    WorkPool& pool = state().upload_pool();
    int accepted = 0;
    while (pool.submit([wait] { wait.wait(); }, nullptr)) ++accepted;
    // No job can end while the promise is unset, so exactly 64 accepted means that running jobs
    // count towards the bound together with the waiting ones.
    EXPECT_EQ(accepted, 64);
    ASSERT_EQ(upload_bytes_to_channel("a.txt", "text/plain", as_bytes("abc"), state()), "");
    // Nothing was handed to the pool, so the record went straight into prepared_uploads without a
    // completion to drain.
    EXPECT_EQ(state().uploads_preparing, 0);
    ASSERT_EQ(state().prepared_uploads.size(), 1u) << "ready when the entry point returns";
    EXPECT_EQ(state().prepared_uploads[0].plain_bytes, as_bytes("abc"));
    // Must come before wait_idle, which would otherwise wait for jobs that cannot end.
    release.set_value();
    pool.wait_idle();
}

TEST_F(Uploads, PiecesOnePerFrameUnderTheQueueBoundAndFinish) {
    std::vector<uint8_t> content(200000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(upload_bytes_to_channel("data.bin", "application/octet-stream", content, state()), "");
    state().upload_pool().wait_idle();
    frame();
    const auto begins = sent<UploadBeginRequest>(MessageType::UploadBeginRequest);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].file_name, "data.bin");
    EXPECT_EQ(begins[0].size, 200000u);
    EXPECT_EQ(begins[0].channel_id, PLAIN);
    EXPECT_FALSE(begins[0].is_encrypted);
    // The announcement moves the record from prepared_uploads to pending_uploads under a local
    // key, as the server's id is not known yet.
    ASSERT_EQ(state().pending_uploads.count(FIRST_KEY), 1u);
    EXPECT_EQ(state().next_upload_key, FIRST_KEY + 1);
    frame();
    EXPECT_TRUE(sent<UploadChunkRequest>(MessageType::UploadChunkRequest).empty()) << "not before the ack";

    deliver(state(), MessageType::UploadAckResponse, UploadAckResponse{true, 500, ""});
    ASSERT_EQ(state().pending_uploads.count(500), 1u) << "filed under its upload id";
    // 200000 = 3 * 65536 + 3392, so three full pieces are followed by a short one at offset
    // 196608.
    const uint32_t offsets[] = {0, 65536, 131072, 196608};
    const size_t lengths[] = {65536, 65536, 65536, 3392};
    std::vector<uint8_t> joined;
    for (int i = 0; i < 4; ++i) {
        const auto now = frame();
        size_t chunks = 0, finishes = 0;
        for (const auto& f : now) {
            if (f.type == to_u16(MessageType::UploadChunkRequest)) {
                const auto c = TestApp::decode<UploadChunkRequest>(f);
                EXPECT_EQ(c.upload_id, 500u);
                EXPECT_EQ(c.offset, offsets[i]);
                EXPECT_EQ(c.data.size(), lengths[i]);
                joined.insert(joined.end(), c.data.begin(), c.data.end());
                ++chunks;
            }
            if (f.type == to_u16(MessageType::UploadFinishRequest)) ++finishes;
        }
        EXPECT_EQ(chunks, 1u) << "frame " << i;
        EXPECT_EQ(finishes, i == 3 ? 1u : 0u) << "the finish goes with the last piece";
    }
    EXPECT_EQ(joined, content);
    // One more step after the end shows that the finish is not repeated.
    frame();
    EXPECT_EQ(sent<UploadFinishRequest>(MessageType::UploadFinishRequest).size(), 1u);
    // This MIME type gets no thumbnail job, so the finish had nothing to wait for and carries no
    // picture.
    EXPECT_TRUE(sent<UploadFinishRequest>(MessageType::UploadFinishRequest)[0].thumbnail.empty());
}

TEST_F(Uploads, TheSendQueueBoundHoldsPieces) {
    // The two sizes are one byte apart, and the expectations follow from the constant: a queue
    // above UPLOAD_QUEUE_LIMIT holds the piece back, one exactly at the limit still lets it go.
    for (uint64_t queued : {1048576ull, 1048575ull}) {
        SCOPED_TRACE(queued);
        TestApp fresh;
        // A frame of exactly `queued` bytes waits in the never-connected client's queue.
        fresh.app.net->send(0x7FFF, std::vector<uint8_t>(queued - FrameHeader::SIZE));
        // The bound counts whole frames, header included, which is why the payload above is
        // shorter by FrameHeader::SIZE.
        ASSERT_EQ(fresh.app.net->pending_send_bytes(), queued);
        // Built by hand as already acknowledged, so the step goes directly to sending pieces.
        PendingUpload u;
        u.upload_id = 3;
        u.acked = true;
        u.data.assign(1000, 1);
        fresh.app.state.pending_uploads[3] = std::move(u);
        fresh.take_sent();
        fresh.app.update_media_and_uploads();
        size_t chunks = 0;
        for (const auto& f : fresh.take_sent()) chunks += f.type == to_u16(MessageType::UploadChunkRequest);
        EXPECT_EQ(chunks, queued > UPLOAD_QUEUE_LIMIT ? 0u : 1u);
        // `sent` is the offset of the next piece. It must stay at 0 while the piece is held, or
        // those 1000 bytes would be skipped once the queue has drained.
        EXPECT_EQ(fresh.app.state.pending_uploads[3].sent, queued > UPLOAD_QUEUE_LIMIT ? 0u : 1000u);
    }
}

TEST_F(Uploads, TheFinishWaitsForTheThumbnail) {
    // A job starts for an unencrypted upload whose type begins with "video/". The slash is part of
    // the test: "video" gets none, while "video/" with nothing after it does.
    struct Case {
        const char* mime;
        bool encrypted;
        bool gets_job;
    } jobs[] = {{"video/mp4", false, true}, {"video/mp4", true, false}, {"video", false, false},
                {"image/png", false, false}, {"video/", false, true}};
    for (const Case& c : jobs) {
        TestApp fresh;
        PendingUpload u;
        u.thumbnail_mime = c.mime;
        u.is_encrypted = c.encrypted;
        u.plain = as_bytes("not a video");
        fresh.app.state.pending_uploads[FIRST_KEY] = std::move(u);
        fresh.app.update_media_and_uploads();
        EXPECT_EQ(fresh.app.state.pending_uploads[FIRST_KEY].thumbnail.valid(), c.gets_job) << c.mime << c.encrypted;
        fresh.app.state.pending_uploads.clear();  // waits for the task
    }

    // A job that is not ready holds the finish; its bytes go with it once ready; a failed one means none.
    for (bool fails : {false, true}) {
        TestApp fresh;
        std::promise<std::vector<uint8_t>> thumb;
        PendingUpload u;
        u.upload_id = 8;
        u.acked = true;
        u.data.assign(10, 1);
        u.thumbnail_mime = "video/mp4";
        // The test holds the promise, so it decides when the thumbnail is ready and whether it
        // fails.
        u.thumbnail = thumb.get_future();
        fresh.app.state.pending_uploads[8] = std::move(u);
        // The first step sends the 10 bytes as one piece. The second has nothing left but the
        // finish and must hold it, so two steps together produce a single frame.
        fresh.app.update_media_and_uploads();
        fresh.app.update_media_and_uploads();
        auto out = fresh.take_sent();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, to_u16(MessageType::UploadChunkRequest)) << "the piece, not the finish";
        if (fails)
            thumb.set_exception(std::make_exception_ptr(std::runtime_error("decoder crashed")));
        else
            thumb.set_value(as_bytes("JPEG"));
        fresh.app.update_media_and_uploads();
        out = fresh.take_sent();
        ASSERT_EQ(out.size(), 1u);
        const auto finish = TestApp::decode<UploadFinishRequest>(out[0]);
        EXPECT_EQ(finish.upload_id, 8u);
        // An exception from the job is swallowed and becomes an empty thumbnail. The upload itself
        // must still finish.
        EXPECT_EQ(finish.thumbnail, fails ? std::vector<uint8_t>{} : as_bytes("JPEG"));
    }
}

TEST_F(Uploads, TwoUploadsKeepTheirIds) {
    ASSERT_EQ(upload_bytes_to_channel("a.txt", "text/plain", std::vector<uint8_t>(70000, 'a'), state()), "");
    // Waiting here fixes the order of the records. Prepared side by side, the 10 bytes of b.txt
    // could be ready before the 70000 of a.txt and take the first key.
    state().upload_pool().wait_idle();
    ASSERT_EQ(upload_bytes_to_channel("b.txt", "text/plain", std::vector<uint8_t>(10, 'b'), state()), "");
    state().upload_pool().wait_idle();
    frame();
    ASSERT_EQ(sent<UploadBeginRequest>(MessageType::UploadBeginRequest).size(), 2u);
    EXPECT_EQ(state().pending_uploads.at(FIRST_KEY).file_name, "a.txt");
    EXPECT_EQ(state().pending_uploads.at(FIRST_KEY + 1).file_name, "b.txt");
    // An acknowledgement names neither file nor local key, so it goes to the oldest upload still
    // waiting: 41 to a.txt, then 42 to b.txt.
    deliver(state(), MessageType::UploadAckResponse, UploadAckResponse{true, 41, ""});
    deliver(state(), MessageType::UploadAckResponse, UploadAckResponse{true, 42, ""});
    EXPECT_EQ(state().pending_uploads.at(41).file_name, "a.txt");
    EXPECT_EQ(state().pending_uploads.at(42).file_name, "b.txt");
    // Three pieces need three frames at one piece a frame: 70000 bytes make 65536 + 4464, and
    // b.txt fits in one.
    for (int i = 0; i < 3; ++i) frame();
    for (const auto& c : sent<UploadChunkRequest>(MessageType::UploadChunkRequest))
        EXPECT_EQ(c.data[0], c.upload_id == 41 ? 'a' : 'b');
    std::set<uint64_t> finished;
    for (const auto& f : sent<UploadFinishRequest>(MessageType::UploadFinishRequest)) finished.insert(f.upload_id);
    EXPECT_EQ(finished, (std::set<uint64_t>{41, 42}));
}

TEST_F(Uploads, StoredUploadsArePostedRegisteredOrKept) {
    AppState& s = state();
    s.sign_messages = true;
    s.signing_keys = generate_ed25519_key_pair();
    s.channel_keys[SECRET] = std::vector<uint8_t>(32, 4);
    const std::vector<uint8_t> plain = as_bytes("file body");
    // Files an upload that the server has already stored, so the next step goes straight to what
    // happens afterwards. The key doubles as upload id and media id, which lets the checks below
    // tell the four apart.
    auto add = [&](uint64_t key, uint32_t channel, uint64_t conversation, const std::string& name) {
        PendingUpload u;
        u.upload_id = key;
        u.acked = true;
        u.finish_sent = true;
        u.complete = true;
        u.media_id = key;
        u.channel_id = channel;
        u.conversation_id = conversation;
        u.file_name = name;
        u.thumbnail_mime = "text/plain";
        u.plain = plain;
        s.pending_uploads[key] = std::move(u);
    };
    add(101, PLAIN, 0, "plain.txt");
    add(102, SECRET, 0, "secret.txt");
    add(103, 0, CONV, "dm.txt");
    add(104, 0, 0, "sound.ogg");
    // The sound has neither channel nor conversation; the key 104 in this record is what links it
    // to its upload and turns it into a registration instead of a message.
    s.pending_sound_uploads.push_back({104, "Boing", "🔔"});
    frame();

    const auto messages = sent<SendMessageRequest>(MessageType::SendMessageRequest);
    ASSERT_EQ(messages.size(), 2u);
    const std::vector<uint8_t> digest = sha256(plain.data(), plain.size());
    for (const SendMessageRequest& m : messages) {
        ASSERT_EQ(m.attachment_ids.size(), 1u);
        std::string text = m.text;
        if (m.channel_id == SECRET) {
            EXPECT_TRUE(m.text.empty()) << "no name in clear in an encrypted channel";
            const auto opened = aead_open(s.channel_keys[SECRET], m.encrypted_text, channel_message_aad(SECRET, ME));
            text.assign(opened.begin(), opened.end());
            EXPECT_EQ(m.attachment_ids[0], 102u);
        } else {
            EXPECT_TRUE(m.encrypted_text.empty());
            EXPECT_EQ(m.attachment_ids[0], 101u);
        }
        EXPECT_EQ(text, m.channel_id == SECRET ? "secret.txt" : "plain.txt");
        // Signed over the plain text with the file's digest.
        EXPECT_FALSE(m.signature.empty());
        // Rebuilds the message and signs it again with the expected text and digest. Ed25519
        // signatures are deterministic, so equal input gives equal bytes; a signature made over
        // the sealed text or another digest would differ.
        SendMessageRequest again;
        again.channel_id = m.channel_id;
        again.text = m.text;
        again.encrypted_text = m.encrypted_text;
        again.attachment_ids = m.attachment_ids;
        s.sign_outgoing_message(again, text, digest);
        EXPECT_EQ(again.signature, m.signature) << "the digest signed is the file's SHA-256";
    }
    const auto regs = sent<RegisterSoundRequest>(MessageType::RegisterSoundRequest);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].name, "Boing");
    EXPECT_EQ(regs[0].media_id, 104u);
    EXPECT_EQ(regs[0].emoji, "🔔");
    EXPECT_EQ(s.sound_upload_status, "Registering \"Boing\"...");
    EXPECT_TRUE(s.pending_sound_uploads.empty());
    // Only the direct-message upload stays, for its composer; every stored file is in the cache.
    ASSERT_EQ(s.pending_uploads.size(), 1u);
    // Its message is not sent by the upload step, so the entry has to survive until the composer
    // uses it.
    EXPECT_TRUE(s.pending_uploads.count(103));
    EXPECT_FALSE(uploads_in_flight(s)) << "a finished direct-message upload needs no frames";
    // The cache stores them on its pool; they are there within a few frames.
    EXPECT_TRUE(zenth::test::wait_until([&] {
        frame();
        for (uint64_t id : {101, 102, 103})
            if (s.media_cache.read_bytes(id) != plain) return false;
        return true;
    }));
    // The frames run by the wait above would post again if the finished channel uploads had stayed
    // in the list.
    EXPECT_EQ(sent<SendMessageRequest>(MessageType::SendMessageRequest).size(), 2u) << "posted once";
    EXPECT_TRUE(s.pending_uploads.count(103));
}

TEST_F(Uploads, AnswerHandlers) {
    AppState& s = state();
    // Imitates an announcement: the entry takes the next local key, its upload_id stays 0 and
    // `acked` stays false, which is how the handlers recognise one that waits for its answer.
    auto announce = [&](const std::string& name) {
        PendingUpload u;
        u.file_name = name;
        s.pending_uploads[s.next_upload_key++] = std::move(u);
    };
    announce("a");
    announce("b");
    announce("c");
    s.pending_sound_uploads.push_back({FIRST_KEY + 1, "b-sound", ""});

    // Refused: the oldest waiting one goes.
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{false, 0, "Not allowed"});
    EXPECT_EQ(s.pending_uploads.count(FIRST_KEY), 0u);
    EXPECT_EQ(s.toasts.back().text, "Upload failed: Not allowed");
    // Accepted: the next oldest takes the id and its sound record follows.
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{true, 70, ""});
    ASSERT_EQ(s.pending_uploads.count(70), 1u);
    EXPECT_EQ(s.pending_uploads.at(70).file_name, "b");
    EXPECT_EQ(s.pending_sound_uploads[0].key, 70u);
    // An id that is already a key only marks that entry.
    s.pending_uploads.at(70).acked = false;
    // A repeated acknowledgement for 70 must not be taken as the answer for c, the one still
    // waiting; c would end up under an id that belongs to b.
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{true, 70, ""});
    EXPECT_TRUE(s.pending_uploads.at(70).acked);
    EXPECT_EQ(s.pending_uploads.at(FIRST_KEY + 2).upload_id, 0u) << "c still waits";
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{true, 71, ""});
    // Nothing waits any more: an acknowledgement changes nothing; a refusal still tells the user.
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{true, 72, ""});
    // a was refused and dropped, b is filed under 70 and c under 71.
    EXPECT_EQ(s.pending_uploads.size(), 2u);
    const size_t toasts = s.toasts.size();
    deliver(s, MessageType::UploadAckResponse, UploadAckResponse{false, 0, "Busy"});
    EXPECT_EQ(s.pending_uploads.size(), 2u);
    EXPECT_EQ(s.toasts.size(), toasts + 1);

    // Stored: marked with its media id; an unknown id changes nothing and shows nothing.
    deliver(s, MessageType::UploadCompleteResponse, UploadCompleteResponse{true, 999, ""});
    EXPECT_EQ(s.toasts.size(), toasts + 1);
    deliver(s, MessageType::UploadCompleteResponse, UploadCompleteResponse{true, 71, ""});
    // The handler just marks the entry and shows the toast; it stays in the list for the upload
    // step to post.
    EXPECT_TRUE(s.pending_uploads.at(71).complete);
    EXPECT_EQ(s.pending_uploads.at(71).media_id, 71u);
    EXPECT_EQ(s.toasts.back().text, "Uploaded c");
    // A failed store drops its entry and its sound record with the status.
    s.pending_uploads.at(70).finish_sent = true;
    deliver(s, MessageType::UploadCompleteResponse, UploadCompleteResponse{false, 70, "Disk full"});
    EXPECT_EQ(s.pending_uploads.count(70), 0u);
    EXPECT_TRUE(s.pending_sound_uploads.empty());
    EXPECT_EQ(s.sound_upload_status, "Upload failed: Disk full");
    EXPECT_EQ(s.toasts.back().text, "Upload failed: Disk full");
    // One without a media id takes the oldest finished one.
    announce("d");
    // Still filed under its local key although its upload_id is 80. The failure below carries no
    // usable id, so the handler has to find this entry by its state: finish sent, but not
    // complete.
    auto& d = s.pending_uploads.at(FIRST_KEY + 3);
    d.acked = true;
    d.upload_id = 80;
    d.finish_sent = true;
    deliver(s, MessageType::UploadCompleteResponse, UploadCompleteResponse{false, 0, "Lost"});
    EXPECT_EQ(s.pending_uploads.count(FIRST_KEY + 3), 0u);
    EXPECT_EQ(s.pending_uploads.count(71), 1u) << "a stored upload is not the failed one";

    // The delivery is recorded by media id even though no upload in the list has the id 77.
    deliver(s, MessageType::MediaDeliveredBroadcast, MediaDeliveredBroadcast{77});
    EXPECT_TRUE(s.media_deliveries.count(77));
}

}  // namespace
}  // namespace zenth::client::test
