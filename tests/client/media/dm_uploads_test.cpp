// Uploads into a direct-message conversation: the checks before anything is announced, the sealed
// announcement, acknowledgements matched to the oldest announcement, chunks and the finish request,
// completion into a finished upload that names its conversation, and refusals.
#include <gtest/gtest.h>

#include <string>

#include "client/app/network_client.hpp"
#include "client/media/uploads.hpp"
#include "client/state/app_state.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

constexpr uint64_t CONV = 5;
constexpr uint32_t ME = 9, PEER = 2;

// No server takes part: a test reads what the upload code handed to net through sent(), and plays
// the server by feeding replies into state with deliver(). The order of those replies is therefore
// entirely the test's choice.
class DmUploads : public ::testing::Test {
protected:
    // An upload needs both halves set here: the own key pair in identity_keys and the other
    // member's public key under PEER. Without the second, the upload ends in the missing-key
    // error.
    void SetUp() override {
        state.own_user_id = ME;
        state.open_dm_id = CONV;
        state.identity_keys = own;
        DmConversation c;
        c.conversation_id = CONV;
        c.member_ids = {ME, PEER};
        c.member_names = {"me", "peer"};
        state.dm_conversations.push_back(c);
        state.user_keys[PEER] = peer.public_key;
    }
    // The content is one repeated byte, so a test can rebuild the expected plaintext from the size
    // alone.
    std::string file(const std::string& name, size_t size) {
        const std::string path = dir.file(name);
        zenth::test::write_file(path, std::string(size, 'x'));
        return path;
    }
    // Reading does not use frames up: each call decodes everything of that type sent since the
    // test began, so counts are cumulative. T must be the message struct that belongs to type.
    template <class T>
    std::vector<T> sent(MessageType type) {
        std::vector<T> out;
        for (const SentFrame& f : sent_frames(net))
            if (f.type == to_u16(type)) out.push_back(decode_sent<T>(f));
        return out;
    }

    zenth::test::TempDir dir;
    AppState state;
    NetworkClient net;
    KeyPair own = generate_x25519_key_pair();
    // The private half is kept so that a test can open a sealed upload as the receiver would.
    KeyPair peer = generate_x25519_key_pair();
};

TEST_F(DmUploads, ChecksBeforeAnnouncing) {
    // The limit is inclusive: 1 MB is 1048576 bytes, so big.bin with one byte more is refused for
    // its size, while edge.bin passes that check and fails only for want of a key.
    state.file_whitelist.max_file_size_mb = 1;
    struct Case {
        std::string path;
        bool have_key;
        std::string error;
    } cases[] = {
        {dir.file("missing.bin"), true, "Failed to open file"},
        {dir.path().string(), true, "Failed to open file"},
        {file("empty.txt", 0), true, "File is empty"},
        {file("big.bin", 1048577), true, "File too large (max 1MB)"},
        {file("edge.bin", 1048576), false, "Cannot encrypt: missing key"},
    };
    for (const Case& c : cases) {
        // The keys are not put back, so a row without a key has to stay last; rows after it would
        // run without one too.
        if (!c.have_key) state.user_keys.clear();
        EXPECT_EQ(upload_file_to_dm(c.path, state, net, false), c.error) << c.path;
    }
    EXPECT_TRUE(state.pending_uploads.empty());
    EXPECT_TRUE(sent_frames(net).empty());
    // The spoiler prefix is added once, and a name that already carries it stays as it is.
    EXPECT_EQ(upload_file_name("/a/b/cat.png", true), "SPOILER_cat.png");
    EXPECT_EQ(upload_file_name("SPOILER_cat.png", true), "SPOILER_cat.png");
    EXPECT_EQ(mime_type_for_name("Clip.MP4"), "video/mp4");
    EXPECT_EQ(mime_type_for_name("archive.tar.gz"), "application/octet-stream");
    EXPECT_EQ(mime_type_for_name("README"), "application/octet-stream");
}

