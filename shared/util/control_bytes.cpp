#include "shared/util/control_bytes.hpp"

namespace zenth {

namespace {

// The length in bytes of the control character that starts at `at`: 1 for a C0 control or DEL, 2 for
// a C1 control written as UTF-8 (C2 80..C2 9F), 0 for anything else. A lone byte from 0x80 up is
// not a character of its own in UTF-8 and is left to the reader's decoder.
size_t control_length(std::string_view text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x20 || b == 0x7F) return 1;
    if (b == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

std::string without_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (LINE_BREAKING_BYTES.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string without_control_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = control_length(text, i);
        if (n == 0) out += text[i++];
        else i += n;
    }
    return out;
}

std::string escaped_control_bytes(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = control_length(text, i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        for (; n > 0; --n, ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0x0F];
        }
    }
    return out;
}

}  // namespace zenth
