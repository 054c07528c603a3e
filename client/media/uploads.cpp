/*
 * Checks, keys and prepares uploads for the current channel or the open conversation. An upload
 * entry point runs the size check, then a start function fixes the target and copies the key, so
 * switching channel afterwards cannot redirect a queued job. The job and its completion share one
 * PreparedUpload; the completion appends it to prepared_uploads whether it succeeded or failed. A
 * failed record carries its error text and no bytes.
 */
#include "client/media/uploads.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "client/state/app_state.hpp"
#include "client/state/dm_keys.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/jpeg_strip.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

constexpr uint64_t MIB = 1048576;
constexpr uint64_t SEAL_OVERHEAD = 28;  // nonce and tag of a sealed box

// A limit of 0 stands for 100 MB, not for unlimited. With a limit of 2000 MB the text says 1024MB,
// since the announced maximum is the smaller one. A file of exactly 1 GiB passes unsealed under
// that limit, but sealed it announces 28 bytes more and is refused.
std::string size_error(const AppState& state, uint64_t size, bool sealed) {
    if (size == 0) return "File is empty";
    const uint64_t limit_mb = state.file_whitelist.max_file_size_mb == 0 ? 100 : state.file_whitelist.max_file_size_mb;
    // The server's limit applies to the file; the announced size (sealed when encrypted) must also fit
    // what receivers accept. The text names the limit that applies.
    const uint64_t announced = size + (sealed ? SEAL_OVERHEAD : 0);
    if (size > limit_mb * MIB || announced > MAX_ANNOUNCED_UPLOAD_BYTES)
        return "File too large (max " + std::to_string(std::min(limit_mb, MAX_ANNOUNCED_UPLOAD_BYTES / MIB)) + "MB)";
    return "";
}

// Reads the whole file; false when it cannot be opened, is empty or cannot be read whole.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
    // Opening at the end makes tellg return the size. A failed tellg gives -1, so the test below
    // covers failure and emptiness together.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    in.seekg(0);
    out.resize(static_cast<size_t>(size));
    // read sets the fail bit when fewer than size bytes arrive, so a file that shrank after it was
    // measured counts as a failure.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The work of one preparation, on a pool worker: it touches only the record and its own copies.
void prepare(PreparedUpload& u, const std::string& path, const std::vector<uint8_t>& key, bool make_digest) {
    if (!path.empty()) {
        std::vector<uint8_t> bytes;
        if (!read_whole_file(path, bytes)) {
            u.error = "Failed to read file";
            return;
        }
        u.send_bytes = std::move(bytes);
    }
    // Stripping comes before hashing and sealing, so the digest and the sealed box both cover the
    // stripped bytes.
    u.send_bytes = strip_jpeg_metadata(std::move(u.send_bytes));
    if (make_digest) u.digest = sha256(u.send_bytes.data(), u.send_bytes.size());
    // An empty key means an unencrypted target: plain_bytes and send_bytes then hold equal copies.
    if (key.empty()) {
        u.plain_bytes = u.send_bytes;
        return;
    }
    std::vector<uint8_t> sealed = aead_seal(key, u.send_bytes, std::string());
    // send_bytes is still unsealed here; setting the error is what makes the job in prepare_upload
    // drop it.
    if (sealed.empty()) {
        u.error = "Encryption failed";
        return;
    }
    // The plain bytes must move out first; storing the sealed box in send_bytes before that would
    // lose them.
    u.plain_bytes = std::move(u.send_bytes);
    u.send_bytes = std::move(sealed);
}

// Hands the record to the upload pool; the completion moves it into prepared_uploads on the
// user-interface thread. A full pool prepares it here and now.
void prepare_upload(AppState& state, PreparedUpload upload, std::string path, std::vector<uint8_t> key,
                    bool make_digest) {
    // Shared because the job fills the record and the completion, which may run later, takes it
    // over.
    auto record = std::make_shared<PreparedUpload>(std::move(upload));
    // Counted before submission, so uploads_in_flight reports the upload from this moment until
    // the completion lowers the count.
    ++state.uploads_preparing;
    auto job = [record, path = std::move(path), key = std::move(key), make_digest] {
        try {
            prepare(*record, path, key, make_digest);
        } catch (const std::exception& e) {
            // Nothing of a failed record is announced, so unsealed bytes never go out.
            record->error = std::string("Preparation failed: ") + e.what();
        } catch (...) {
            record->error = "Preparation failed";
        }
        if (!record->error.empty()) {
            // Swapping with an empty vector frees the memory, which clear() would keep allocated.
            std::vector<uint8_t>().swap(record->send_bytes);
            std::vector<uint8_t>().swap(record->plain_bytes);
        }
    };
    // Holds the state by reference, so the state must outlive the completions still waiting in its
    // pool.
    auto done = [&state, record] {
        --state.uploads_preparing;
        state.prepared_uploads.push_back(std::move(*record));
    };
    WorkPool& pool = state.upload_pool();
    // Both are passed without being moved from, so they are still whole when a refused submission
    // runs them here, in the same order as the pool path.
    if (!pool.submit(job, done)) {
        job();
        done();
    }
}

}  // namespace

std::string upload_file_name(const std::string& path, bool spoiler) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // rfind at position 0 is a starts-with test: "/tmp/cat.png" becomes "SPOILER_cat.png", while
    // "SPOILER_cat.png" stays as it is.
    if (spoiler && name.rfind("SPOILER_", 0) != 0) name = "SPOILER_" + name;
    return name;
}

