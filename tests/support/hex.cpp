/*
 * Converts between hex text and bytes, so that wire fixtures can be written readably; malformed
 * text throws instead of yielding wrong bytes.
 */
#include "tests/support/hex.hpp"

#include <cstdio>
#include <stdexcept>

namespace zenth::test {

static int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<uint8_t> from_hex(std::string_view text) {
    std::vector<uint8_t> out;
    // Holds the first digit of a pair, or -1 between pairs. For "1f" it becomes 1, then 1 << 4 |
    // 15 gives 31. Separators, including '|', may even stand inside a pair.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '|') continue;
        int v = nibble(c);
        if (v < 0) throw std::invalid_argument("bad hex fixture");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex fixture");
    return out;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

}  // namespace zenth::test
