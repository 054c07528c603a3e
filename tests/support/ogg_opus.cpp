#include "tests/support/ogg_opus.hpp"

namespace zenth::test {

namespace {

uint32_t ogg_crc(const std::string& data) {
    uint32_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void put_le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One packet per page. flags: 0x02 first page, 0x04 last page.
void ogg_page(std::string& file, uint32_t& sequence, const std::string& packet, uint64_t granule, uint8_t flags) {
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    put_le(page, granule, 8);
    put_le(page, 0x7A656E74, 4);  // stream serial number
    put_le(page, sequence++, 4);
    put_le(page, 0, 4);  // CRC, filled in below
    std::string lacing;
    size_t left = packet.size();
    while (left >= 255) {
        lacing += static_cast<char>(255);
        left -= 255;
    }
    lacing += static_cast<char>(left);
    page += static_cast<char>(lacing.size());
    page += lacing;
    page += packet;
    const uint32_t crc = ogg_crc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    file += page;
}

}  // namespace

std::string ogg_opus_file(const std::vector<std::vector<uint8_t>>& packets, int channels, int pre_skip) {
    std::string file;
    uint32_t sequence = 0;
    std::string head = "OpusHead";
    head += static_cast<char>(1);
    head += static_cast<char>(channels);
    put_le(head, static_cast<uint64_t>(pre_skip), 2);
    put_le(head, 48000, 4);
    put_le(head, 0, 2);  // output gain
    head += '\0';        // channel mapping family 0
    ogg_page(file, sequence, head, 0, 0x02);
    std::string tags = "OpusTags";
    const std::string vendor = "vyn test";
    put_le(tags, vendor.size(), 4);
    tags += vendor;
    put_le(tags, 0, 4);
    ogg_page(file, sequence, tags, 0, 0);
    // A page's granule position counts every sample decoded up to its end, the pre-skip
    // included; players drop the first pre_skip samples.
    uint64_t granule = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        granule += 960;
        ogg_page(file, sequence, std::string(packets[i].begin(), packets[i].end()), granule,
                 i + 1 == packets.size() ? 0x04 : 0);
    }
    return file;
}

}  // namespace zenth::test
