// Link previews and the GIF library: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_link_preview_response(ByteReader& r) {
    LinkPreviewResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_gif_library_search_response(ByteReader& r) {
    GifLibrarySearchResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_gif_library_update_response(ByteReader& r) {
    GifLibraryUpdateResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
