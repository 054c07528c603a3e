// Embed cards that bots and webhooks attach to channel messages are drawn by
// MessagePanel::render_embeds (declared in message_list.hpp with its layout helpers
// embed_card_width, embed_bar_colour and layout_embed_fields); this header only gathers them.
#pragma once

#include "client/chat/message_list.hpp"
