#include "shared/util/control_bytes.hpp"

namespace zenth {

namespace {

// The length of the valid UTF-8 sequence of two to four bytes that starts at `at`; 0 when none does.
size_t sequence_length(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the first continuation byte's range: no overlong forms,
                                         // surrogates or values above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (at + need >= text.size()) return 0;
    for (size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    }
    return need + 1;
}

// The next piece of the text at `at`: a control character (a C0 control or DEL; a C1 control written
// as UTF-8, C2 80..C2 9F; a lone byte 80..9F, which a terminal reading 8-bit controls takes for a C1
// control: 9B is CSI), or a character that is not one (a valid UTF-8 sequence whole, or one byte).
struct Piece {
    size_t length = 1;
    bool control = false;
};

Piece next_piece(std::string_view text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x20 || b == 0x7F) return {1, true};
    const size_t sequence = sequence_length(text, at);
    if (sequence == 2 && b == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return {2, true};
    if (sequence == 0) return {1, b >= 0x80 && b <= 0x9F};
    return {sequence, false};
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
        const Piece piece = next_piece(text, i);
        if (!piece.control) out.append(text, i, piece.length);
        i += piece.length;
    }
    return out;
}

std::string escaped_control_bytes(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Piece piece = next_piece(text, i);
        if (!piece.control) {
            out.append(text, i, piece.length);
            i += piece.length;
            continue;
        }
        for (size_t n = piece.length; n > 0; --n, ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0x0F];
        }
    }
    return out;
}

}  // namespace zenth
