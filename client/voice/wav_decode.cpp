/*
 * Turns the bytes of a WAV file into 48 kHz mono samples in three stages. A walk over the chunks
 * collects the format fields and a pointer to the sample bytes, the format checks turn the byte
 * length into a frame count, and a last loop copies or interpolates frames into the output. Both
 * output loops read through one helper that mixes a frame down to a single value in the 16-bit
 * range.
 */
#include "client/voice/wav_decode.hpp"
#include "shared/util/little_endian.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zenth::client {

namespace {


// One mono sample of frame `frame`: the channels' sum divided by their count (toward zero).
int mono_sample(const uint8_t* data, uint64_t frame, uint32_t channels, uint32_t bits) {
    // An int is wide enough: 65535 channels at -32768 sum to -2147450880, just inside 32 bits.
    int sum = 0;
    if (bits == 16) {
        const uint8_t* p = data + frame * channels * 2;
        for (uint32_t c = 0; c < channels; ++c) sum += static_cast<int16_t>(get_le16(p + 2 * c));
    } else {
        const uint8_t* p = data + frame * channels;
        // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512.
        for (uint32_t c = 0; c < channels; ++c) sum += (static_cast<int>(p[c]) - 128) * 256;
    }
    return sum / static_cast<int>(channels);
}

}  // namespace

bool decode_wav_mono48k(const std::vector<uint8_t>& wav, std::vector<int16_t>& out) {
    return decode_wav_mono48k(wav.data(), wav.size(), out);
}

bool decode_wav_mono48k(const uint8_t* data, size_t size, std::vector<int16_t>& out) {
    out.clear();
    // 44 bytes are the 12-byte RIFF header, a 24-byte fmt chunk and an 8-byte data header; the
    // check also keeps both comparisons inside the buffer.
    if (size < 44 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;

    // Chunk walk. Offsets are 64-bit: a chunk size near 4 GiB cannot wrap the position back into
    // the file.
    const uint64_t file_size = size;
    uint64_t pos = 12;
    bool have_fmt = false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* pcm = nullptr;
    uint64_t pcm_length = 0;
    for (;;) {
        // Each pass moves at least 8 bytes on, so the walk ends here if no usable data chunk turns
        // up.
        if (pos + 8 > file_size) {
            std::fprintf(stderr, "[Soundboard] WAV data chunk not found\n");
            return false;
        }
        const uint8_t* header = data + pos;
        const uint64_t chunk_size = get_le32(header + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(header, "fmt ", 4) == 0 && chunk_size >= 16 && body + 16 <= file_size) {
            format = get_le16(data + body);
            channels = get_le16(data + body + 2);
            rate = get_le32(data + body + 4);
            bits = get_le16(data + body + 14);
            have_fmt = true;
        } else if (std::memcmp(header, "data", 4) == 0 && have_fmt) {
            pcm = data + body;
            // A data size larger than the file is cut to the bytes present; body cannot exceed
            // file_size here, so the subtraction does not wrap.
            pcm_length = std::min(chunk_size, file_size - body);
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos = body + chunk_size + (chunk_size & 1);
    }

    if (format != 1) {
        std::fprintf(stderr, "[Soundboard] WAV format %u not supported (need PCM)\n", static_cast<unsigned>(format));
        return false;
    }
    if (channels == 0) return false;
    uint64_t frames = 0;
    if (bits == 16) {
        // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames.
        frames = pcm_length / (static_cast<uint64_t>(channels) * 2);
    } else if (bits == 8) {
        frames = pcm_length / channels;
    } else {
        std::fprintf(stderr, "[Soundboard] Unsupported bits per sample: %u\n", static_cast<unsigned>(bits));
        return false;
    }

    // With no whole frame or a rate of 0 the result is true with an empty output.
    if (frames > 0 && rate != 0) {
        if (rate == 48000) {
            const uint64_t n = std::min<uint64_t>(frames, WAV_MAX_SAMPLES);
            out.resize(static_cast<size_t>(n));
            for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(mono_sample(pcm, i, channels, bits));
        } else {
            // The full length is frames x 48000 / rate, which a low rate makes enormous (1 Hz and a
            // few MB ask for 10^11 samples); only the first WAV_MAX_SAMPLES are ever kept, so only
            // they are computed. Each needs the input frames at and after trunc(i / step).
            const double step = 48000.0 / static_cast<double>(rate);
            const double full = static_cast<double>(frames) * step;
            const uint64_t n = full >= static_cast<double>(WAV_MAX_SAMPLES) ? WAV_MAX_SAMPLES : static_cast<uint64_t>(full);
            out.resize(static_cast<size_t>(n));
            for (uint64_t i = 0; i < n; ++i) {
                // At 24000 Hz step is 2, so output 3 falls at t = 1.5 and blends frames 1 and 2
                // equally.
                const double t = static_cast<double>(i) / step;
                const uint64_t j = static_cast<uint64_t>(t);
                const double f = t - static_cast<double>(j);
                int v = 0;
                if (j + 1 < frames) {
                    const int a = mono_sample(pcm, j, channels, bits);
                    const int b = mono_sample(pcm, j + 1, channels, bits);
                    v = static_cast<int>(a * (1.0 - f) + f * b);
                } else if (j < frames) {
                    // The last frame has no successor to blend with, so its value is held.
                    v = mono_sample(pcm, j, channels, bits);
                }
                out[i] = static_cast<int16_t>(v);
            }
        }
    }
    std::printf("[Soundboard] Decoded WAV: %zu samples, %u Hz -> 48000 Hz mono\n", out.size(), rate);
    return true;
}

}  // namespace zenth::client
