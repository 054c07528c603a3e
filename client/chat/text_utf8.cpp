#include "client/chat/text_utf8.hpp"

#include <cstdint>

namespace zenth::client {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Decoded decode_utf8_at(std::string_view text, size_t pos) {
    Utf8Decoded result;
    // Past the end the defaults are returned: invalid, U+FFFD, length 1.
    if (pos >= text.size()) return result;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        result.code_point = lead;
        result.valid = true;
        return result;
    }

    size_t need = 0;            // continuation bytes that must follow
    unsigned char lo = 0x80;    // allowed range of the first continuation byte; the tighter bounds
    unsigned char hi = 0xBF;    // exclude overlong forms, surrogates and values above U+10FFFF
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // E0 followed by a byte below A0 would encode a value below U+0800, which fits in two
        // bytes; ED followed by A0 or more would give a surrogate.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return result;  // stray continuation byte, C0/C1 or F5..FF: one byte is the broken part
    }

    size_t len = 1;
    for (size_t k = 0; k < need; ++k) {
        if (pos + len >= text.size()) {
            result.length = len;  // truncated at the end of the text
            return result;
        }
        const auto b = static_cast<unsigned char>(text[pos + len]);
        const bool ok = (k == 0) ? (b >= lo && b <= hi) : is_continuation(b);
        if (!ok) {
            // For E2 82 41 the 82 is accepted and 41 is not, so the length is 2 and the letter A
            // is decoded on its own next.
            result.length = len;  // the offending byte starts the next sequence
            return result;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    result.code_point = cp;
    result.length = len;
    result.valid = true;
    return result;
}

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = UTF8_REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_display_safe_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != 0 && b < 0x80) {
            ++i;
            continue;
        }
        if (b == 0) return false;
        const Utf8Decoded d = decode_utf8_at(text, i);
        if (!d.valid || d.code_point > 0xFFFF) return false;
        i += d.length;
    }
    return true;
}

std::string display_safe_utf8(std::string_view text, const AstralCodePointMap& map_astral) {
    if (is_display_safe_utf8(text)) return std::string(text);
    std::string out;
    // The slack covers a little growth, since one broken byte turns into the three bytes of
    // U+FFFD.
    out.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != 0 && b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const Utf8Decoded d = decode_utf8_at(text, i);
        char32_t cp = d.code_point;
        if (!d.valid || cp == 0) {
            cp = UTF8_REPLACEMENT_CHARACTER;
        } else if (cp > 0xFFFF) {
            cp = map_astral ? map_astral(cp) : UTF8_REPLACEMENT_CHARACTER;
            if (cp == 0 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = UTF8_REPLACEMENT_CHARACTER;
        }
        // An unchanged code point keeps its original bytes, including a real U+FFFD in the text. A
        // NUL decodes as valid but was changed above, so it takes the other branch.
        if (d.valid && cp == d.code_point) {
            out.append(text.substr(i, d.length));
        } else {
            append_utf8(out, cp);
        }
        i += d.length;
    }
    return out;
}

}  // namespace zenth::client
