#include "shared/util/control_bytes.hpp"

namespace zenth {

namespace {

bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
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
    for (char c : text)
        if (!is_control(c)) out += c;
    return out;
}

std::string escaped_control_bytes(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!is_control(c)) {
            out += c;
            continue;
        }
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    }
    return out;
}

}  // namespace zenth
