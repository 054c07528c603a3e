#include "client/media/image_policy.hpp"

#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace zenth::client {

namespace {

std::atomic<int64_t> g_max_pixels{50000000};
std::atomic<bool> g_safe_formats{false};

bool starts_with(const uint8_t* data, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    return data && size >= n && std::memcmp(data, text, n) == 0;
}

// Skips data sub-blocks (a length byte, that many bytes) up to and including the zero-length
// terminator. Returns the position after it, or `size` when the data ends first (cut off).
size_t skip_sub_blocks(const uint8_t* data, size_t size, size_t pos, bool& cut) {
    while (pos < size) {
        const size_t len = data[pos];
        ++pos;
        if (len == 0) return pos;
        if (len > size - pos) {
            cut = true;
            return size;
        }
        pos += len;
    }
    cut = true;
    return size;
}

size_t colour_table_bytes(uint8_t flags) { return 3u * (1u << ((flags & 7) + 1)); }

// The JPEG decoder of the library builds each Huffman table into fixed arrays of 256 symbols
// without checking the symbol count of the table (up to 16 x 255), so a crafted table writes far
// past them, already while the header is probed. Walks the markers the way the decoder reads them
// (a table may run past its segment: the decoder keeps reading the following bytes, and bytes past
// the end read as 0) and refuses any table of more than 256 symbols. Data that is not a JPEG, or
// that the decoder will refuse on its own first, passes.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
    // The decoder skips any number of 0xFF fill bytes before a marker, the first one too.
    size_t pos = 0;
    while (data && pos < size && data[pos] == 0xFF) ++pos;
    if (pos == 0 || pos >= size || data[pos] != 0xD8) return true;
    ++pos;
    auto at = [&](size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {  // entropy-coded data between markers
            ++pos;
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // stuffed byte, TEM or restart marker: no length
            continue;
        }
        if (marker == 0xD9) return true;  // end of image
        const size_t length = (at(pos + 2) << 8) | at(pos + 3);
        if (marker != 0xC4) {
            pos += 2 + length;
            continue;
        }
        int64_t left = static_cast<int64_t>(length) - 2;
        size_t p = pos + 4;
        while (left > 0) {
            const unsigned q = at(p++);
            if ((q >> 4) > 1 || (q & 15) > 3) return true;  // the decoder refuses the table itself
            unsigned symbols = 0;
            for (int i = 0; i < 16; ++i) symbols += at(p++);
            if (symbols > 256) return false;
            p += symbols;
            left -= 17 + static_cast<int64_t>(symbols);
        }
        if (left != 0) return true;  // the decoder stops at this segment
        pos = p;
    }
    return true;
}

}  // namespace

void set_max_image_megapixels(int megapixels) {
    g_max_pixels.store(static_cast<int64_t>(std::clamp(megapixels, 8, 64)) * 1000000);
}
int64_t max_image_pixels() { return g_max_pixels.load(); }
void set_safe_image_formats(bool on) { g_safe_formats.store(on); }
bool safe_image_formats() { return g_safe_formats.load(); }

bool is_png_jpeg_or_gif(const uint8_t* data, size_t size) {
    if (!data) return false;
    static const uint8_t PNG[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, PNG, 8) == 0) return true;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return true;
    return starts_with(data, size, "GIF87a") || starts_with(data, size, "GIF89a");
}

int count_gif_frames(const uint8_t* data, size_t size) {
    if (!data || size <= 12 || !starts_with(data, size, "GIF")) return -1;
    size_t pos = 13;
    const uint8_t screen_flags = data[10];
    if (screen_flags & 0x80) {
        const size_t table = colour_table_bytes(screen_flags);
        if (size - pos < table) return -1;
        pos += table;
    }
    int count = 0;
    while (pos < size) {
        const uint8_t block = data[pos];
        if (block == 0x3B) return count;
        if (block == 0x21) {
            if (pos + 1 >= size) return -1;  // an extension introducer with nothing after it
            bool cut = false;
            pos = skip_sub_blocks(data, size, pos + 2, cut);
            if (cut) return count;
        } else if (block == 0x2C) {
            if (size - pos - 1 <= 8) return count;
            const uint8_t flags = data[pos + 9];
            pos += 10;
            if (flags & 0x80) {
                const size_t table = colour_table_bytes(flags);
                if (size - pos < table) return count;
                pos += table;
            }
            if (pos >= size) return count;
            ++pos;  // LZW minimum code size
            ++count;
            bool cut = false;
            pos = skip_sub_blocks(data, size, pos, cut);
            if (cut) return count;
        } else {
            return count;
        }
    }
    return count;
}

