/*
 * Packs encoded video into sealed datagrams, opens them again, and writes and reads the requests
 * for lost fragments. Sealing puts the fragment header and payload together in the encrypted part,
 * behind a media header that stays readable. Fields of that media header are bound in as
 * additional authenticated data, so sealing and opening must build it identically. Multi-byte
 * fields written here are little-endian.
 */
#include "client/voice/video_fragment.hpp"

#include <algorithm>
#include <cstring>

#include "shared/crypto/sealed_box.hpp"
#include "shared/util/little_endian.hpp"

namespace zenth::client {

// Needs 12 bytes at `out`. The last two are written as 0 whatever `reserved` holds, while read
// keeps what arrived.
void VideoFragmentHeader::write(uint8_t* out) const {
    put_le32(out, frame_number);
    put_le16(out + 4, fragment_index);
    put_le16(out + 6, fragment_count);
    put_le16(out + 8, payload_length);
    put_le16(out + 10, 0);
}

VideoFragmentHeader VideoFragmentHeader::read(const uint8_t* in) {
    VideoFragmentHeader h;
    h.frame_number = get_le32(in);
    h.fragment_index = get_le16(in + 4);
    h.fragment_count = get_le16(in + 6);
    h.payload_length = get_le16(in + 8);
    h.reserved = get_le16(in + 10);
    return h;
}

// Rounds up: a single byte takes one fragment, an exact multiple of the payload size takes no
// extra one, and 0 bytes give 0.
uint32_t video_fragment_count(size_t frame_bytes) {
    return static_cast<uint32_t>((frame_bytes + kVideoFragmentPayload - 1) / kVideoFragmentPayload);
}

// Spreads groups of eight fragments over four fifths of the frame interval. At 30 fps, 80
// fragments make 10 groups with 9 gaps: 26666 / 9 = 2962 microseconds each. The division needs at
// least two groups, so kPacedFrameBytes must not drop below eight full payloads.
int64_t video_pacing_gap_us(size_t frame_bytes, int fps) {
    if (frame_bytes <= kPacedFrameBytes) return 0;
    const int64_t interval = 1000000 / std::max(fps, 1);
    const int64_t budget = interval * 4 / 5;
    const int64_t groups = (static_cast<int64_t>(video_fragment_count(frame_bytes)) + 7) / 8;
    const int64_t gap = budget / (groups - 1);
    return std::clamp<int64_t>(gap, 50, 5000);
}

size_t seal_video_fragment(const uint8_t* key, size_t key_size, const std::array<uint8_t, 16>& stream_token,
                           uint32_t channel_id, uint32_t sequence, const VideoFragmentHeader& fragment,
                           const uint8_t* payload, uint8_t* out, size_t out_capacity) {
    // These checks also keep the copy inside `plain` and the capacity subtraction below from
    // wrapping.
    if (key_size != kSealKeySize || fragment.payload_length == 0 || fragment.payload_length > kVideoFragmentPayload ||
        out_capacity < kMediaHeaderSize + kVideoFragmentHeaderSize + fragment.payload_length + kSealOverhead) {
        return 0;
    }
    uint8_t plain[kVideoFragmentHeaderSize + kVideoFragmentPayload];
    fragment.write(plain);
    std::memcpy(plain + kVideoFragmentHeaderSize, payload, fragment.payload_length);

    MediaPacketHeader header;
    header.token = stream_token;
    header.channel_id = channel_id;
    header.sequence = sequence;
    header.length = 0;
    header.kind = static_cast<uint8_t>(MediaPacketKind::VideoFragment);
    header.write(out);

    uint8_t aad[kMediaAadSize];
    // The receiver rebuilds this from the header it reads, so a changed token, channel, sequence
    // or kind makes opening fail.
    build_media_aad(aad, stream_token.data(), channel_id, sequence, header.kind);
    const size_t capacity = std::min(kVideoSealCapacity, out_capacity - kMediaHeaderSize);
    const size_t sealed = aead_seal_into(key, plain, kVideoFragmentHeaderSize + fragment.payload_length, aad, sizeof aad,
                                         out + kMediaHeaderSize, capacity);
    return sealed == 0 ? 0 : kMediaHeaderSize + sealed;
}

int64_t open_video_fragment(const uint8_t* datagram, size_t size, const uint8_t* key, uint8_t* out,
                            size_t out_capacity) {
    // Also keeps the size subtraction below from wrapping. On success `out` begins with the
    // fragment header, not the video bytes.
    if (size <= kMediaHeaderSize) return -1;
    const MediaPacketHeader header = MediaPacketHeader::read(datagram);
    uint8_t aad[kMediaAadSize];
    build_media_aad(aad, header.token.data(), header.channel_id, header.sequence, header.kind);
    return aead_open_into(key, datagram + kMediaHeaderSize, size - kMediaHeaderSize, aad, sizeof aad, out,
                          out_capacity);
}

// Three indices add 6 bytes after the fixed part. The list is not limited here, but parse refuses
// a whole packet with more than kNackMaxAccepted.
std::vector<uint8_t> NackPacket::encode() const {
    std::vector<uint8_t> out(kNackHeaderSize + 2 * indices.size());
    MediaPacketHeader h = header;
    h.length = 0;
    h.kind = static_cast<uint8_t>(MediaPacketKind::Nack);
    h.write(out.data());
    std::memcpy(out.data() + 28, stream_token.data(), 16);
    put_le32(out.data() + 44, frame_number);
    put_le16(out.data() + 48, static_cast<uint16_t>(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i) put_le16(out.data() + kNackHeaderSize + 2 * i, indices[i]);
    return out;
}

bool NackPacket::parse(const uint8_t* data, size_t size, NackPacket& out) {
    if (size < kNackHeaderSize) return false;
    const uint16_t count = get_le16(data + 48);
    // The count comes from the packet, so it is checked against both the limit and the actual size
    // before anything is read by it. `out` is untouched on failure, and extra trailing bytes are
    // ignored.
    if (count > kNackMaxAccepted || size < kNackHeaderSize + 2u * count) return false;
    out.header = MediaPacketHeader::read(data);
    std::memcpy(out.stream_token.data(), data + 28, 16);
    out.frame_number = get_le32(data + 44);
    out.indices.resize(count);
    for (uint16_t i = 0; i < count; ++i) out.indices[i] = get_le16(data + kNackHeaderSize + 2 * i);
    return true;
}

}  // namespace zenth::client
