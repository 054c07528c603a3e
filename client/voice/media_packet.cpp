/*
 * Packs and unpacks the media header byte by byte, sorts incoming datagrams by their kind bits,
 * and seals or opens the payload behind the header. A received voice datagram is classified, read
 * into a header and checked before it is opened, since opening trusts the header's length. Sealing
 * and opening build the same associated data from the header, so a change to any covered field
 * makes opening fail.
 */
#include "client/voice/media_packet.hpp"

#include <cstring>

#include "shared/crypto/sealed_box.hpp"
#include "shared/util/little_endian.hpp"

namespace zenth::client {

void MediaPacketHeader::write(uint8_t* out) const {
    std::memcpy(out, token.data(), 16);
    put_le32(out + 16, channel_id);
    put_le32(out + 20, sequence);
    put_le16(out + 24, length);
    out[26] = kind;
    out[27] = 0;
}

MediaPacketHeader MediaPacketHeader::read(const uint8_t* in) {
    MediaPacketHeader h;
    std::memcpy(h.token.data(), in, 16);
    h.channel_id = get_le32(in + 16);
    h.sequence = get_le32(in + 20);
    h.length = get_le16(in + 24);
    h.kind = in[26];
    h.reserved = in[27];
    return h;
}

MediaRoute classify_media_datagram(const uint8_t* data, size_t size) {
    if (size < kMediaHeaderSize) return MediaRoute::Drop;
    // The kind byte is read at its fixed offset, so no header has to be parsed to choose a route.
    // 0x0A is 2 | 8, and a byte with both video and screen audio bits, such as 6, goes to Video.
    const uint8_t kind = data[26];
    if (kind & 0x0A) return MediaRoute::Video;
    if (kind & 0x04) return MediaRoute::ScreenAudio;
    return MediaRoute::Voice;
}

bool voice_datagram_acceptable(const MediaPacketHeader& header, size_t datagram_size,
                               const std::array<uint8_t, 16>& own_token) {
    if (header.token == own_token) return false;
    if (header.length == 0) return false;
    // The size test comes first because the unsigned subtraction would wrap for a datagram shorter
    // than the header.
    return datagram_size >= kMediaHeaderSize && header.length <= datagram_size - kMediaHeaderSize;
}

size_t seal_media_datagram(MediaPacketHeader& header, const uint8_t* key, const uint8_t* plaintext,
                           size_t plaintext_length, uint8_t* out, size_t out_capacity) {
    const size_t sealed_length = plaintext_length + kSealOverhead;
    // The sealed size has to fit the 16-bit length field.
    if (out_capacity < kMediaHeaderSize || sealed_length > 0xFFFF) return 0;
    uint8_t aad[kMediaAadSize];
    build_media_aad(aad, header.token.data(), header.channel_id, header.sequence, header.kind);
    const size_t sealed = aead_seal_into(key, plaintext, plaintext_length, aad, sizeof aad, out + kMediaHeaderSize,
                                         out_capacity - kMediaHeaderSize);
    if (sealed == 0) return 0;
    // The length is known only now, and the associated data leaves it out, so it can be filled in
    // after sealing.
    header.length = static_cast<uint16_t>(sealed);
    header.write(out);
    return kMediaHeaderSize + sealed;
}

int64_t open_media_datagram(const MediaPacketHeader& header, const uint8_t* datagram, const uint8_t* key,
                            uint8_t* out, size_t out_capacity) {
    uint8_t aad[kMediaAadSize];
    build_media_aad(aad, header.token.data(), header.channel_id, header.sequence, header.kind);
    return aead_open_into(key, datagram + kMediaHeaderSize, header.length, aad, sizeof aad, out, out_capacity);
}

}  // namespace zenth::client
