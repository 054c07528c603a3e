// Message markdown without a window: parse_markdown turns a message text into blocks of spans that
// a view draws piece by piece, and the md_* helpers decide colours, decorations, tooltips and clicks
// of a span so that drawing stays a thin loop over ImGui calls.
//
// The grammar is deliberately small: fenced code blocks, quote lines ("> "), and six inline markers
// (**bold**, *italic*, `code`, ~~strike~~, ||spoiler||, __underline__) that do not nest; the content
// of a marker is shown as it is. Plain runs between markers carry @mentions, #channel names,
// :emoji: images and in-app message links ("zenth://.../c/<channel>/m/<message>").
//
// Layout contract for the view: blocks start on new lines; inside an Inline block every span after
// the first is placed on the same line with zero spacing; only spans with `wrap` set wrap at the
// window's edge, all others are drawn as one unwrapped piece. Span texts are the original bytes:
// pass them through display_safe_utf8 right before drawing, not before parsing (names must match).
//
// Parsing is linear in the length of the text (long runs of markers included).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::client {

enum class MdSpanKind : uint8_t {
    Text,         // plain text; `wrap` tells whether this piece wraps
    Bold,         // content of **...**
    Italic,       // content of *...*
    InlineCode,   // content of `...`
    Strike,       // content of ~~...~~
    Spoiler,      // content of ||...||, hidden until hovered
    Underline,    // content of __...__
    Everyone,     // "@everyone"
    Mention,      // "@name" of a known user (text includes the '@')
    ChannelRef,   // "#name" of a known channel (text includes the '#')
    Emoji,        // an emoji image; `text` is the source (":name:"), `emoji_name` the atlas name
    MessageLink,  // "zenth://..." up to the next whitespace; ids parsed from it
};

struct MdSpan {
    MdSpanKind kind = MdSpanKind::Text;
    std::string text;
    bool wrap = false;
    std::string emoji_name;         // Emoji: "thumbs_up", or "custom:<name>" for a custom emoji
    uint32_t link_channel_id = 0;   // MessageLink: number after the first "/c/", 0 when missing
    uint64_t link_message_id = 0;   // MessageLink: number after the following "/m/", 0 when missing

    bool operator==(const MdSpan&) const = default;
};

enum class MdBlockKind : uint8_t {
    Inline,     // one line of spans
    Quote,      // a "> " line: `text` is the rest of the line, drawn without inline parsing
    CodeBlock,  // a fenced block: `text` is its lines joined with '\n' (never empty)
};

struct MdBlock {
    MdBlockKind kind = MdBlockKind::Inline;
    std::vector<MdSpan> spans;  // Inline only
    std::string text;           // Quote and CodeBlock

    bool operator==(const MdBlock&) const = default;
};

// What the parser may ask about names. A missing function answers false. The view passes
// AppState::has_user_named, AppState::has_channel_named and "EmojiAtlas::find(name) != null".
struct MdLookup {
    std::function<bool(const std::string&)> has_user;
    std::function<bool(const std::string&)> has_channel;
    std::function<bool(const std::string&)> has_emoji;
};

// The whole message. An empty text gives one Inline block holding a single wrapped space. Lines are
// split at '\n'; empty lines outside a code block give no block at all (no vertical gap). A line
// beginning with "```" opens or closes a code block (the rest of the fence line is ignored); a block
// left open at the end is still shown; an empty block is dropped.
std::vector<MdBlock> parse_markdown(std::string_view text, const MdLookup& lookup);

// One line that is neither a fence nor a quote: markers, and plain runs through
// parse_inline_tokens. The earliest marker wins; at the same position the order is **, lone *, `,
// ~~, ||, __. A marker without a closing twin, or with nothing between the two, is plain text and
// scanning continues right after it. For italic the closer is the next '*' of any kind.
std::vector<MdSpan> parse_inline_line(std::string_view line, const MdLookup& lookup);

// One plain run: appends its pieces to `out`. An empty run is a single wrapped space; otherwise the
// text between tokens is unwrapped and only the text after the last token wraps.
void parse_inline_tokens(std::string_view run, const MdLookup& lookup, std::vector<MdSpan>& out);

// The channel and message ids of an in-app message link (host and port are not used). Both are 0
// without "/c/"; the message id is 0 without a "/m/" after it. A number that does not fit is 0.
struct MdLinkTarget {
    uint32_t channel_id = 0;
    uint64_t message_id = 0;
};
MdLinkTarget parse_message_link(std::string_view link);

// Up to three http(s) links of a message for link previews, from its stored text: links that begin
// inside a ||spoiler|| are skipped, trailing '.', ',', ')', ']' and '>' are trimmed, and a link
// shorter than 10 bytes after trimming is dropped.
std::vector<std::string> extract_message_urls(std::string_view text);

// ---- Drawing decisions (pure; the view calls ImGui with the results) ----

