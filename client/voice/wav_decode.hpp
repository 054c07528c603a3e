// Decoding of soundboard WAV files into 48 kHz mono 16-bit samples.
//
// Kept apart from the player so that it has no audio device and can be fuzzed on its own. The input
// comes from other users (any member with the soundboard right uploads it), so every size in the
// file is distrusted: chunks are walked with 64-bit offsets, and the output is capped at
// WAV_MAX_SAMPLES before anything is allocated, whatever rate or length the header claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zenth::client {

// 10 s at 48 kHz: the longest sound kept.
inline constexpr size_t WAV_MAX_SAMPLES = 480000;

// PCM 8- or 16-bit, any channel count (averaged with truncation toward zero), any rate (linear
// interpolation to 48 kHz). False, with a "[Soundboard]" line for the reasons a user can act on,
// when the bytes are not such a file; `out` is then left empty.
bool decode_wav_mono48k(const std::vector<uint8_t>& wav, std::vector<int16_t>& out);
bool decode_wav_mono48k(const uint8_t* data, size_t size, std::vector<int16_t>& out);

}  // namespace zenth::client
