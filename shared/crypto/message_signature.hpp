// The signed payload of a channel message and its verification.
//
// Payload (ByteWriter): str label | u32 channel_id | u32 author_id | u64 reply_to_id |
// u64 edited_message_id | i64 signed_at | str text | bytes file_hashes.
// The author signs it with ed25519_sign and its signing key; edited_message_id is 0 for a new
// message and the edited message's id for an edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/records.hpp"

namespace zenth {

std::vector<uint8_t> build_message_signature_payload(uint32_t channel_id, uint32_t author_id, uint64_t reply_to_id,
                                                     uint64_t edited_message_id, int64_t signed_at,
                                                     const std::string& text,
                                                     const std::vector<uint8_t>& file_hashes);

// False for an unsigned message, digests that do not match the attachment count, or a bad signature.
// message.text must already hold the plain text (opened for an encrypted channel).
bool verify_message_signature(const TextMessageBroadcast& message);

}  // namespace zenth
