#include "client/media/uploads.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/state/dm_keys.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

std::string upload_file_name(const std::string& path, bool spoiler) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (spoiler && name.rfind("SPOILER_", 0) != 0) name = "SPOILER_" + name;
    return name;
}

std::string mime_type_for_name(const std::string& file_name) {
    const size_t dot = file_name.find_last_of('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string ext = file_name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> TABLE[] = {
        {".png", "image/png"},       {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},       {".webp", "image/webp"},       {".webm", "video/webm"},
        {".mp4", "video/mp4"},       {".m4v", "video/mp4"},         {".mkv", "video/x-matroska"},
        {".avi", "video/x-msvideo"}, {".mov", "video/quicktime"},   {".flv", "video/x-flv"},
        {".wmv", "video/x-ms-wmv"},  {".ts", "video/mp2t"},         {".3gp", "video/3gpp"},
        {".ogv", "video/ogg"},       {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},       {".flac", "audio/flac"},       {".aac", "audio/aac"},
        {".m4a", "audio/mp4"},       {".wma", "audio/x-ms-wma"},    {".opus", "audio/opus"},
    };
    for (const auto& [e, type] : TABLE)
        if (ext == e) return type;
    return "application/octet-stream";
}

std::string upload_file_to_channel(const std::string&, AppState&, NetworkClient&, bool) {
    return "File uploads are not available in this version";
}

std::string upload_file_to_dm(const std::string& path, AppState& state, NetworkClient& net, bool spoiler) {
    // Size against the server's limit (0 means the default of 100 MB).
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return "Failed to open file";
    if (size == 0) return "File is empty";
    const uint64_t limit_mb = state.file_whitelist.max_file_size_mb == 0 ? 100 : state.file_whitelist.max_file_size_mb;
    if (size > limit_mb * 1048576ull) return "File too large (max " + std::to_string(limit_mb) + "MB)";
    // A direct-message upload is always sealed.
    const std::vector<uint8_t> key = dm_conversation_key(state, state.open_dm_id);
    if (key.empty()) return "Cannot encrypt: missing key";
    std::vector<uint8_t> plain(static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(plain.data()), static_cast<std::streamsize>(plain.size())))
        return "Failed to read file";
    std::vector<uint8_t> sealed = aead_seal(key, plain, std::string());
    if (sealed.empty()) return "Encryption failed";
    if (sealed.size() > UINT32_MAX) return "File too large (max " + std::to_string(limit_mb) + "MB)";

    PendingUpload upload;
    upload.file_name = upload_file_name(path, spoiler);
    upload.mime_type = mime_type_for_name(upload_file_name(path, false));
    upload.channel_id = 0;
    upload.conversation_id = state.open_dm_id;
    upload.data = std::move(sealed);
    upload.is_encrypted = true;

    UploadBeginRequest begin;
    begin.file_name = upload.file_name;
    begin.size = static_cast<uint32_t>(upload.data.size());
    begin.mime_type = upload.mime_type;
    begin.channel_id = 0;
    begin.is_encrypted = true;
    begin.conversation_id = upload.conversation_id;
    net.send(MessageType::UploadBeginRequest, begin);
    // Local keys grow, so the oldest announcement not yet accepted has the smallest key: the server
    // answers announcements in order.
    state.pending_uploads[state.next_upload_key++] = std::move(upload);
    return "";
}

void send_upload_chunks(AppState& state, NetworkClient& net) {
    int budget = UPLOAD_CHUNKS_PER_FRAME;
    for (auto& [key, u] : state.pending_uploads) {
        if (!u.acked || u.finish_sent) continue;
        while (budget > 0 && u.offset < u.data.size()) {
            UploadChunkRequest chunk;
            chunk.upload_id = u.upload_id;
            chunk.offset = static_cast<uint32_t>(u.offset);
            const size_t n = std::min(UPLOAD_CHUNK_BYTES, u.data.size() - u.offset);
            chunk.data.assign(u.data.begin() + static_cast<std::ptrdiff_t>(u.offset),
                              u.data.begin() + static_cast<std::ptrdiff_t>(u.offset + n));
            net.send(MessageType::UploadChunkRequest, chunk);
            u.offset += n;
            --budget;
        }
        if (u.offset < u.data.size()) return;
        UploadFinishRequest finish;
        finish.upload_id = u.upload_id;
        net.send(MessageType::UploadFinishRequest, finish);
        u.finish_sent = true;
        // The bytes are no longer needed once they are all out.
        std::vector<uint8_t>().swap(u.data);
    }
}

}  // namespace zenth::client
