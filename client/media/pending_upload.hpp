// One upload announced to the server and not yet finished, filed in AppState::pending_uploads
// under a local key until the server's acknowledgement gives it its upload id.
//
// An upload into a direct-message conversation names that conversation (channel_id 0): a finished
// one is attached only to the next message of that conversation, never to another's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

struct PendingUpload {
    uint64_t upload_id = 0;
    uint64_t media_id = 0;
    std::string file_name;
    std::string mime_type;
    uint32_t channel_id = 0;
    uint64_t conversation_id = 0;
    std::vector<uint8_t> data;  // the bytes announced (sealed for an encrypted upload)
    size_t offset = 0;          // bytes sent so far
    bool acked = false;         // the server accepted the upload and gave it upload_id
    bool complete = false;      // the server stored it under media_id
    bool is_encrypted = false;
    bool finish_sent = false;   // every chunk and the finish request have been sent
};

}  // namespace zenth::client
