/*
 * Checks the byte layout that a message signature covers, and the verifier that rebuilds it from a
 * received message. A fixture makes a key pair, fills a message with two attachments and their
 * digests, and signs it; the tests then change the message and see whether verification still
 * holds. GoogleTest makes a new fixture object for each test, so changes do not carry over. After
 * a change to a signed field, sign() has to run again before verification can succeed.
 */
#include "shared/crypto/message_signature.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "tests/support/hex.hpp"

namespace zenth {
namespace {

using test::from_hex;

TEST(MessageSignaturePayload, FieldLayout) {
    const std::vector<uint8_t> hashes(32, 0xAB);
    const auto payload =
        build_message_signature_payload(0x01020304, 0x0A0B0C0D, 0x1122334455667788ULL, 5, -2, "hi", hashes);

    // The label goes first, behind a little-endian u16 length: 14 becomes 0e 00.
    std::vector<uint8_t> expected = {14, 0};
    expected.insert(expected.end(), labels::kMessageSignature.begin(), labels::kMessageSignature.end());
    // Integers are little-endian and follow the argument order: channel, author, reply id, edited
    // id, signing time. The time -2 is written in two's complement, fe and then seven ff. The text
    // has a u16 length (2, then 68 69), while the digests have a u32 length in bytes, here 0x20 =
    // 32.
    const auto rest = from_hex(
        "04 03 02 01 | 0d 0c 0b 0a | 88 77 66 55 44 33 22 11 | 05 00 00 00 00 00 00 00 |"
        "fe ff ff ff ff ff ff ff | 02 00 68 69 | 20 00 00 00");
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.insert(expected.end(), hashes.begin(), hashes.end());
    EXPECT_EQ(payload, expected);

    // No hashes still writes the empty u32-length field.
    const auto bare = build_message_signature_payload(0, 0, 0, 0, 0, "", {});
    // 54 bytes: the label with its length takes 16, the five integers 32, the empty text 2 and the
    // empty digest list 4.
    EXPECT_EQ(bare.size(), 2u + 14 + 4 + 4 + 8 + 8 + 8 + 2 + 4);
}

class SignedMessage : public ::testing::Test {
protected:
    void SetUp() override {
        keys = generate_ed25519_key_pair();
        ASSERT_FALSE(keys.empty());
        msg.message_id = 9001;
        msg.channel_id = 12;
        msg.author_id = 34;
        msg.author_name = "alice";
        msg.text = "meet at noon";
        msg.reply_to_id = 8000;
        msg.timestamp = 1700000000123;
        for (const char* name : {"a.png", "b.txt"}) {
            MessageAttachment att;
            // Read before the push, so the ids are 1 and 2.
            att.media_id = msg.attachments.size() + 1;
            att.mime_type = "application/octet-stream";
            att.file_name = name;
            msg.attachments.push_back(att);
            const std::string content = std::string("content of ") + name;
            const auto digest = sha256(reinterpret_cast<const uint8_t*>(content.data()), content.size());
            // Digests are joined in attachment order, 32 bytes apiece, which gives 64 bytes for
            // the two files.
            msg.signature.file_hashes.insert(msg.signature.file_hashes.end(), digest.begin(), digest.end());
        }
        sign(0);
    }

    // Signs the current fields as the author would; edited_id is 0 for a new message.
    void sign(uint64_t edited_id) {
        msg.signature.signing_key = keys.public_key;
        // Has to be set before the payload is built, because the payload contains it.
        msg.signature.signed_at = 1700000000100;
        msg.signature.signature = ed25519_sign(
            keys.private_key, build_message_signature_payload(msg.channel_id, msg.author_id, msg.reply_to_id, edited_id,
                                                              msg.signature.signed_at, msg.text,
                                                              msg.signature.file_hashes));
        ASSERT_EQ(msg.signature.signature.size(), 64u);
    }

    KeyPair keys;
    TextMessageBroadcast msg;
};

TEST_F(SignedMessage, VerifiesAsSignedAndAfterTheWire) {
    EXPECT_TRUE(verify_message_signature(msg));
    ByteWriter w;
    msg.encode(w);
    ByteReader r(w.buffer);
    TextMessageBroadcast decoded;
    ASSERT_TRUE(decoded.decode(r));
    EXPECT_TRUE(verify_message_signature(decoded));
}

TEST_F(SignedMessage, AnyChangedFieldFailsVerification) {
    struct Row {
        const char* name;
        std::function<void(TextMessageBroadcast&)> change;
    };
    // Byte 40 lies in the second digest (bytes 32 to 63). The last row leaves the signed payload
    // as it was, since the attachments themselves are not part of it: it fails on the count alone,
    // three attachments against 64 bytes of digests.
    const Row rows[] = {
        {"text", [](auto& m) { m.text += "!"; }},
        {"channel", [](auto& m) { m.channel_id += 1; }},
        {"author", [](auto& m) { m.author_id += 1; }},
        {"reply", [](auto& m) { m.reply_to_id = 0; }},
        {"signed_at", [](auto& m) { m.signature.signed_at += 1; }},
        {"file digest", [](auto& m) { m.signature.file_hashes[40] ^= 1; }},
        {"signature byte", [](auto& m) { m.signature.signature[0] ^= 1; }},
        {"other signing key", [](auto& m) { m.signature.signing_key = generate_ed25519_key_pair().public_key; }},
        {"edited flag without an edit signature", [](auto& m) { m.edited = true; }},
        {"unsigned", [](auto& m) { m.signature = MessageSignature{}; }},
        {"empty signature only", [](auto& m) { m.signature.signature.clear(); }},
        {"digests for one attachment less",
         [](auto& m) { m.signature.file_hashes.resize(32); }},  // checked before any signature work
        {"attachment without digest", [](auto& m) { m.attachments.push_back(MessageAttachment{}); }},
    };
    for (const Row& r : rows) {
        TextMessageBroadcast changed = msg;
        r.change(changed);
        EXPECT_FALSE(verify_message_signature(changed)) << r.name;
    }
    // Fields outside the payload do not matter.
    TextMessageBroadcast other = msg;
    other.author_name = "mallory";
    other.pinned = true;
    other.timestamp += 5;
    EXPECT_TRUE(verify_message_signature(other));
}

TEST_F(SignedMessage, EditsAreBoundToTheEditedMessageId) {
    msg.text = "meet at one";
    // The edit signature carries 9001 as the edited id, while an unedited message is checked with
    // 0 there, so the flag and the signature have to agree.
    sign(msg.message_id);
    EXPECT_FALSE(verify_message_signature(msg));  // edit signature on a message that is not marked edited
    msg.edited = true;
    EXPECT_TRUE(verify_message_signature(msg));
    TextMessageBroadcast other_id = msg;
    other_id.message_id += 1;
    EXPECT_FALSE(verify_message_signature(other_id));
}

TEST_F(SignedMessage, NoAttachmentsMeansNoDigests) {
    msg.attachments.clear();
    msg.signature.file_hashes.clear();
    sign(0);
    EXPECT_TRUE(verify_message_signature(msg));
    msg.signature.file_hashes.assign(32, 0);
    EXPECT_FALSE(verify_message_signature(msg));
}

}  // namespace
}  // namespace zenth
