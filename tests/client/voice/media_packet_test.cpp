/*
 * Pins down the wire format of media datagrams: a 28-byte header followed by a sealed part that is
 * 28 bytes longer than its plaintext. The header tests check byte positions, routing by kind and
 * the length rules on hand-built datagrams without encryption. The sealing tests build theirs
 * through one helper, then open them again with the client's own code or with a Python script that
 * knows only the layout. Keys and tokens come from fixed seeds, so the tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/voice/media_packet.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

// Gives sixteen consecutive byte values starting at the seed, so a swapped or shifted token byte
// shows up in comparisons.
std::array<uint8_t, 16> token_of(uint8_t seed) {
    std::array<uint8_t, 16> t{};
    for (int i = 0; i < 16; ++i) t[i] = static_cast<uint8_t>(seed + i);
    return t;
}

std::vector<uint8_t> key_of(uint8_t seed) { return std::vector<uint8_t>(32, seed); }

// Leaves the header's length unset, since sealing fills it in: the 16-byte text used below reads
// back as length 44.
std::vector<uint8_t> sealed_voice(const std::vector<uint8_t>& key, uint32_t sequence, const std::string& text) {
    MediaPacketHeader h;
    h.token = token_of(1);
    h.channel_id = 0x80000005u;
    h.sequence = sequence;
    h.kind = 0;
    // Room for the header, the text and the sealing overhead; one byte less and sealing returns 0,
    // which would leave an empty vector here.
    std::vector<uint8_t> out(28 + text.size() + 28);
    const size_t n = seal_media_datagram(h, key.data(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         out.data(), out.size());
    out.resize(n);
    return out;
}

TEST(MediaPacketHeader, WritesTheDocumentedLayout) {
    MediaPacketHeader h;
    h.token = token_of(0x10);
    h.channel_id = 0x01020304;
    h.sequence = 0xA0B0C0D0;
    h.length = 0x1234;
    h.kind = 4;
    h.reserved = 9;  // never sent
    uint8_t bytes[28];
    h.write(bytes);
    EXPECT_EQ(0, std::memcmp(bytes, h.token.data(), 16));
    // Multi-byte fields are little-endian, so 0x01020304 starts with 04. The final 0 shows that
    // the 9 set in reserved does not reach the wire.
    const uint8_t tail[12] = {0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 0x34, 0x12, 4, 0};
    EXPECT_EQ(0, std::memcmp(bytes + 16, tail, 12));
    const MediaPacketHeader back = MediaPacketHeader::read(bytes);
    EXPECT_EQ(back.token, h.token);
    EXPECT_EQ(back.channel_id, h.channel_id);
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.length, h.length);
    EXPECT_EQ(back.kind, 4);
}

// Classification and the voice length rules, as one table.
TEST(MediaPacketHeader, ClassifiesAndChecksDatagrams) {
    struct Case {
        const char* what;
        size_t size;
        uint8_t kind;
        uint16_t length;
        bool own_token;
        MediaRoute route;
        bool voice_ok;
    };
    // A length passes when it is above zero and at most size minus 28: for 128 bytes, 100 passes
    // and 101 fails, while 200 bytes with length 100 still passes. For kinds, bits 2 and 8 win
    // over 4, so 6 and 12 are video; 1 and 16 have none of these bits and fall to voice.
    const Case cases[] = {
        {"shorter than a header", 27, 0, 0, false, MediaRoute::Drop, false},
        {"28-byte kind 0 (registration echo)", 28, 0, 0, false, MediaRoute::Voice, false},
        {"length = size - 28", 128, 0, 100, false, MediaRoute::Voice, true},
        {"length one beyond the datagram", 128, 0, 101, false, MediaRoute::Voice, false},
        {"trailing bytes after the sealed part", 200, 0, 100, false, MediaRoute::Voice, true},
        {"own voice echoed back", 128, 0, 100, true, MediaRoute::Voice, false},
        {"video fragment", 128, 2, 0, false, MediaRoute::Video, false},
        {"retransmission request", 64, 8, 0, false, MediaRoute::Video, false},
        {"screen audio", 128, 4, 100, false, MediaRoute::ScreenAudio, false},
        {"kind 6: bit 2 is tested first", 128, 6, 100, false, MediaRoute::Video, false},
        {"kind 12", 128, 12, 100, false, MediaRoute::Video, false},
        {"kind 1 is voice", 128, 1, 100, false, MediaRoute::Voice, true},
        {"kind 16 is voice", 128, 16, 100, false, MediaRoute::Voice, true},
    };
    const auto own = token_of(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> datagram(c.size, 0xEE);
        MediaPacketHeader h;
        h.token = c.own_token ? own : token_of(1);
        h.length = c.length;
        h.kind = c.kind;
        // A 27-byte datagram keeps its filler, because writing the header would run past the end
        // of the vector.
        if (c.size >= 28) h.write(datagram.data());
        EXPECT_EQ(classify_media_datagram(datagram.data(), datagram.size()), c.route);
        // The length and own-token rules are checked for voice only, so voice_ok has no effect in
        // rows with another route.
        if (c.route == MediaRoute::Voice) {
            EXPECT_EQ(voice_datagram_acceptable(MediaPacketHeader::read(datagram.data()), datagram.size(), own),
                      c.voice_ok);
        }
    }
}

TEST(MediaPacketHeader, SealBindsEveryIdentifyingHeaderByte) {
    const auto key = key_of(0x42);
    const auto datagram = sealed_voice(key, 77, "opus frame bytes");
    ASSERT_EQ(datagram.size(), 28u + 16u + 28u);
    const MediaPacketHeader h = MediaPacketHeader::read(datagram.data());
    EXPECT_EQ(h.length, 16 + 28);
    uint8_t out[64];
    ASSERT_EQ(open_media_datagram(h, datagram.data(), key.data(), out, sizeof out), 16);
    EXPECT_EQ(0, std::memcmp(out, "opus frame bytes", 16));

    // Flips the lowest bit of one byte at a time and parses the header again, so the parsed fields
    // and the raw bytes passed to opening agree. Kind going from 0 to 1 would still route as
    // voice, yet opening must fail.
    for (int i = 0; i < 28; ++i) {
        if (i == 24 || i == 25) continue;  // length: not covered, and it says what is opened
        auto changed = datagram;
        changed[i] ^= 0x01;
        const MediaPacketHeader ch = MediaPacketHeader::read(changed.data());
        const int64_t r = open_media_datagram(ch, changed.data(), key.data(), out, sizeof out);
        if (i == 27) {
            EXPECT_EQ(r, 16) << "reserved is not covered";
        } else {
            EXPECT_EQ(r, -1) << "header byte " << i;
        }
    }
    // Another key does not open it; trailing bytes do not disturb opening.
    EXPECT_EQ(open_media_datagram(h, datagram.data(), key_of(1).data(), out, sizeof out), -1);
    auto longer = datagram;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_EQ(open_media_datagram(MediaPacketHeader::read(longer.data()), longer.data(), key.data(), out, sizeof out),
              16);
}

TEST(MediaPacketHeader, TooSmallOutputSealsNothing) {
    MediaPacketHeader h;
    const auto key = key_of(3);
    const uint8_t plain[10] = {};
    // One byte short: 10 bytes of plaintext need 28 + 10 + 28 = 66, and this holds 65.
    uint8_t out[28 + 10 + 27];
    EXPECT_EQ(seal_media_datagram(h, key.data(), plain, sizeof plain, out, sizeof out), 0u);
    uint8_t enough[28 + 10 + 28];
    EXPECT_EQ(seal_media_datagram(h, key.data(), plain, sizeof plain, enough, sizeof enough), sizeof enough);
}

// An independent AES-GCM implementation opens a datagram from the header bytes alone.
TEST(MediaPacketHeader, PythonCryptographyOpensASealedDatagram) {
    using namespace zenth::test::voice;
    if (!have_tool(python3() + " -c 'import cryptography.hazmat.primitives.ciphers.aead'")) {
        GTEST_SKIP() << "python3-cryptography is not installed";
    }
    const auto key = key_of(0x5A);
    const auto datagram = sealed_voice(key, 0x01020304, "hello relay");
    zenth::test::TempDir dir;
    const std::string script = dir.file("open.py");
    // The script unpacks 11 bytes after the token (4 + 4 + 2 + 1) and skips reserved. The
    // authenticated data is label, token, channel, sequence and kind, in that order; length is
    // left out. The box is a 12-byte nonce, then the ciphertext with its 16-byte tag, which makes
    // up the 28 bytes of overhead.
    zenth::test::write_file(script,
                     "import sys, struct\n"
                     "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                     "label, key, d = sys.argv[1].encode(), bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])\n"
                     "token, channel, seq, length, kind = d[:16], *struct.unpack('<IIHB', d[16:27])\n"
                     "aad = label + token + struct.pack('<II', channel, seq) + bytes([kind])\n"
                     "box = d[28:28 + length]\n"
                     "print(AESGCM(key).decrypt(box[:12], box[12:], aad).decode())\n");
    auto hex = [](const std::vector<uint8_t>& v) {
        std::string s;
        // Two hex digits and the terminating null that snprintf writes.
        char b[3];
        for (uint8_t x : v) {
            std::snprintf(b, sizeof b, "%02x", x);
            s += b;
        }
        return s;
    };
    // Single quotes make the shell pass the label as one argument, even if it contains spaces.
    const auto r = run_command(python3() + " " + script + " '" + std::string(labels::kMediaAad) + "' " + hex(key) + " " +
                               hex(datagram));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "hello relay\n");
}

}  // namespace
}  // namespace zenth::client
