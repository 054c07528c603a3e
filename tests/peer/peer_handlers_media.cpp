// The server's side of media downloads: a begin, 64 KiB chunks and an end for a file of the store,
// or an error; receipts recorded; the seeded messages with attachments; the download faults. Every
// function here runs with TestServer::mutex_ held, except the public ones, which take it.
#include <algorithm>

#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// Gives the plain bytes that make_frame takes; send_to is handed a ByteWriter instead.
template <class T>
std::vector<uint8_t> payload_of(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w.buffer;
}

// A file of 150000 bytes goes out as chunks of 65536, 65536 and 18928 bytes.
constexpr size_t CHUNK_BYTES = 65536;

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Files go in first, because a post skips media ids that the store doesn't hold yet. Each file is
// copied from the options before the move, so the options stay intact.
void TestServer::seed_media() {
    for (PeerMediaFile f : options_.media) add_media_locked(std::move(f));
    // Channel numbers in the options count from 1; 0 and numbers past the last channel are
    // ignored.
    for (uint32_t index : options_.encrypted_channels)
        if (index >= 1 && index <= world_.channels.size()) world_.channels[index - 1].info.is_encrypted = true;
    for (const SeededAttachmentPost& post : options_.attachment_posts) add_attachment_post_locked(post);
}

// Returns nullptr when the channel number is out of range. The caller must hold mutex_, also while
// it uses the returned message.
TextMessageBroadcast* TestServer::add_attachment_post_locked(const SeededAttachmentPost& post) {
    if (post.channel < 1 || post.channel > world_.channels.size()) return nullptr;
    PeerChannel& channel = world_.channels[post.channel - 1];
    const PeerUser* author = world_.find_user(post.author);
    // An unknown author falls back to the first user in the world, or to id 0 when there are no
    // users.
    const uint32_t author_id = author ? author->id : (world_.users.empty() ? 0 : world_.users.begin()->first);
    // A post with encrypted text leaves the plain text empty, even if the post has both.
    TextMessageBroadcast& m =
        world_.add_message(channel, author_id, post.encrypted_text.empty() ? post.text : "", wall_ms());
    m.encrypted_text = post.encrypted_text;
    for (uint64_t id : post.media_ids) {
        auto it = media_.files.find(id);
        // An unknown media id is dropped, but the message is still posted with the attachments
        // that remain.
        if (it == media_.files.end()) continue;
        MessageAttachment a;
        a.media_id = id;
        a.mime_type = it->second.mime_type;
        a.file_name = it->second.file_name;
        a.is_encrypted = it->second.encrypted;
        a.thumbnail = it->second.thumbnail;
        m.attachments.push_back(std::move(a));
    }
    complete_attachments_locked(m);
    return &m;
}

// Returns the new message's id, or 0 when the channel doesn't exist and nothing was posted.
uint64_t TestServer::post_attachments(const SeededAttachmentPost& post) {
    std::lock_guard lock(mutex_);
    TextMessageBroadcast* m = add_attachment_post_locked(post);
    if (!m) return 0;
    ByteWriter w;
    m->encode(w);
    broadcast_to_readers(world_.channels[post.channel - 1], MSG(TextMessageBroadcast), w);
    return m->message_id;
}

// An id of 0 asks for the next free one. A given id moves the counter past itself: with next_id 5,
// a file with id 9 makes it 10, while id 3 leaves it at 5. Uploads draw from the same counter when
// they begin, so their ids stay distinct. A file with an id already in the store replaces the old
// one.
uint64_t TestServer::add_media_locked(PeerMediaFile file) {
    if (file.id == 0) file.id = media_.next_id++;
    media_.next_id = std::max(media_.next_id, file.id + 1);
    const uint64_t id = file.id;
    media_.files[id] = std::move(file);
    return id;
}

// For callers that don't hold mutex_; code under the lock uses add_media_locked.
uint64_t TestServer::add_media(PeerMediaFile file) {
    std::lock_guard lock(mutex_);
    return add_media_locked(std::move(file));
}

