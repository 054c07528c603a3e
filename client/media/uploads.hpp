// Starting uploads of local files and sending them.
//
// Least form: a file for the open direct-message conversation is read, checked against the server's
// size limit and sealed with the conversation key on the calling thread, announced at once, and sent
// in chunks by send_upload_chunks, which the application calls every frame. Channel uploads are not
// available yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;
class NetworkClient;

// Chunks of at most this many bytes are sent, at most UPLOAD_CHUNKS_PER_FRAME of them a frame.
inline constexpr size_t UPLOAD_CHUNK_BYTES = 65536;
inline constexpr int UPLOAD_CHUNKS_PER_FRAME = 4;

// Starts an upload of the file to the current channel: "" when started, else the error text.
std::string upload_file_to_channel(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);
// The same for the open direct-message conversation: "" when started, else "Failed to open file",
// "File too large (max <n>MB)", "Failed to read file", "Cannot encrypt: missing key" or "Encryption
// failed".
std::string upload_file_to_dm(const std::string& path, AppState& state, NetworkClient& net, bool spoiler);

// The name announced for a file: its last path component, "SPOILER_" in front for a spoiler (not
// doubled).
std::string upload_file_name(const std::string& path, bool spoiler);
// The MIME type of a file name by its extension (lower-cased); "application/octet-stream" otherwise.
std::string mime_type_for_name(const std::string& file_name);

// Sends the chunks of accepted uploads and their finish requests (once every chunk is out).
void send_upload_chunks(AppState& state, NetworkClient& net);

}  // namespace zenth::client