// Fixed colours of the markdown view. 8-bit values are given as packed ImU32 (IM_COL32).
namespace md_colours {
inline const ImVec4 bold{1, 1, 1, 1};
inline const ImVec4 italic{0.75f, 0.8f, 0.9f, 1};
inline const ImVec4 inline_code{0.9f, 0.6f, 0.4f, 1};
inline const ImVec4 strike{0.6f, 0.6f, 0.6f, 1};
inline const ImVec4 spoiler_text{220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1};
inline const ImVec4 everyone{1.0f, 0.85f, 0.2f, 1};
inline const ImVec4 mention{0.4f, 0.6f, 1.0f, 1};
inline const ImVec4 link{0.4f, 0.7f, 1.0f, 1};
inline const ImVec4 quote_text{0.65f, 0.65f, 0.7f, 1};
inline const ImVec4 code_block_text{0.85f, 0.55f, 0.35f, 1};
inline constexpr ImU32 inline_code_bg = IM_COL32(50, 50, 60, 200);
inline constexpr ImU32 strike_line = IM_COL32(150, 150, 150, 255);
inline constexpr ImU32 spoiler_cover = IM_COL32(60, 60, 70, 255);
inline constexpr ImU32 link_underline = IM_COL32(102, 179, 255, 255);  // md_colours::link, rounded as ImGui does
inline constexpr ImU32 code_block_bg = IM_COL32(30, 30, 40, 230);
inline constexpr ImU32 quote_bar = IM_COL32(100, 100, 120, 255);
}  // namespace md_colours

inline constexpr float MD_QUOTE_INDENT = 12.0f;     // px the quote text is indented by
inline constexpr float MD_QUOTE_BAR_WIDTH = 3.0f;   // px
inline constexpr float MD_CODE_BLOCK_PAD_X = 6.0f;  // px between the block's edges and its text
inline constexpr float MD_CODE_BLOCK_PAD_Y = 4.0f;  // px above and below the text
inline constexpr float MD_CODE_BLOCK_ROUNDING = 4.0f;
inline constexpr float MD_SPAN_ROUNDING = 3.0f;     // inline code background and spoiler cover

// How one span looks when its text (of size `text_size`, measured in the span's font) is drawn at
// screen position `pos`. Lines are 1 px thick.
struct MdSpanLook {
    ImVec4 text_colour{1, 1, 1, 1};
    bool mono_font = false;         // use AppState::mono_font when it is set
    bool background = false;        // filled rectangle drawn before the text
    ImVec2 background_min, background_max;
    ImU32 background_colour = 0;
    float background_rounding = 0;
    bool line = false;              // strike-through or underline drawn after the text
    ImVec2 line_from, line_to;
    ImU32 line_colour = 0;
    bool image = false;             // Emoji: draw the atlas image instead of the text
    ImVec2 image_size;
    bool invisible_button = false;  // Spoiler: an invisible button "##spoiler" of the text's size
    bool hand_cursor = false;       // MessageLink: hand cursor while hovered
};

// `hovered` matters for spoilers only; `text_colour` is the style's normal text colour;
// `font_size` sizes emoji (1.5 x font size).
MdSpanLook md_span_look(const MdSpan& span, ImVec2 pos, ImVec2 text_size, bool hovered,
                        ImVec4 text_colour, float font_size);

// Tooltip while the span is hovered: a message link shows "Jump to message" when both ids are set,
// else the link itself; an emoji shows ":name: Label" for a built-in one, ":name:" (without the
// "custom:" prefix) for a custom one. Empty for spans without a tooltip.
std::string md_span_tooltip(const MdSpan& span);

// What a left click on the span does: a message link with both ids set asks to jump there (the view
// stores them in AppState::link_jump_channel_id / link_jump_message_id); anything else does nothing.
std::optional<MdLinkTarget> md_span_click(const MdSpan& span);

// Word-flow layout of one Inline block. Drawing each span with SameLine and wrapping only the last
// piece of a plain run (TextWrapped) leaves every other piece unwrapped, so a long paragraph that
// ends in a mention, an emoji or a marker runs off the window's edge. This lays the spans out like
// running text instead: plain and marked text (Text, Bold, Italic, Strike, Underline) break at
// spaces and, for a word wider than the whole line, between characters; tokens, inline code and
// spoilers move to the next line as a whole when they do not fit. Pieces of one span on one line are
// merged, so the view draws one piece per span and line (strike and underline lines per piece).
struct MdPiece {
    size_t span = 0;   // index into the block's spans
    size_t begin = 0;  // byte range of the span's text drawn by this piece
    size_t end = 0;
    int line = 0;      // 0-based line within the block
    float x = 0;       // offset from the block's left edge
    float width = 0;

    bool operator==(const MdPiece&) const = default;
};

// Width of `text` (a part of `span.text`) drawn in the span's font; for an Emoji span the image's
// width. The view passes ImGui::CalcTextSize in the right font.
using MdMeasure = std::function<float(const MdSpan& span, std::string_view text)>;

// `wrap_width` <= 0 puts everything on one line.
std::vector<MdPiece> md_flow_line(const std::vector<MdSpan>& spans, float wrap_width, const MdMeasure& measure);

// Geometry of a code block drawn at cursor `pos` with content width `width`; `text_size` is the
// size of the block's text wrapped at wrap_width (= width - 12).
struct MdCodeBlockLayout {
    float wrap_width = 0;
    ImVec2 rect_min, rect_max;  // filled with md_colours::code_block_bg, rounding 4
    ImVec2 text_pos;
    ImVec2 cursor_after;        // where the cursor goes once the block is drawn
};
float md_code_block_wrap_width(float width);
MdCodeBlockLayout md_code_block_layout(ImVec2 pos, float width, ImVec2 text_size);

}  // namespace zenth::client
