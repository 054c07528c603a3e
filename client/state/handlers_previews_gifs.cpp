// Link previews and the GIF library: the handlers of these messages.
//
// One preview serves every message that carries the same address, so answers are keyed by the
// address alone; the message and channel ids of the answer are not read. Each handler decodes its
// structure and returns without any change when that fails.
#include <cstdio>

#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_link_preview_response(ByteReader& r) {
    LinkPreviewResponse message;
    if (!decode_message(r, message)) return;
    LinkPreview& preview = message.preview;
    const std::string url = preview.url;
    link_preview_requests.erase(url);
    if (!message.ok || preview.title.empty()) {
        link_preview_failures.insert(url);
        return;
    }
    // The picture is kept apart from the preview until the texture step makes a texture of it.
    if (!preview.image.empty()) link_preview_images[url] = std::move(preview.image);
    preview.image.clear();
    std::printf("[State] Link preview: %s\n", preview.title.c_str());
    link_previews[url] = std::move(preview);
}

void AppState::on_gif_library_search_response(ByteReader& r) {
    GifLibrarySearchResponse message;
    if (!decode_message(r, message)) return;
    gif_library = std::move(message.gifs);
    gif_library_loaded = true;
    gif_library_can_edit = message.can_edit;
}

void AppState::on_gif_library_update_response(ByteReader& r) {
    GifLibraryUpdateResponse message;
    if (!decode_message(r, message)) return;
    gif_library_stale = true;
}

}  // namespace zenth::client
