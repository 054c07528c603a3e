// The two records an upload passes through: a PreparedUpload made on the upload pool (read, stripped,
// hashed, sealed) and, once announced to the server, a PendingUpload filed in
// AppState::pending_uploads under a local key until the server's acknowledgement gives it its
// upload id.
//
// An upload into a direct-message conversation names that conversation (channel_id 0): a finished
// one is attached only to the next message of that conversation, never to another's.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace zenth::client {

struct PreparedUpload {
    std::string error;  // empty while the upload is good; else why it cannot be sent
    std::string file_name;
    std::string mime_type;
    uint32_t channel_id = 0;       // 0 for a direct-message upload
    uint64_t conversation_id = 0;  // 0 for a channel upload
    bool is_encrypted = false;
    std::vector<uint8_t> send_bytes;   // what is announced and sent: the sealed box when is_encrypted
    std::vector<uint8_t> plain_bytes;  // the content after JPEG metadata removal, never sealed
    std::vector<uint8_t> digest;       // SHA-256 of plain_bytes for a signed channel upload, else empty
};

struct PendingUpload {
    uint64_t upload_id = 0;  // the server's id; 0 until acknowledged
    uint64_t media_id = 0;   // the stored file's id, once complete
    std::string file_name;
    std::string mime_type;
    uint32_t channel_id = 0;       // channel the message goes to; 0 = none
    uint64_t conversation_id = 0;  // direct-message conversation the file goes into; 0 = none
    std::vector<uint8_t> data;     // the bytes announced (sealed for an encrypted upload)
    size_t sent = 0;               // bytes of data sent in chunks so far
    bool acked = false;            // the server accepted the upload and gave it upload_id
    bool complete = false;         // the server stored it under media_id
    bool is_encrypted = false;
    bool finish_sent = false;  // every chunk and the finish request have been sent
    std::vector<uint8_t> plain;          // unsealed bytes: thumbnail source and the media cache's copy
    std::string thumbnail_mime;          // the MIME type the thumbnail rule tests
    std::vector<uint8_t> digest;         // SHA-256 of plain for the message signature, or empty
    std::future<std::vector<uint8_t>> thumbnail;  // the thumbnail task of a video, when started
};

}  // namespace zenth::client
