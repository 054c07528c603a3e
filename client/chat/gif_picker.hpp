// The GIF picker of the channel composer: a popup over the user's GIF library kept on the server
// (every .gif posted in a channel lands there), with a debounced search, a grid of thumbnails that
// animate under the mouse, and, for users allowed to manage the library, a menu to edit a GIF's tags
// or remove it. Choosing a GIF hands its media id back to the composer, which posts it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace zenth::client {

class AppState;
class NetworkClient;
class AttachmentMedia;

inline constexpr int64_t GIF_SEARCH_DEBOUNCE_MS = 200;
inline constexpr uint16_t GIF_SEARCH_LIMIT = 60;

// Whether a search is due now: a changed text once an edit is pending, or the unchanged text when
// the library was marked stale; in both cases only 200 ms after the last edit (or the opening).
bool gif_search_due(const std::string& text, const std::string& last_query, bool library_stale, int64_t last_edit_ms,
                    int64_t now);
// The texture range that crops a w x h picture to its centred square.
struct GifCellUv {
    ImVec2 uv0{0, 0}, uv1{1, 1};
};
GifCellUv gif_cell_uv(int width, int height);
// "No GIFs match \"cat\"." style text for an empty library: "Loading..." before the first answer,
// the no-match line while a search text is set, else the hint to post a GIF.
std::string gif_empty_text(bool loaded, const std::string& search);

class GifPicker {
public:
    // Draws the popup when it is open or asked for; the media id chosen in this frame, else 0.
    uint64_t render(AppState& state, NetworkClient& net);
    // Sends the search for the current text (at most 60 results).
    void search(NetworkClient& net);

    bool open = false;          // the popup was showing in the last drawing
    bool open_request = false;  // open it at the next drawing (the composer's "GIF" button)
    char search_text[128] = {};
    std::string last_query;     // 0x01 right after opening, which no typed text equals
    int64_t last_edit_ms = 0;   // 0 = no search pending
    std::unordered_set<uint64_t> animating;
    uint64_t tag_edit_media_id = 0;  // 0 = tag editor closed
    char tag_edit_text[256] = {};

    // Where the thumbnails come from; the grid shows placeholders while it is null.
    AttachmentMedia* media = nullptr;
};

}  // namespace zenth::client
