// Small message shapes that many messages of the account, channel, friend, direct-message, moderation,
// social, server and administration families share. Each message that has one of these layouts
// derives from it under its own name, so the layout is coded once and the message keeps its own
// type code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth {

// The reply to a request: whether it was carried out and, if not, the server's reason (empty on
// success). Some replies write the flag as a u8 rather than a bool; both are one byte on the wire and
// any value other than 0 means success.
struct OperationResult {
    bool success = false;
    std::string error;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const OperationResult&) const = default;
};

// A message whose only field names a user.
struct UserIdMessage {
    uint32_t user_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const UserIdMessage&) const = default;
};

// A message whose only field is an image file (empty = none, or remove it).
struct ImageMessage {
    std::vector<uint8_t> image;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const ImageMessage&) const = default;
};

// A message with no fields: it writes nothing and its decode reads nothing and succeeds.
struct EmptyMessage {
    void encode(ByteWriter&) const {}
    bool decode(ByteReader&) { return true; }
    bool operator==(const EmptyMessage&) const = default;
};

}  // namespace zenth
