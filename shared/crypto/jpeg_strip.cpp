#include "shared/crypto/jpeg_strip.hpp"

namespace zenth {

std::vector<uint8_t> strip_jpeg_metadata(std::vector<uint8_t> data) {
    const size_t size = data.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return data;

    std::vector<uint8_t> out;
    out.reserve(size);  // the output is never longer than the input
    out.push_back(0xFF);
    out.push_back(0xD8);
    size_t pos = 2;
    bool removed = false;

    while (size - pos >= 2) {
        if (data[pos] != 0xFF) break;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xD9) {  // end of image
            out.push_back(0xFF);
            out.push_back(0xD9);
            pos += 2;
            break;
        }
        if (marker == 0xDA) break;  // start of scan: the rest is image data, copied below
        if (size - pos < 4) break;
        const size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
        if (length < 2 || length > size - pos - 2) break;  // malformed: keep it and everything after
        const size_t segment = 2 + length;
        if (marker == 0xE1 || marker == 0xED) {
            removed = true;
        } else {
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + segment));
        }
        pos += segment;
    }

    if (!removed) return data;
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
    return out;
}

}  // namespace zenth