std::string mime_type_for_name(const std::string& file_name) {
    const size_t dot = file_name.find_last_of('.');
    if (dot == std::string::npos) return "application/octet-stream";
    // The extension keeps its dot, as the table keys do. "Clip.MP4" gives ".mp4" and so
    // "video/mp4"; "a.tar.gz" is looked up as ".gz" and falls through to the default.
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

std::string check_upload_file(AppState& state, const std::string& path, bool sealed) {
    std::error_code ec;
    // The error_code overload does not throw. On failure it returns the largest uintmax_t, so ec
    // has to be tested before the size is used.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return "Failed to open file";
    return size_error(state, size, sealed);
}

std::string check_upload_bytes(AppState& state, const std::vector<uint8_t>& bytes, bool sealed) {
    return size_error(state, bytes.size(), sealed);
}

std::vector<uint8_t> dm_conversation_key(AppState& state) {
    // The const two-argument overload cannot store what it finds, so the caching happens here. An
    // empty result is not cached, and the next call tries again.
    std::vector<uint8_t> key = dm_conversation_key(static_cast<const AppState&>(state), state.open_dm_id);
    if (!key.empty()) state.dm_keys[state.open_dm_id] = key;
    return key;
}

std::string start_channel_upload(AppState& state, std::string file_name, std::string mime_type, std::string path,
                                 std::vector<uint8_t> bytes) {
    PreparedUpload u;
    u.file_name = std::move(file_name);
    u.mime_type = std::move(mime_type);
    u.channel_id = state.current_channel_id;
    u.send_bytes = std::move(bytes);
    std::vector<uint8_t> key;
    const ChannelInfo* channel = state.find_channel(state.current_channel_id);
    if (channel != nullptr && channel->is_encrypted) {
        auto it = state.channel_keys.find(state.current_channel_id);
        // An empty key has to be refused as well as a missing one: prepare reads an empty key as
        // "do not seal" and would leave plain bytes in a record marked encrypted.
        if (it == state.channel_keys.end() || it->second.empty()) return "Cannot encrypt: missing channel key";
        key = it->second;
        u.is_encrypted = true;
    }
    // The digest is made only when messages are signed. The worker gets its own copy of the key
    // and does not read channel_keys.
    prepare_upload(state, std::move(u), std::move(path), std::move(key), state.sign_messages);
    return "";
}

std::string start_dm_upload(AppState& state, std::string file_name, std::string mime_type, std::string path,
                            std::vector<uint8_t> bytes) {
    // Direct messages have no unencrypted path: without a key nothing is queued. They also ask for
    // no digest, whatever sign_messages says.
    std::vector<uint8_t> key = dm_conversation_key(state);
    if (key.empty()) return "Cannot encrypt: missing key";
    PreparedUpload u;
    u.file_name = std::move(file_name);
    u.mime_type = std::move(mime_type);
    u.conversation_id = state.open_dm_id;
    u.is_encrypted = true;
    u.send_bytes = std::move(bytes);
    prepare_upload(state, std::move(u), std::move(path), std::move(key), false);
    return "";
}

namespace {

// Uses the same test as start_channel_upload, so the size check adds the sealing overhead exactly
// when the upload will be sealed.
bool channel_seals(AppState& state) {
    const ChannelInfo* channel = state.find_channel(state.current_channel_id);
    return channel != nullptr && channel->is_encrypted;
}

}  // namespace

std::string upload_file_to_channel(const std::string& path, AppState& state, NetworkClient&, bool spoiler) {
    if (std::string error = check_upload_file(state, path, channel_seals(state)); !error.empty()) return error;
    // Only the path is handed on; the pool job reads the content. The MIME type comes from the
    // name without the spoiler prefix.
    return start_channel_upload(state, upload_file_name(path, spoiler), mime_type_for_name(upload_file_name(path, false)),
                                path, {});
}

std::string upload_bytes_to_channel(const std::string& file_name, const std::string& mime_type,
                                    std::vector<uint8_t> bytes, AppState& state) {
    if (std::string error = check_upload_bytes(state, bytes, channel_seals(state)); !error.empty()) return error;
    // The empty path tells prepare to use the moved-in buffer instead of reading a file.
    return start_channel_upload(state, file_name, mime_type, "", std::move(bytes));
}

std::string upload_file_to_dm(const std::string& path, AppState& state, NetworkClient&, bool spoiler) {
    if (std::string error = check_upload_file(state, path, true); !error.empty()) return error;
    return start_dm_upload(state, upload_file_name(path, spoiler), mime_type_for_name(upload_file_name(path, false)),
                           path, {});
}

std::string upload_bytes_to_dm(const std::string& file_name, const std::string& mime_type,
                               std::vector<uint8_t> bytes, AppState& state) {
    if (std::string error = check_upload_bytes(state, bytes, true); !error.empty()) return error;
    return start_dm_upload(state, file_name, mime_type, "", std::move(bytes));
}

bool uploads_in_flight(const AppState& state) {
    // Uploads in preparation are tested apart because they have no entry in pending_uploads yet.
    if (state.uploads_preparing > 0) return true;
    return std::any_of(state.pending_uploads.begin(), state.pending_uploads.end(), [](const auto& entry) {
        const PendingUpload& u = entry.second;
        // Only a complete upload with a conversation and no channel is exempt; a complete channel
        // upload counts for as long as its entry exists.
        return !(u.complete && u.channel_id == 0 && u.conversation_id != 0);
    });
}

}  // namespace zenth::client
