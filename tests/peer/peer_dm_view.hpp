// The test server's side of what the direct-message view does besides sending: calls in a
// conversation, uploads of sealed files into a conversation with their delivery receipts. Plain
// data; the server guards it with its one mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

struct PeerCall {
    uint32_t id = 0;
    uint64_t conversation_id = 0;
    uint32_t caller_id = 0;
    uint8_t state = 1;                   // 1 ringing, 2 running
    std::vector<uint32_t> participants;  // the caller first, then who accepted
    std::map<uint32_t, std::array<uint8_t, 16>> tokens;  // each member's voice token for this call
};

// An announced upload; its id is also the id of the stored file. Chunks are stored at their offsets.
struct PeerUpload {
    uint64_t id = 0;
    uint32_t user_id = 0;
    UploadBeginRequest begin;
    std::vector<uint8_t> bytes;  // begin.size bytes
    uint64_t received = 0;       // bytes of chunks received
};


struct PeerDmViewState {
    std::vector<PeerCall> calls;
    uint32_t next_call_id = 1;
    std::map<uint64_t, PeerUpload> uploads;          // in progress
    std::map<uint64_t, uint32_t> uploaders;          // stored file -> who uploaded it
    std::map<uint64_t, uint64_t> media_conversation;  // file -> the conversation it was sent into
    std::map<uint64_t, std::set<uint32_t>> opened_by;  // file -> members who sent a receipt
    std::set<uint64_t> delivered;                      // files whose delivery was announced
    std::string upload_failure;                        // not empty: every finish fails with it
};

}  // namespace zenth::peer
