// Sending an audio file to the server's soundboard: the file checks, the MIME type by extension and
// the queueing that the soundboard panel, the administration section and the settings page share.
// The page announces the upload and files it in AppState::pending_uploads with a registration; the
// application's upload step sends the pieces and registers the sound once the file is stored.
#pragma once

#include <cstdint>
#include <string>

namespace zenth::client {

class AppState;
class NetworkClient;

// Largest sound file accepted (10 MiB), in bytes.
inline constexpr uint64_t MAX_SOUND_FILE_BYTES = 10485760;

// ".wav" "audio/wav", ".mp3" "audio/mpeg", ".ogg" "audio/ogg", ".flac" "audio/flac", by the text from
// the name's last '.' lower-cased; "application/octet-stream" otherwise.
std::string sound_mime_type(const std::string& file_name);
// The last component of a path ("/home/u/air horn.mp3" gives "air horn.mp3").
std::string sound_file_name(const std::string& path);
// The name a sound takes from its file when none was typed: the file name without its extension,
// at most `max_bytes` bytes cut at a character boundary.
std::string sound_name_from_path(const std::string& path, size_t max_bytes = 63);

enum class SoundFileStatus {
    Queued,      // announced and filed; `key` names the pending upload
    Unreadable,  // the file cannot be opened or read: nothing happens
    Empty,       // empty, or its size cannot be read: refused without a status text
    TooLarge,    // over MAX_SOUND_FILE_BYTES
};
struct SoundUploadResult {
    SoundFileStatus status = SoundFileStatus::Unreadable;
    uint64_t key = 0;
};

// Reads the file, and when it is 1 byte to 10 MiB sends UploadBeginRequest (file name, size, MIME
// type, no channel, unsealed, no conversation), files the bytes under the next local upload key and
// appends the registration {key, name, emoji}. Callers show their own texts for each outcome.
SoundUploadResult queue_sound_upload(AppState& state, NetworkClient& net, const std::string& path,
                                     const std::string& name, const std::string& emoji);

}  // namespace zenth::client
