// Pieces that the message lists draw the same way: the channel list, the thread view and the
// direct-message conversation. Each list keeps its own decisions (which line a row has, what a
// click sends, its ids and colours where they differ) and hands them to these in its own order.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;

// The user menu of an author name (right click) under a popup id; the lists' hook of that name.
using UserMenuHook = std::function<void(const std::string& popup_id, uint32_t user_id, const std::string& name,
                                        AppState&, NetworkClient&, ClientConfig&)>;

// The band behind a row that mentions the reader, in (60, 50, 20) with alpha 100: from the cursor
// where it is made, `width` wide, down to the bottom of the row's last line where it goes out of
// scope (the cursor then, less the item spacing), so it covers that row only, however many lines
// the row took, and never the next row of the same group. The row is drawn into a layer of the
// window's draw list above the band's, so the band lies under the row although it is sized after it.
// Make one at the start of a row and let it end with the row; nothing is drawn when `mentions` is false.
class MentionBand {
public:
    MentionBand(bool mentions, float width);
    ~MentionBand();
    MentionBand(const MentionBand&) = delete;
    MentionBand& operator=(const MentionBand&) = delete;

private:
    ImDrawListSplitter layers_;
    ImDrawList* draw_ = nullptr;  // null when the row mentions nobody
    ImVec2 top_left_;
    float width_ = 0.0f;
};

// The line above a replying row: "  |", then "@" + author, then the (already cut) quote between
// double quotation marks, on one line.
struct ReplyLineColours {
    ImVec4 bar;
    ImVec4 author;
    ImVec4 quote;
};
// The colours of the thread view and the direct-message rows.
inline const ReplyLineColours PLAIN_REPLY_LINE{ImVec4(0.4f, 0.4f, 0.5f, 1.0f), ImVec4(0.5f, 0.6f, 0.8f, 1.0f),
                                               ImVec4(0.4f, 0.4f, 0.4f, 1.0f)};
void render_reply_line(const std::string& author, const std::string& quote, const ReplyLineColours& colours);

// The time and author at the start of a row. A row that continues its group draws "[time]" fully
// transparent (it keeps the text's column) with the time as its tooltip. Otherwise "[time]" in
// `time_colour`, then the author in their colour: the local nickname when there is one, followed by
// "(name)" in grey `nick_spacing` pixels apart (< 0: the item spacing); hovering shows the user's
// card, a right click the user menu under `menu_popup_id`. The caller continues on the same line.
struct RowHeader {
    int64_t timestamp = 0;
    bool continues = false;
    ImVec4 time_colour;
    uint32_t author_id = 0;
    std::string author_name;
    std::string menu_popup_id;
    float nick_spacing = -1.0f;
};
void render_row_header(AppState& state, NetworkClient& net, ClientConfig& config, const RowHeader& header,
                       const UserMenuHook& user_menu);

// A row's prepared text: its chat effect (`effect` not 0, drawn in `effect_colour`) or else its
// markdown.
void render_message_text(AppState& state, const std::string& display_text, int effect,
                         const std::array<float, 4>& effect_colour, bool reduce_motion);

// One reaction chip: a button of `id` (no visible label) on the own-reaction colour when `mine`,
// with the emoji picture (`icon` pixels square) and the count beside it in `count_colour`. True
// when clicked. The chip is the last item drawn, so the caller's tooltip follows it.
bool reaction_chip(const char* id, ImTextureID texture, uint32_t count, bool mine, float icon, ImU32 count_colour);

// The "jump to bottom" overlay at the lower right corner (`list_max`) of a list that is scrolled
// away from its end: a window `window_id` without background holding the button "Jump to bottom v"
// or "N new message(s) v" (accent colours while nothing new is below). A click asks the list to
// scroll to the end and clears `new_below`.
void render_jump_to_bottom(AppState& state, const char* window_id, ImVec2 list_max, uint32_t& new_below);

}  // namespace zenth::client
