// The server's side of link previews and the GIF library. Every function here runs with
// TestServer::mutex_ held, except the public ones, which take it.
#include <algorithm>
#include <cctype>

#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

// Turns a MessageType name into the 16-bit number the handlers switch on and send. It serves as a
// case label, so to_u16 has to stay usable in constant expressions.
#define MSG(name) to_u16(MessageType::name)

namespace {

// Takes its argument by value, so the caller's string keeps its case. Folding works byte by byte;
// the cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be when char is signed.
std::string folded(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

template <class T>
ByteWriter encoded_message(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w;
}

}  // namespace

// Looks for the query, ignoring case, as a substring of the whole name or of one tag at a time.
// With tags "funny cat", the query "cat" matches the second tag, but "y c" does not, because no
// single tag contains it. A query with a space can therefore match only through the name.
bool gif_matches(const GifEntry& gif, const std::string& query) {
    if (query.empty()) return true;
    const std::string q = folded(query);
    if (folded(gif.name).find(q) != std::string::npos) return true;
    std::string tags = folded(gif.tags);
    size_t start = 0;
    while (start < tags.size()) {
        size_t end = tags.find(' ', start);
        // The last tag has no space after it, so the end of the string closes it. For "funny cat"
        // the tags span 0 to 5 and 6 to 9; start then becomes 10, past the size of 9, and the loop
        // ends.
        if (end == std::string::npos) end = tags.size();
        if (tags.substr(start, end - start).find(q) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// Changes the broadcast in place: blank names and types are filled from the media store, and
// values the sender gave are kept. Attachments whose media id is not stored are left as they came
// and never enter the library.
void TestServer::complete_attachments_locked(TextMessageBroadcast& m) {
    bool library_changed = false;
    for (MessageAttachment& a : m.attachments) {
        auto it = media_.files.find(a.media_id);
        if (it == media_.files.end()) continue;
        if (a.file_name.empty()) a.file_name = it->second.file_name;
        if (a.mime_type.empty()) a.mime_type = it->second.mime_type;
        const std::string name = folded(a.file_name);
        // The size test keeps the subtraction from wrapping and refuses a bare ".gif". The count
        // test leaves an existing entry alone, so posting the same media again does not wipe its
        // tags.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0 && !previews_.gifs.count(a.media_id)) {
            GifEntry gif;
            gif.media_id = a.media_id;
            gif.name = a.file_name;
            previews_.gifs[a.media_id] = gif;
            library_changed = true;
        }
    }
    // Sent once after the loop, so a message with three new GIFs causes one notice, and one
    // without new GIFs causes none.
    if (library_changed) broadcast(MSG(GifLibraryUpdateResponse), encoded_message(GifLibraryUpdateResponse{1}));
}

// True means the type belongs to this handler, not that the request succeeded: malformed and
// refused requests also return true. False is kept for types outside the switch.
bool TestServer::handle_previews(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(LinkPreviewRequest): {
        LinkPreviewRequest req;
        if (!req.decode(r)) return true;
        previews_.preview_requests.push_back(req);
        LinkPreviewResponse res;
        res.message_id = req.message_id;
        res.channel_id = req.channel_id;
        res.preview.url = req.url;
        // There is no break, so when several configured previews share the URL the last one wins.
        // Without a match the answer still goes out, carrying the requested URL.
        for (const LinkPreview& p : options_.link_previews) {
            if (p.url != req.url) continue;
            res.preview = p;
            res.ok = true;
        }
        send_to(s, MSG(LinkPreviewResponse), encoded_message(res));
        return true;
    }
    case MSG(GifLibrarySearchRequest): {
        GifLibrarySearchRequest req;
        if (!req.decode(r)) return true;
        previews_.gif_searches.push_back(req);
        GifLibrarySearchResponse res;
        res.can_edit = me.admin;
        for (const auto& [id, gif] : previews_.gifs) {
            // A limit of 0 means no limit. The count is of matches already collected, not entries
            // looked at, so a limit of 2 keeps scanning until two GIFs match.
            if (req.limit != 0 && res.gifs.size() >= req.limit) break;
            if (gif_matches(gif, req.query)) res.gifs.push_back(gif);
        }
        send_to(s, MSG(GifLibrarySearchResponse), encoded_message(res));
        return true;
    }
    case MSG(SetGifTagsRequest): {
        SetGifTagsRequest req;
        if (!req.decode(r)) return true;
        auto it = previews_.gifs.find(req.media_id);
        if (!me.admin || it == previews_.gifs.end()) return true;
        it->second.tags = req.tags;
        broadcast(MSG(GifLibraryUpdateResponse), encoded_message(GifLibraryUpdateResponse{1}));
        return true;
    }
    case MSG(RemoveGifRequest): {
        RemoveGifRequest req;
        if (!req.decode(r)) return true;
        // The admin test must come first: erase runs only if it passes, so a refused request
        // removes nothing. Erasing an id that is not there sends no notice.
        if (!me.admin || previews_.gifs.erase(req.media_id) == 0) return true;
        broadcast(MSG(GifLibraryUpdateResponse), encoded_message(GifLibraryUpdateResponse{1}));
        return true;
    }
    default: return false;
    }
}

std::vector<GifEntry> TestServer::gif_library() const {
    std::lock_guard lock(mutex_);
    std::vector<GifEntry> out;
    // Entries are copied under the lock, so the caller can read the result while the server goes
    // on changing the library.
    for (const auto& [id, gif] : previews_.gifs) out.push_back(gif);
    return out;
}

std::vector<LinkPreviewRequest> TestServer::link_preview_requests() const {
    std::lock_guard lock(mutex_);
    return previews_.preview_requests;
}

std::vector<GifLibrarySearchRequest> TestServer::gif_searches() const {
    std::lock_guard lock(mutex_);
    return previews_.gif_searches;
}

}  // namespace zenth::peer
