// One upload announced to the server and not yet finished, filed in AppState::pending_uploads
// under a local key until the server's acknowledgement gives it its upload id.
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
    std::vector<uint8_t> data;
    size_t offset = 0;
    bool acked = false;
    bool complete = false;
};

}  // namespace zenth::client
