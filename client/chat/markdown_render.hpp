// Drawing of message markdown in the current Dear ImGui window, at the cursor. The parser
// (markdown.hpp) turns the text into blocks of spans and decides colours, decorations, tooltips and
// clicks; this file only walks its result with ImGui calls. The same two entry points serve the
// channel rows, the direct-message view and the thread view, so a message looks the same in all.
//
// Nothing is kept between calls. The only AppState change is a pending message-link jump
// (jump_request_channel_id / jump_request_message_id), which the main window serves. Strings held
// by the state are never modified: text goes through display_safe_utf8 right before drawing.
#pragma once

#include <string>

namespace zenth::client {

class AppState;

// The whole text: fenced code blocks, quote lines and lines with inline markers and tokens.
void render_markdown(const std::string& text, AppState& state);

// One plain run with @mentions, #channels, :emoji: images and message links, no markers.
void render_inline_tokens(const std::string& text, AppState& state);

}  // namespace zenth::client
