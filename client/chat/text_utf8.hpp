// UTF-8 helpers for showing text that other users wrote.
//
// Dear ImGui is built here with 16-bit ImWchar: a code point above U+FFFF can never be a glyph, and
// malformed UTF-8 makes its decoder skip or merge bytes. Text is therefore kept exactly as it came
// (for storage, sending, copying and name matching) and only passed through display_safe_utf8 right
// before it is handed to Dear ImGui.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zenth::client {

inline constexpr char32_t UTF8_REPLACEMENT_CHARACTER = 0xFFFD;

// One decoded UTF-8 sequence. For an invalid sequence `valid` is false, `code_point` is U+FFFD and
// `length` covers the maximal ill-formed subpart (at least one byte), so that a decoder loop that
// advances by `length` emits one replacement per broken sequence, as Unicode recommends.
struct Utf8Decoded {
    char32_t code_point = UTF8_REPLACEMENT_CHARACTER;
    size_t length = 1;
    bool valid = false;
};

// Decodes the sequence that starts at byte `pos` (pos < text.size()). Rejects overlong forms,
// surrogates (U+D800..U+DFFF), code points above U+10FFFF and truncated sequences.
Utf8Decoded decode_utf8_at(std::string_view text, size_t pos);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// True when display_safe_utf8 would return the text unchanged: valid UTF-8, no NUL byte and no code
// point above U+FFFF.
bool is_display_safe_utf8(std::string_view text);

// Chooses the stand-in for a code point above U+FFFF (for example a private-use code point that the
// emoji font provides). A result above U+FFFF, a surrogate or U+0000 is not usable and is replaced by
// U+FFFD.
using AstralCodePointMap = std::function<char32_t(char32_t)>;

// A copy of `text` that Dear ImGui can draw without losing or merging characters: each ill-formed
// sequence becomes one U+FFFD, a NUL byte (which would end the text for C-string APIs) becomes U+FFFD,
// and each code point above U+FFFF becomes the result of `map_astral` (U+FFFD when no map is given).
// Everything else, line breaks and tabs included, is copied byte for byte. Linear in the length.
std::string display_safe_utf8(std::string_view text, const AstralCodePointMap& map_astral = nullptr);

}  // namespace zenth::client
