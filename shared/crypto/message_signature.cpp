/*
 * Builds the exact bytes an author signs for a channel message and checks a received message
 * against them. Verification rebuilds the payload from the message's own fields, so a change to
 * any covered field makes ed25519_verify fail.
 */
#include "shared/crypto/message_signature.hpp"

#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/protocol/byte_codec.hpp"

namespace zenth {

std::vector<uint8_t> build_message_signature_payload(uint32_t channel_id, uint32_t author_id, uint64_t reply_to_id,
                                                     uint64_t edited_message_id, int64_t signed_at,
                                                     const std::string& text,
                                                     const std::vector<uint8_t>& file_hashes) {
    ByteWriter w;
    // Room for each field and its length prefix; with empty text and no files it comes to 54
    // bytes.
    w.buffer.reserve(2 + labels::kMessageSignature.size() + 4 + 4 + 8 + 8 + 8 + 2 + text.size() + 4 +
                     file_hashes.size());
    w.write_string(std::string(labels::kMessageSignature));
    w.write_u32(channel_id);
    w.write_u32(author_id);
    w.write_u64(reply_to_id);
    w.write_u64(edited_message_id);
    w.write_i64(signed_at);
    w.write_string(text);
    w.write_bytes(file_hashes);
    // A member of a local object is not moved on return by itself, so the move avoids a copy.
    return std::move(w.buffer);
}

bool verify_message_signature(const TextMessageBroadcast& message) {
    const MessageSignature& sig = message.signature;
    if (sig.signature.empty()) return false;
    // Each attachment has one 32-byte digest, so two attachments need 64 bytes.
    if (sig.file_hashes.size() != 32 * message.attachments.size()) return false;
    // A new message is signed with 0 here, so its signature does not also fit an edit.
    const uint64_t edited_message_id = message.edited ? message.message_id : 0;
    std::vector<uint8_t> payload = build_message_signature_payload(message.channel_id, message.author_id,
                                                                   message.reply_to_id, edited_message_id,
                                                                   sig.signed_at, message.text, sig.file_hashes);
    return ed25519_verify(sig.signing_key, payload, sig.signature);
}

}  // namespace zenth
