// The test server's link previews and GIF library: previews come only from a table the test gives
// (the server never fetches a page), and the library gathers every .gif posted in a channel, with
// search by name or tag, tags, removal and the update notice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::peer {

// Held while running; guarded by the server's mutex.
struct PeerPreviewState {
    std::map<uint64_t, GifEntry> gifs;                 // by media id, in posting order of ids
    std::vector<LinkPreviewRequest> preview_requests;  // as received, oldest first
    std::vector<GifLibrarySearchRequest> gif_searches;
};

// Whether a library entry matches a search: every entry for an empty query, else the query found
// (ASCII case folded) in the name or in one of the tags.
bool gif_matches(const GifEntry& gif, const std::string& query);

}  // namespace zenth::peer