void TestServer::set_media_fault(MediaFault fault, int trickle_ms) {
    std::lock_guard lock(mutex_);
    media_.fault = fault;
    media_.trickle_ms = trickle_ms;
    // -1 switches the countdown off, so the fault lasts until it is set again.
    media_.fault_downloads = -1;
}

// The fault hits the next given number of downloads and then clears itself; 0 or less clears it at
// once. The trickle delay keeps its last value.
void TestServer::set_media_fault_for(MediaFault fault, int downloads) {
    std::lock_guard lock(mutex_);
    media_.fault = downloads > 0 ? fault : MediaFault::None;
    media_.fault_downloads = downloads;
}

std::vector<MediaReceipt> TestServer::media_receipts() const {
    std::lock_guard lock(mutex_);
    return media_.receipts;
}

bool TestServer::handle_media(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(MediaDownloadRequest): {
        MediaDownloadRequest req;
        if (!req.decode(r)) return true;
        auto it = media_.files.find(req.media_id);
        if (it == media_.files.end()) {
            send_to(s, MSG(MediaDownloadErrorResponse), [&] {
                ByteWriter w;
                MediaDownloadErrorResponse{req.media_id, "Media not found"}.encode(w);
                return w;
            }());
            return true;
        }
        const PeerMediaFile& f = it->second;
        // The fault is copied before the countdown, so the last counted download still gets it:
        // with a count of 1, this download is faulty and the next is normal. Requests for unknown
        // media returned above and don't count.
        const MediaFault fault = media_.fault;
        if (media_.fault_downloads > 0 && --media_.fault_downloads == 0) media_.fault = MediaFault::None;
        // Only the announced size is altered, never the bytes sent: a 1000-byte file is announced
        // as 1100 for FewerBytes and as 999 for MoreBytes.
        uint64_t declared = f.bytes.size();
        if (fault == MediaFault::FewerBytes) declared += 100;
        if (fault == MediaFault::MoreBytes && declared > 0) declared -= 1;
        MediaDownloadBeginResponse begin;
        begin.media_id = f.id;
        begin.size = static_cast<uint32_t>(std::min<uint64_t>(declared, 0xFFFFFFFFu));
        begin.mime_type = f.mime_type;
        begin.file_name = f.file_name;
        begin.is_encrypted = f.encrypted;
        // All frames are queued now, with a due time. Without Trickle they share one; with a
        // trickle of 20 ms the chunks fall due 20, 40 and 60 ms after the begin, and the end
        // shares the last chunk's time.
        SteadyTime due = reply_due();
        s.connection->enqueue(make_frame(MSG(MediaDownloadBeginResponse), payload_of(begin)), due);
        // An empty file has no chunks, just the begin and the end.
        for (size_t at = 0, n = 0; at < f.bytes.size(); at += CHUNK_BYTES, ++n) {
            // A stalled download stops after its first chunk.
            if (fault == MediaFault::Stall && n == 1) return true;
            MediaDownloadChunkBroadcast chunk;
            chunk.media_id = f.id;
            chunk.offset = static_cast<uint32_t>(at);
            chunk.data.assign(f.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              f.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(f.bytes.size(), at + CHUNK_BYTES)));
            if (fault == MediaFault::Trickle) due += std::chrono::milliseconds(media_.trickle_ms);
            s.connection->enqueue(make_frame(MSG(MediaDownloadChunkBroadcast), payload_of(chunk)), due);
        }
        // A file of one chunk or none never reaches the stop in the loop, so its end is held back
        // here.
        if (fault == MediaFault::Stall) return true;
        s.connection->enqueue(make_frame(MSG(MediaDownloadEndBroadcast), payload_of(MediaDownloadEndBroadcast{f.id})),
                              due);
        return true;
    }
    case MSG(MediaReceiptRequest): {
        MediaReceiptRequest req;
        if (!req.decode(r)) return true;
        // Each receipt is recorded, repeats and unknown ids included; note_dm_receipt then decides
        // whether the uploader is told of a delivery.
        media_.receipts.push_back({me.id, req.media_id});
        note_dm_receipt(me.id, req.media_id);
        return true;
    }
    default: return false;
    }
}

}  // namespace zenth::peer
