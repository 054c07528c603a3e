// The test server's media store: files it hands out on MediaDownloadRequest (given at start, added
// while running), messages with attachments seeded at start, the receipts clients sent, and the
// download faults a client must survive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zenth::peer {

struct PeerMediaFile {
    uint64_t id = 0;  // 0: the store picks the next free id
    std::string mime_type;
    std::string file_name;
    std::vector<uint8_t> bytes;  // as stored: sealed by the uploader when `encrypted`
    bool encrypted = false;
    std::vector<uint8_t> thumbnail;  // the JPEG an uploader sent with a video, else empty
};

// A message placed in a channel at start, carrying files of the store as attachments.
struct SeededAttachmentPost {
    uint32_t channel = 1;  // 1-based position in the seeded channel list
    std::string author;    // user name; the first user when empty or unknown
    std::string text;
    std::vector<uint8_t> encrypted_text;  // sealed text for an encrypted channel (then `text` is not sent)
    std::vector<uint64_t> media_ids;
};

enum class MediaFault {
    None,
    FewerBytes,  // declares 100 bytes more than it sends
    MoreBytes,   // declares one byte less than it sends
    Stall,       // sends the begin and the first chunk, then nothing
    Trickle,     // one chunk of the file every trickle interval
};

struct MediaReceipt {
    uint32_t user_id = 0;
    uint64_t media_id = 0;
};

// Held while running; guarded by the server's mutex.
struct PeerMediaState {
    std::map<uint64_t, PeerMediaFile> files;
    uint64_t next_id = 9001;
    std::vector<MediaReceipt> receipts;
    MediaFault fault = MediaFault::None;
    int trickle_ms = 200;
    int fault_downloads = -1;  // downloads the fault still applies to; -1: all
};

}  // namespace zenth::peer