bool image_passes_policy(const uint8_t* data, size_t size) {
    if (safe_image_formats() && !is_png_jpeg_or_gif(data, size)) {
        std::fprintf(stderr, "[Image] Not decoded: not PNG, JPEG or GIF (Settings > Privacy & Safety)\n");
        return false;
    }
    // Before the probe: the library's header probe already builds the JPEG tables.
    if (!jpeg_huffman_tables_fit(data, size)) return false;
    int width = 0, height = 0, channels = 0;
    const int len = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (!data || !stbi_info_from_memory(data, len, &width, &height, &channels) || width <= 0 || height <= 0)
        return false;
    int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > max_image_pixels()) {
        std::fprintf(stderr, "[Image] Rejected %dx%d image (over pixel budget; see Settings > Chat & Media)\n", width,
                     height);
        return false;
    }
    int frames = 1;
    if (size > 2 && starts_with(data, size, "GIF")) {
        frames = count_gif_frames(data, size);
        if (frames < 0) return false;
        if (frames == 0) frames = 1;
        if (frames > MAX_GIF_FRAMES) {
            std::fprintf(stderr, "[Image] Rejected GIF with %d frames\n", frames);
            return false;
        }
        pixels *= frames;
    }
    if (4 * pixels > IMAGE_MEMORY_BUDGET_BYTES) {
        std::fprintf(stderr, "[Image] Rejected %dx%d x%d frames (over memory budget)\n", width, height, frames);
        return false;
    }
    return true;
}

bool image_allowed(const uint8_t* data, size_t size) {
    if (!data || size < 1 || size > static_cast<size_t>(INT_MAX)) return false;
    return image_passes_policy(data, size);
}

uint8_t* load_image(const uint8_t* data, int size, int* width, int* height, int* channels, int wanted_channels) {
    if (size <= 0 || !data || !image_passes_policy(data, static_cast<size_t>(size))) return nullptr;
    return stbi_load_from_memory(data, size, width, height, channels, wanted_channels);
}

uint8_t* load_gif_frames(const uint8_t* data, int size, int** delays, int* width, int* height, int* frames,
                         int* channels, int wanted_channels) {
    if (delays) *delays = nullptr;
    if (size <= 0 || !data || !image_passes_policy(data, static_cast<size_t>(size))) return nullptr;
    return stbi_load_gif_from_memory(data, size, delays, width, height, frames, channels, wanted_channels);
}

uint8_t* downscale_rgba(const uint8_t* rgba, int width, int height, int max_side, int* out_width, int* out_height) {
    if (!rgba || width <= 0 || height <= 0 || max_side <= 0) return nullptr;
    const int longer = std::max(width, height);
    if (longer <= max_side) return nullptr;
    const double scale = static_cast<double>(max_side) / longer;
    const int nw = std::max(1, static_cast<int>(width * scale));
    const int nh = std::max(1, static_cast<int>(height * scale));
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4));
    if (!out) return nullptr;
    const size_t src_stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < nh; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * height / nh);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * height / nh));
        for (int x = 0; x < nw; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * width / nw);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * width / nw));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = rgba + static_cast<size_t>(sy) * src_stride + static_cast<size_t>(x0) * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* o = out + (static_cast<size_t>(y) * nw + static_cast<size_t>(x)) * 4;
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
        }
    }
    if (out_width) *out_width = nw;
    if (out_height) *out_height = nh;
    return out;
}

ImageDecodeResult decode_image(uint64_t id, const std::vector<uint8_t>& bytes, bool animate, int max_side) {
    ImageDecodeResult result;
    result.id = id;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        result.error = "empty or too large";
        return result;
    }
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (animate) {
        int* delays = nullptr;
        int frames = 0;
        uint8_t* pixels = load_gif_frames(bytes.data(), size, &delays, &width, &height, &frames, &channels, 4);
        if (pixels && frames >= 2) {
            result.ok = true;
            result.width = width;
            result.height = height;
            result.frame_count = frames;
            result.pixels.reset(pixels);
            result.delays_ms.resize(static_cast<size_t>(frames), 100);
            if (delays) {
                for (int i = 0; i < frames; ++i) {
                    const int d = delays[i];
                    result.delays_ms[static_cast<size_t>(i)] = d <= 0 ? 100 : (d < 20 ? 20 : d);
                }
            }
            std::free(delays);
            return result;
        }
        std::free(pixels);
        std::free(delays);
    }
    uint8_t* pixels = load_image(bytes.data(), size, &width, &height, &channels, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        result.error = reason && *reason ? reason : "decode failed";
        return result;
    }
    int scaled_w = 0, scaled_h = 0;
    if (uint8_t* scaled = downscale_rgba(pixels, width, height, max_side, &scaled_w, &scaled_h)) {
        std::free(pixels);
        pixels = scaled;
        width = scaled_w;
        height = scaled_h;
    }
    result.ok = true;
    result.width = width;
    result.height = height;
    result.pixels.reset(pixels);
    return result;
}

}  // namespace zenth::client
