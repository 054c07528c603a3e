// An Ogg Opus file (RFC 7845) from raw Opus packets of 20 ms each, one packet per page, for checks
// with outside decoders (opusdec).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::test {

// 48 kHz; pre_skip in samples (312 is libopus's encoder delay at 48 kHz).
std::string ogg_opus_file(const std::vector<std::vector<uint8_t>>& packets, int channels, int pre_skip = 312);

}  // namespace zenth::test