TEST_F(DmUploads, SealedAnnouncedSentInChunksAndFinishedForItsConversation) {
    const std::string path = file("notes.txt", 200000);
    ASSERT_EQ(upload_file_to_dm(path, state, net, true), "");
    const auto begins = sent<UploadBeginRequest>(MessageType::UploadBeginRequest);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].file_name, "SPOILER_notes.txt");
    EXPECT_EQ(begins[0].mime_type, "application/octet-stream");
    // The announced size counts the sealed bytes, 200028, not the file's 200000, and has to equal
    // the total of the chunks below.
    EXPECT_EQ(begins[0].size, 200000u + 28u) << "a sealed box: nonce and tag";
    EXPECT_TRUE(begins[0].is_encrypted);
    EXPECT_EQ(begins[0].conversation_id, CONV);
    EXPECT_EQ(begins[0].channel_id, 0u);

    // Nothing goes out before the server accepts it.
    send_upload_chunks(state, net);
    EXPECT_TRUE(sent<UploadChunkRequest>(MessageType::UploadChunkRequest).empty());
    deliver(state, MessageType::UploadAckResponse, UploadAckResponse{true, 77, ""});
    send_upload_chunks(state, net);
    auto chunks = sent<UploadChunkRequest>(MessageType::UploadChunkRequest);
    // Three full chunks carry 196608 bytes and the fourth the remaining 3420; a single call after
    // the acknowledgement sends them all.
    ASSERT_EQ(chunks.size(), 4u) << "200028 bytes: four chunks of at most 65536";
    std::vector<uint8_t> joined;
    for (const auto& c : chunks) {
        EXPECT_EQ(c.upload_id, 77u);
        // Each offset equals the bytes gathered so far, which proves the chunks come in order,
        // without gap or overlap.
        EXPECT_EQ(c.offset, joined.size());
        joined.insert(joined.end(), c.data.begin(), c.data.end());
    }
    // The receiver's private key with the sender's public key gives the same shared key as the
    // sender's opposite pairing.
    const std::vector<uint8_t> key = derive_direct_message_key(peer.private_key, own.public_key);
    EXPECT_EQ(aead_open(key, joined, std::string()), std::vector<uint8_t>(200000, 'x'));
    const auto finishes = sent<UploadFinishRequest>(MessageType::UploadFinishRequest);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].upload_id, 77u);
    // A further call after the finish request must not send a second one.
    send_upload_chunks(state, net);
    EXPECT_EQ(sent<UploadFinishRequest>(MessageType::UploadFinishRequest).size(), 1u);

    // Stored: finished, with its media id, still naming the conversation.
    deliver(state, MessageType::UploadCompleteResponse, UploadCompleteResponse{true, 77, ""});
    ASSERT_EQ(state.pending_uploads.size(), 1u);
    const PendingUpload& u = state.pending_uploads.begin()->second;
    EXPECT_TRUE(u.complete);
    EXPECT_EQ(u.media_id, 77u);
    EXPECT_EQ(u.conversation_id, CONV);
}

TEST_F(DmUploads, AcknowledgementsGoToTheOldestAnnouncementAndRefusalsDropTheUpload) {
    ASSERT_EQ(upload_file_to_dm(file("a.txt", 10), state, net, false), "");
    ASSERT_EQ(upload_file_to_dm(file("b.txt", 10), state, net, false), "");
    // A refusal carries upload id 0, so only the order of announcements can tell that it means
    // a.txt.
    deliver(state, MessageType::UploadAckResponse, UploadAckResponse{false, 0, "Upload refused"});
    ASSERT_EQ(state.pending_uploads.size(), 1u);
    EXPECT_EQ(state.pending_uploads.begin()->second.file_name, "b.txt");
    ASSERT_FALSE(state.toasts.empty());
    EXPECT_EQ(state.toasts.back().text, "Upload failed: Upload refused");
    deliver(state, MessageType::UploadAckResponse, UploadAckResponse{true, 12, ""});
    EXPECT_EQ(state.pending_uploads.begin()->second.upload_id, 12u);
    // A completion for an unknown upload changes nothing; a failed one drops it with a toast.
    deliver(state, MessageType::UploadCompleteResponse, UploadCompleteResponse{true, 99, ""});
    EXPECT_FALSE(state.pending_uploads.begin()->second.complete);
    // Once acknowledged, an upload is found by its id: 12 is b.txt, whereas 99 above matched
    // nothing.
    deliver(state, MessageType::UploadCompleteResponse, UploadCompleteResponse{false, 12, "Incomplete upload"});
    EXPECT_TRUE(state.pending_uploads.empty());
    EXPECT_EQ(state.toasts.back().text, "Upload failed: Incomplete upload");
    // Deliveries are remembered for the "Delivered" mark.
    deliver(state, MessageType::MediaDeliveredBroadcast, MediaDeliveredBroadcast{77});
    EXPECT_TRUE(state.media_deliveries.count(77));
}

}  // namespace
}  // namespace zenth::client::test
