/*
 * Encodes values by appending bytes to a growing buffer and decodes them by moving a position
 * through memory the reader does not own. Variable-length values carry their length in front, and
 * the list functions build on the same reads and writes through the header's templates. Fields
 * have no tags, so a decoder must read them in the order they were written.
 */
#include "shared/protocol/byte_codec.hpp"

#include <cstring>

namespace zenth {

void ByteWriter::write_u16(uint16_t v) {
    buffer.push_back(static_cast<uint8_t>(v));
    buffer.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::write_u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) buffer.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::write_u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) buffer.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::write_f32(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    write_u32(bits);
}

void ByteWriter::write_string(const std::string& s) {
    size_t n = s.size();
    // Index 65535 exists here because n is larger. If a three-byte character starts at 65534,
    // bytes 65535 and 65536 continue it, so i steps back once and 65534 bytes are kept, without
    // that character.
    if (n > 65535) {
        // Cut before the character that would cross the limit: find the last character start at
        // or before index 65535. When every byte 1..65535 continues a character, nothing is kept.
        size_t i = 65535;
        while (i >= 1 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) --i;
        n = i;  // i == 0 when no start was found
    }
    write_u16(static_cast<uint16_t>(n));
    buffer.insert(buffer.end(), s.data(), s.data() + n);
}

void ByteWriter::write_bytes(const uint8_t* p, size_t n) {
    write_u32(static_cast<uint32_t>(n));
    if (n) buffer.insert(buffer.end(), p, p + n);
}

// Writes no length, so the reading side must know n beforehand and use read_raw.
void ByteWriter::write_raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (n) buffer.insert(buffer.end(), b, b + n);
}

// A failed read leaves pos where it was and does not block later ones: after a failed read_u32
// with two bytes left, read_u8 still returns a byte. Callers must therefore test error before
// trusting values.
uint8_t ByteReader::read_u8() {
    if (!have(1)) {
        error = true;
        return 0;
    }
    return data[pos++];
}

bool ByteReader::read_bool() { return read_u8() != 0; }

uint16_t ByteReader::read_u16() {
    if (!have(2)) {
        error = true;
        return 0;
    }
    uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
}

uint32_t ByteReader::read_u32() {
    if (!have(4)) {
        error = true;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data[pos + i];
    pos += 4;
    return v;
}

uint64_t ByteReader::read_u64() {
    if (!have(8)) {
        error = true;
        return 0;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data[pos + i];
    pos += 8;
    return v;
}

float ByteReader::read_f32() {
    if (!have(4)) {
        error = true;
        return 0.0f;
    }
    uint32_t bits = read_u32();
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

std::string ByteReader::read_string() {
    if (!have(2)) {
        error = true;
        return {};
    }
    size_t n = read_u16();
    // The length is already consumed at this point, so a failure here leaves pos just behind it,
    // not at the start of the field.
    if (error || !have(n)) {
        error = true;
        return {};
    }
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
}

std::vector<uint8_t> ByteReader::read_bytes() {
    if (!have(4)) {
        error = true;
        return {};
    }
    size_t n = read_u32();
    // Testing the announced length against the payload before building the vector keeps a bogus
    // length near 4 GiB from causing a huge allocation or a read past the end.
    if (error || !have(n)) {
        error = true;
        return {};
    }
    std::vector<uint8_t> v(data + pos, data + pos + n);
    pos += n;
    return v;
}

bool ByteReader::read_raw(void* dst, size_t n) {
    if (!have(n)) {
        error = true;
        return false;
    }
    if (n) std::memcpy(dst, data + pos, n);
    pos += n;
    return true;
}

void warn_list_cut(size_t elements, size_t written) {
    std::fprintf(stderr, "[Protocol] List of %zu elements cut to %zu to fit its count\n", elements, written);
}

void write_u32_list(ByteWriter& w, const std::vector<uint32_t>& list) {
    write_list<uint16_t>(w, list, [](ByteWriter& bw, uint32_t v) { bw.write_u32(v); });
}

// On false the list may be partly filled. With a count of 3 and 5 bytes left, the count check
// passes, the list is resized to 3, the first element is read and the second fails, so callers
// must discard the result.
bool read_u32_list(ByteReader& r, std::vector<uint32_t>& list) {
    return read_list<uint16_t>(r, list, [](ByteReader& br, uint32_t& v) {
        v = br.read_u32();
        return !br.error;
    });
}

void write_u64_list(ByteWriter& w, const std::vector<uint64_t>& list) {
    write_list<uint16_t>(w, list, [](ByteWriter& bw, uint64_t v) { bw.write_u64(v); });
}

bool read_u64_list(ByteReader& r, std::vector<uint64_t>& list) {
    return read_list<uint16_t>(r, list, [](ByteReader& br, uint64_t& v) {
        v = br.read_u64();
        return !br.error;
    });
}

void write_string_list(ByteWriter& w, const std::vector<std::string>& list) {
    write_list<uint16_t>(w, list, [](ByteWriter& bw, const std::string& s) { bw.write_string(s); });
}

bool read_string_list(ByteReader& r, std::vector<std::string>& list) {
    return read_list<uint16_t>(r, list, [](ByteReader& br, std::string& s) {
        s = br.read_string();
        return !br.error;
    });
}

}  // namespace zenth
