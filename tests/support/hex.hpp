// Hex fixtures for wire tests: "08 00 00 00 10 06" <-> bytes. Spaces and newlines are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::test {

std::vector<uint8_t> from_hex(std::string_view text);
std::string to_hex(const std::vector<uint8_t>& bytes);  // lower case, one space between bytes

}  // namespace zenth::test
