// Starting uploads of local files and buffers.
//
// An entry point checks the size against the server's limit, names the file, picks the target (the
// current channel or the open direct-message conversation) and, for an encrypted target, its key, all
// on the user-interface thread. Reading, JPEG metadata removal, hashing and sealing then run as a job
// of the state's upload pool; the finished PreparedUpload lands in AppState::prepared_uploads, from
// which App's upload step announces and sends it (App::update_media_and_uploads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;
class NetworkClient;

// Chunks carry at most this many bytes; each upload sends at most one chunk a frame, and none while
// the network client's send queue holds more than UPLOAD_QUEUE_LIMIT bytes.
inline constexpr size_t UPLOAD_CHUNK_BYTES = 65536;
inline constexpr uint64_t UPLOAD_QUEUE_LIMIT = 0xFFFFF;
// The size field of an announcement is 32 bits and receivers refuse downloads above 1 GiB: no
// announced size (the sealed size of an encrypted upload) may exceed this, whatever the server allows.
inline constexpr uint64_t MAX_ANNOUNCED_UPLOAD_BYTES = 1ull << 30;
// The width and JPEG quality of the thumbnail sent with an unencrypted video.
inline constexpr int UPLOAD_THUMBNAIL_WIDTH = 320;
inline constexpr int UPLOAD_THUMBNAIL_QUALITY = 70;

// Entry points. Each returns "" when the upload was started (it will reach prepared_uploads), else the
// error text, and then nothing was queued: "Failed to open file", "File is empty", "File too large
// (max <n>MB)", "Cannot encrypt: missing channel key" (channel), "Cannot encrypt: missing key" (direct
// message). The network client is not used: nothing is sent before App's upload step.
std::string upload_file_to_channel(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);
std::string upload_bytes_to_channel(const std::string& file_name, const std::string& mime_type,
                                    std::vector<uint8_t> bytes, AppState& state);
std::string upload_file_to_dm(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);
std::string upload_bytes_to_dm(const std::string& file_name, const std::string& mime_type,
                               std::vector<uint8_t> bytes, AppState& state);

// The 32-byte key of the conversation open_dm_id, empty when it cannot be had. A key made here is
// kept in dm_keys. A group conversation without a wrapped key (or a cached one) has none.
std::vector<uint8_t> dm_conversation_key(AppState& state);

// Size checks: "" when the file (or buffer) may be uploaded. `sealed` says the target seals it, which
// adds 28 bytes to the announced size.
std::string check_upload_file(AppState& state, const std::string& path, bool sealed = false);
std::string check_upload_bytes(AppState& state, const std::vector<uint8_t>& bytes, bool sealed = false);
// The name announced for a file: its last path component, "SPOILER_" in front for a spoiler (not
// doubled).
std::string upload_file_name(const std::string& path, bool spoiler);
// The MIME type of a file name by its extension (lower-cased); "application/octet-stream" otherwise.
std::string mime_type_for_name(const std::string& file_name);
// Targets: check the key and hand the record to the upload pool. `path` empty means `bytes` is the
// content.
std::string start_channel_upload(AppState& state, std::string file_name, std::string mime_type, std::string path,
                                 std::vector<uint8_t> bytes);
std::string start_dm_upload(AppState& state, std::string file_name, std::string mime_type, std::string path,
                            std::vector<uint8_t> bytes);

// Uploads still moving: being prepared, or announced and not yet stored. A finished direct-message
// upload that waits for the composer to attach it does not count (it needs no frames and must not
// block a new upload).
bool uploads_in_flight(const AppState& state);

}  // namespace zenth::client
