/*
 * Turns a sound file on disk into an announced upload. The file is checked and read whole, the
 * begin request is sent, and the bytes are filed under a local key that the sound's registration
 * also carries, so the two can be matched later. MIME type and default name come from the path's
 * text, not from the contents. Each refusal returns before the send, leaving the state as it was.
 */
#include "client/media/sound_upload.hpp"

#include <cctype>
#include <fstream>
#include <utility>
#include <vector>

#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

std::string sound_mime_type(const std::string& file_name) {
    const size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string ext = file_name.substr(dot);
    // tolower is undefined for negative values other than EOF, and a UTF-8 byte in a plain char
    // can be negative, hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") return "audio/wav";
    if (ext == ".mp3") return "audio/mpeg";
    if (ext == ".ogg") return "audio/ogg";
    if (ext == ".flac") return "audio/flac";
    return "application/octet-stream";
}

std::string sound_file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sound_name_from_path(const std::string& path, size_t max_bytes) {
    std::string name = sound_file_name(path);
    const size_t dot = name.rfind('.');
    // The directories are already gone, so a dot in a folder name cannot match: "/a.b/horn.v2.mp3"
    // gives "horn.v2".
    if (dot != std::string::npos) name.erase(dot);
    return std::string(utf8_cut(name, max_bytes));
}

SoundUploadResult queue_sound_upload(AppState& state, NetworkClient& net, const std::string& path,
                                     const std::string& name, const std::string& emoji) {
    SoundUploadResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, so that case ends here too and the unsigned casts below see
    // positive sizes.
    if (size < 1) {
        result.status = SoundFileStatus::Empty;
        return result;
    }
    if (static_cast<uint64_t>(size) > MAX_SOUND_FILE_BYTES) {
        result.status = SoundFileStatus::TooLarge;
        return result;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return result;

    UploadBeginRequest begin;
    begin.file_name = sound_file_name(path);
    begin.size = static_cast<uint32_t>(bytes.size());
    begin.mime_type = sound_mime_type(begin.file_name);
    net.send(MessageType::UploadBeginRequest, begin);

    const uint64_t key = state.next_upload_key++;
    PendingUpload upload;
    upload.file_name = begin.file_name;
    upload.mime_type = begin.mime_type;
    // The move empties bytes, so begin.size had to be taken earlier.
    upload.data = std::move(bytes);
    state.pending_uploads[key] = std::move(upload);
    state.pending_sound_uploads.push_back(PendingSoundUpload{key, name, emoji});
    result.status = SoundFileStatus::Queued;
    result.key = key;
    return result;
}

}  // namespace zenth::client
