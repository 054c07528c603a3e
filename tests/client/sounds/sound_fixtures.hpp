// WAV files for the sound tests: made by sox from raw samples (as a user's file would be), and
// rearranged by hand where a test needs a chunk order sox never writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/client/voice/voice_tools.hpp"

namespace zenth::test::sounds {

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool have_sox() { return voice::have_tool("sox --version"); }

// A WAV made by sox from raw little-endian samples: `bits` 8 (unsigned) or 16 (signed).
inline std::vector<uint8_t> sox_wav(const std::string& dir, const std::vector<uint8_t>& raw, int rate, int channels,
                                    int bits) {
    const std::string in = dir + "/in.raw", out = dir + "/out.wav";
    write_file(in, raw);
    const std::string cmd = "sox -t raw -r " + std::to_string(rate) + " -e " + (bits == 8 ? "unsigned" : "signed") +
                            " -b " + std::to_string(bits) + " -c " + std::to_string(channels) + " " + in + " -t wav " +
                            out;
    if (voice::run_command(cmd).status != 0) return {};
    return read_file(out);
}

inline std::vector<uint8_t> s16_bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

inline void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

// The chunks of a RIFF file after "WAVE" (pad bytes dropped).
inline std::vector<Chunk> chunks_of(const std::vector<uint8_t>& wav) {
    std::vector<Chunk> out;
    size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(&wav[pos]), 4);
        const uint32_t size = u32_at(wav, pos + 4);
        const size_t end = std::min(wav.size(), pos + 8 + static_cast<size_t>(size));
        c.body.assign(wav.begin() + static_cast<std::ptrdiff_t>(pos + 8), wav.begin() + static_cast<std::ptrdiff_t>(end));
        out.push_back(std::move(c));
        pos += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return out;
}

// A RIFF/WAVE file of these chunks, each padded to an even length.
inline std::vector<uint8_t> riff(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        const size_t at = b.size();
        b.insert(b.end(), c.id.begin(), c.id.end());
        b.resize(b.size() + 4);
        put_u32(b, at + 4, static_cast<uint32_t>(c.body.size()));
        b.insert(b.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) b.push_back(0);
    }
    put_u32(b, 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// A "fmt " body for PCM.
inline std::vector<uint8_t> fmt_body(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t format = 1) {
    std::vector<uint8_t> b(16);
    b[0] = static_cast<uint8_t>(format);
    b[1] = static_cast<uint8_t>(format >> 8);
    b[2] = static_cast<uint8_t>(channels);
    b[3] = static_cast<uint8_t>(channels >> 8);
    put_u32(b, 4, rate);
    put_u32(b, 8, rate * channels * bits / 8);
    b[12] = static_cast<uint8_t>(channels * bits / 8);
    b[14] = static_cast<uint8_t>(bits);
    return b;
}

}  // namespace zenth::test::sounds
