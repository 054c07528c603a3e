// Threads inside direct-message conversations (category 0x13) and the server's GIF library (0x14).
//
// Thread messages are sealed with their conversation's key under the direct-message associated data
// of the conversation id and the author's user id; the server relays the sealed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth {

// ---- direct-message threads (0x13) ----

struct DmThreadInfo {
    uint64_t thread_id = 0;
    uint64_t conversation_id = 0;
    uint64_t parent_message_id = 0;  // threads are counted per message by this field
    std::string title;
    uint32_t creator_id = 0;
    std::string creator_name;
    int64_t extra_a = 0;
    int64_t extra_b = 0;
    uint32_t extra_value = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DmThreadInfo&) const = default;
};

struct CreateDmThreadRequest {
    uint64_t conversation_id = 0;
    uint64_t parent_message_id = 0;
    std::string title;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// Carries a complete DmThreadInfo also on failure (zero and empty fields then).
struct CreateDmThreadResponse {
    bool success = false;
    std::string error;
    DmThreadInfo thread;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// A message whose only field names a thread.
struct ThreadIdMessage {
    uint64_t thread_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmThreadListRequest {
    uint64_t conversation_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmThreadListResponse {
    uint64_t conversation_id = 0;
    std::vector<DmThreadInfo> threads;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DeleteDmThreadRequest : ThreadIdMessage {};

struct DmThreadRemovedBroadcast {
    uint64_t thread_id = 0;
    uint64_t extra_a = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SendDmThreadMessageRequest {
    uint64_t thread_id = 0;
    std::vector<uint8_t> encrypted_text;
    uint64_t extra_a = 0;  // always 0 from this client

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// One thread message; also the element of DmThreadHistoryResponse.
struct DmThreadMessageBroadcast {
    uint64_t thread_id = 0;
    uint64_t conversation_id = 0;  // whose key and associated data open the text
    uint64_t message_id = 0;
    uint32_t author_id = 0;
    std::string author_name;
    std::vector<uint8_t> encrypted_text;
    int64_t timestamp = 0;
    uint64_t extra_a = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const DmThreadMessageBroadcast&) const = default;
};

struct DmThreadHistoryRequest {
    uint64_t thread_id = 0;
    int64_t before = 0;   // ms; 0 = the newest messages
    uint16_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmThreadHistoryResponse {
    uint64_t thread_id = 0;
    std::vector<DmThreadMessageBroadcast> messages;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct DmThreadTypingRequest : ThreadIdMessage {};

struct DmThreadTypingBroadcast {
    uint64_t thread_id = 0;
    uint32_t user_id = 0;
    std::string username;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// ---- GIF library (0x14) ----

struct GifEntry {
    uint64_t media_id = 0;  // the stored GIF file
    std::string name;
    std::string tags;  // separated by spaces
    uint32_t extra_value = 0;
    uint16_t extra_a = 0;
    uint16_t extra_b = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
    bool operator==(const GifEntry&) const = default;
};

struct GifLibrarySearchRequest {
    std::string query;  // empty lists the whole library
    uint16_t limit = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct GifLibrarySearchResponse {
    std::vector<GifEntry> gifs;
    bool can_edit = false;  // the user may edit tags and remove entries

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct SetGifTagsRequest {
    uint64_t media_id = 0;
    std::string tags;  // replace the old tags

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

struct RemoveGifRequest {
    uint64_t media_id = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

// The library changed; the byte must be present but its value is not interpreted.
struct GifLibraryUpdateResponse {
    uint8_t result = 0;

    void encode(ByteWriter& w) const;
    bool decode(ByteReader& r);
};

}  // namespace zenth
