// The one path by which a text that came from the server is drawn outside the virtualised message
// list: status and error lines, notices, the message of the day, names, topics, descriptions, toasts
// and modal texts.
//
// Why a bound at all: Dear ImGui 1.86 emits four vertices for every glyph of a wrapped text, even for
// lines far outside the clip rectangle, and all of them go into one draw command. A text of 16,384
// characters without a line break therefore reaches 65,536 vertices in one item: the 16-bit indices
// wrap (wrong triangles) and the library, built with assertions, aborts while assembling the frame.
//
// The bound: the drawn copy is cut to DRAWN_TEXT_MAX_BYTES bytes at a character start, then made
// display safe (text_utf8.hpp). Every glyph needs at least one byte, so one item holds at most
// 4,096 glyphs + the cut mark = 16,388 vertices: a quarter of what a 16-bit index can address, so a
// window may hold a few such items even with a renderer that cannot offset vertices. 4,096 bytes of
// Latin text at the 16 px font is about 30,000 pixels of line: wrapped in the widest dialog
// (about 500 px) that is some sixty lines, more than the window shows, so nothing a user could read
// is lost. Stored strings are never changed; only the drawn copy is cut.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zenth::client {

inline constexpr size_t DRAWN_TEXT_MAX_BYTES = 4096;
// Appended to a cut text so the reader sees that more was sent (U+2026, one glyph).
inline constexpr std::string_view DRAWN_TEXT_CUT_MARK = "\xE2\x80\xA6";
static_assert((DRAWN_TEXT_MAX_BYTES + 1) * 4 < 65536, "one bounded text item must stay below 64K vertices");

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character start (a
// broken sequence at the end of the whole text is kept; display_safe_utf8 turns it into U+FFFD).
std::string_view utf8_cut(std::string_view text, size_t max_bytes);

// What is drawn for a server text: cut to DRAWN_TEXT_MAX_BYTES at a character start (with the cut
// mark after it when anything was cut) and passed through display_safe_utf8.
std::string bounded_display_text(std::string_view text, size_t max_bytes = DRAWN_TEXT_MAX_BYTES);

// A name set inside a sentence ("X invited you to Y") is cut shorter, so one long name cannot push
// the rest of the sentence past the text bound. The result is still raw text for the forms below.
inline constexpr size_t DRAWN_NAME_MAX_BYTES = 256;
std::string bounded_name(std::string_view name);

// Text that is drawn where one line is meant (a header, a title, a row): every control character,
// line breaks and tabs included, becomes a space, so that a name holding a line break cannot push
// what follows it down. The stored string keeps its bytes. The result is raw text for the forms below.
std::string one_line(std::string_view text);

// Drawing forms of the bounded text. None takes a format string: a server text is never a format.
void bounded_text(std::string_view text);
void bounded_text_coloured(const ImVec4& colour, std::string_view text);
void bounded_text_disabled(std::string_view text);
// Wrapped at the current wrap position, or at the content edge when none is pushed (as TextWrapped).
void bounded_text_wrapped(std::string_view text);
void bounded_tooltip(std::string_view text);
void bounded_add_text(ImDrawList* draw, const ImVec2& pos, ImU32 colour, std::string_view text);
// The size bounded_text would take (for centring and right alignment).
ImVec2 bounded_text_size(std::string_view text, float wrap_width = -1.0f);
// What bounded_text draws, cut at a character start and ended by the cut mark so that it is at most
// `width` pixels wide in the current font (the mark alone when not even one character fits); whole
// when it fits. A text that shares its line with other items ends visibly cut instead of pushing
// them past the edge.
std::string bounded_text_fitted(std::string_view text, float width);

}  // namespace zenth::client
